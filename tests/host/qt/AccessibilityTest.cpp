// SPDX-License-Identifier: Apache-2.0
// The page for people who do not use a mouse or do not see the screen well:
// every way of changing an option reaches the page once, the accessibility
// tree reads as the screen does, a refresh is not heard as a change, locked
// options stay readable and say why by keyboard, and the window opens ready
// for the keyboard.
#include "QtTestSupport.h"

#include "QORDlgCheckButton.h"
#include "qorhost/HostSide_p.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>

namespace qttest {
namespace {

// (The program's QApplication is DialogViewTest.cpp's.)

// The contrast of two colours as the web's accessibility guidelines define
// it: 1 (the same) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](float v) {
      const double x = static_cast<double>(v);
      return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class AccessibilityTest : public QtTest {};

// Turning the technological-result option on and off again, each time in
// one of the ways a person can: the page takes each change once (one
// warning, for turning it on), shows it, and OK stores the last one.
TEST_F(AccessibilityTest, EveryWayOfChangingAnOptionReachesThePageOnce) {
  struct Way {
    const char* name;
    std::function<void(QCheckBox&, QWidget& window)> act;
  };
  const Way ways[] = {
      {"a click", [](QCheckBox& box, QWidget&) { Click(&box); }},
      {"Space", [](QCheckBox& box, QWidget&) { QTest::keyClick(&box, Qt::Key_Space); }},
      {"its mnemonic",
       [](QCheckBox& box, QWidget& window) {
         const QChar letter = qorhost::qt::MnemonicOf(box.text());
         QTest::keyClick(&window, letter.toLatin1(), Qt::AltModifier);
       }},
      {"QAbstractButton::toggle", [](QCheckBox& box, QWidget&) { box.toggle(); }},
      {"the accessibility action",
       [](QCheckBox& box, QWidget&) {
         QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
         QAccessibleActionInterface* actions = a != nullptr ? a->actionInterface() : nullptr;
         ASSERT_NE(actions, nullptr);
         ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
         actions->doAction(QAccessibleActionInterface::toggleAction());
       }},
  };
  // Each way in a window of its own; a failure of one way does not keep
  // the others from being tried.
  const auto tryWay = [this](const Way& way) {
    settings::DropAllRepositories();
    std::filesystem::remove(m_user);
    {
      qorhost::qt::QtFrontEnd frontEnd;
      frontEnd.SetAutoAccept(true);
      ShownWindow shown;
      frontEnd.SetParent(&shown.window);
      ASSERT_TRUE(shown.Exposed());
      auto& [store, session, window] = shown;
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      auto* box = Drawn<QCheckBox>(*window.PageView(), "DisplayTR");
      ASSERT_NE(box, nullptr);
      const QORDlgCheckButton& button = *session.Button(Option("DisplayTR"));
      for (const bool on : {true, false}) {
        way.act(*box, window);
        ASSERT_TRUE(QTest::qWaitFor([&] {
          return qorhost::HostSide::ShownState(button) == (on ? QORDlgChecked : QORDlgUnchecked);
        })) << (on ? "not turned on" : "not turned off");
        QTest::qWait(20);  // a second, unwanted change would land now
        EXPECT_EQ(qorhost::HostSide::ShownState(button), on ? QORDlgChecked : QORDlgUnchecked);
        EXPECT_EQ(box->checkState(), on ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(Working(kTRKey).userValue, on ? 1 : 0);
        EXPECT_EQ(frontEnd.WarningCount(), 1);
      }
      way.act(*box, window);
      ASSERT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }));
      window.accept();
      EXPECT_EQ(window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Committed);
      EXPECT_EQ(frontEnd.WarningCount(), 2);
    }
    EXPECT_EQ(UserValuesOnDisk().at(kTRKey), 1);
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    tryWay(way);
  }
}

// The accessibility tree, walked as a screen reader walks it, meets the
// headings and the options in the order of the screen, top to bottom, with
// and without the seventh option (the page creates its groups in another
// order).
TEST_F(AccessibilityTest, TheAccessibilityTreeFollowsTheScreen) {
  for (const int constant : {0, 1}) {
    SCOPED_TRACE("prt_non_manifold_warning = " + std::to_string(constant));
    prt_non_manifold_warning = constant;
    ShownWindow shown;
    ASSERT_TRUE(shown.Exposed());
    QWidget& view = *shown.window.PageView();
    std::vector<std::pair<int, std::string>> met;  // top on the page, name
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      QWidget* reached = nullptr;
      if (auto* label = qobject_cast<QLabel*>(node->object()); label != nullptr) {
        if (label->font().bold()) reached = label;  // a heading
      } else if (auto* box = qobject_cast<QCheckBox*>(node->object()); box != nullptr) {
        reached = box;
      }
      if (reached != nullptr) {
        met.emplace_back(reached->mapTo(&view, QPoint(0, 0)).y(),
                         reached->objectName().toStdString());
      }
      for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i)) walk(child);
      }
    };
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(root, nullptr);
    walk(root);
    ASSERT_EQ(met.size(), constant != 0 ? 13u : 11u);  // headings and options
    for (std::size_t i = 1; i < met.size(); ++i) {
      EXPECT_LT(met[i - 1].first, met[i].first)
          << met[i - 1].second << " is read before " << met[i].second;
    }
  }
}

// The value the administrator enforces must be read: the text of a locked
// option keeps a contrast of at least 4.5:1 on the window's background, and
// shows no mnemonic (its letter would do nothing).
TEST_F(AccessibilityTest, ALockedOptionStaysReadableWithoutAMnemonic) {
  SaveAdminValues({{"PRT_Settings_Thread", {1, true}}});
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto* locked = Drawn<QCheckBox>(*shown.window.PageView(), "DisplayThread");
  ASSERT_NE(locked, nullptr);
  const QImage image = locked->grab().toImage();
  // The darkest ink of the text (right of the indicator) against the
  // background at the box's right end, past the text.
  const QColor background = image.pixelColor(image.width() - 2, image.height() / 2);
  QColor darkest = background;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = locked->fontMetrics().height() * 2; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.lightnessF() < darkest.lightnessF()) darkest = c;
    }
  }
  EXPECT_GE(Contrast(darkest, background), 4.5)
      << darkest.name().toStdString() << " on " << background.name().toStdString();

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(locked);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Accelerator).toStdString(), "");
  // Drawn without its underline: as the same text with no mnemonic at all.
  const QString keyed = locked->text();
  ASSERT_FALSE(qorhost::qt::MnemonicOf(keyed).isNull());
  locked->setText(qorhost::qt::WithoutMnemonic(keyed));
  const QImage plain = locked->grab().toImage();
  locked->setText(keyed);
  EXPECT_EQ(image, plain);
}

// A keyboard user learns why an option is locked: Tab reaches it and its
// tooltip (who locked it and at which value) shows, as on hovering.
TEST_F(AccessibilityTest, TheLocksReasonShowsOnKeyboardFocus) {
  SaveAdminValues({{"PRT_Settings_Thread_Standard", {0, true}}});
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* before = Drawn<QCheckBox>(*window.PageView(), "DisplayThread");
  auto* locked = Drawn<QCheckBox>(*window.PageView(), "DisplayThreadStd");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(locked, nullptr);
  before->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), locked);
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }));
  const std::string tip = QToolTip::text().toStdString();
  EXPECT_EQ(tip.rfind("Locked by the administrator: it stays off", 0), 0u) << tip;
  EXPECT_NE(tip.find(m_admin), std::string::npos) << tip;
  QToolTip::hideText();
}

// The window opens ready for the keyboard: the focus on the first option
// that can be changed (not on a tab, not on a locked option), its focus
// frame drawn at once, and Space toggles it. The tab bar shows only once
// there is a second page to choose.
TEST_F(AccessibilityTest, TheWindowOpensReadyForTheKeyboardWithoutASingleTab) {
  SaveAdminValues({{"PRT_Settings_Thread", {1, true}}});
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* first = Drawn<QCheckBox>(*window.PageView(), "DisplayThreadStd");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), first);
  EXPECT_TRUE(window.testAttribute(Qt::WA_KeyboardFocusChange));
  const bool was = first->isChecked();
  QTest::keyClick(first, Qt::Key_Space);
  EXPECT_NE(first->isChecked(), was);

  // With one page, Tab from the last button comes round to the options,
  // not to a hidden tab.
  EXPECT_FALSE(window.Tabs()->tabBar()->isVisible());
  window.CancelButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(window.CancelButton(), Qt::Key_Tab);
  EXPECT_EQ(qobject_cast<QCheckBox*>(QApplication::focusWidget()),
            window.PageView()->CheckBoxes().front());
  window.Tabs()->addTab(new QWidget, QStringLiteral("Another page"));
  EXPECT_TRUE(window.Tabs()->tabBar()->isVisible());
  EXPECT_NE(window.Tabs()->focusPolicy() & Qt::TabFocus, 0);
}

}  // namespace
}  // namespace qttest
