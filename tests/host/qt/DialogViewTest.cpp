// SPDX-License-Identifier: Apache-2.0
// The Part page as the windowed front end draws it: groups and their order
// from the attachments, locks and their tooltips, locked buttons.
#include "QtTestSupport.h"

#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "qorhost/HostSide_p.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <vector>

namespace qttest {
namespace {

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

int Top(const QWidget& view, const QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).y(); }

class DialogViewTest : public QtTest {};

// The page shows one option group (lock and button) per option, six or,
// when the host constant says so, seven with the non-manifold warning's, under
// five or six headings (the two thread options share one), in page order
// although the page creates its groups in another order: the order comes
// from the attachments.
TEST_F(DialogViewTest, OptionGroupsInPageOrderByTheHostConstant) {
  for (const int constant : {0, 1}) {
    SCOPED_TRACE("prt_non_manifold_warning = " + std::to_string(constant));
    prt_non_manifold_warning = constant;
    ShownWindow shown;
    ASSERT_TRUE(shown.Exposed());
    auto& [store, session, window] = shown;
    const QWidget& view = *window.PageView();

    std::vector<QFrame*> separators;
    for (QFrame* f : view.findChildren<QFrame*>()) {
      if (f->frameShape() == QFrame::HLine) separators.push_back(f);
    }
    EXPECT_EQ(separators.size(), constant != 0 ? 6u : 5u);
    EXPECT_EQ(view.findChildren<QCheckBox*>().size(), constant != 0 ? 7 : 6);

    // Headings, top to bottom, with the resource texts of their labels.
    std::vector<std::pair<int, std::string>> headings;
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label->font().bold())
        headings.emplace_back(Top(view, label), label->text().toStdString());
    }
    std::sort(headings.begin(), headings.end());
    std::vector<std::string> texts;
    for (const auto& h : headings) texts.push_back(h.second);
    std::vector<std::string> expected = {Resource("labelThreadFrame"), Resource("LabelColorFrame"),
                                         Resource("labelTRFrame"), Resource("LabelPanelVidFrame")};
    if (constant != 0) expected.push_back(Resource("NonManifoldWarningLabel"));
    expected.push_back(Resource("labelSurfaceIWOFrame"));
    EXPECT_EQ(texts, expected);

    // Each option: its lock left of its button on one row, rows in page
    // order (the thread standard option under the thread display option).
    int previousTop = -1;
    for (const qoroptions::PartOption& o : qoroptions::PartOptions()) {
      auto* box = Drawn<QCheckBox>(view, o.button);
      QWidget* lock = Drawn(view, o.lock);
      if (o.nonManifoldOption && constant == 0) {
        EXPECT_EQ(box, nullptr);
        EXPECT_EQ(lock, nullptr);
        continue;
      }
      ASSERT_NE(box, nullptr) << o.button;
      ASSERT_NE(lock, nullptr) << o.lock;
      EXPECT_EQ(qorhost::qt::WithoutMnemonic(box->text()).toStdString(),
                Resource(std::string(o.button).c_str()));
      const QRect b(box->mapTo(&view, QPoint(0, 0)), box->size());
      const QRect l(lock->mapTo(&view, QPoint(0, 0)), lock->size());
      EXPECT_LT(l.right(), b.left()) << o.button;
      EXPECT_TRUE(l.top() < b.bottom() && b.top() < l.bottom()) << o.button;
      EXPECT_GT(b.top(), previousTop) << o.button;
      previousTop = b.top();
    }
  }
}

// Tab goes through the options in the order they are drawn, top to bottom,
// with and without the seventh option (the page creates its groups in
// another order), then on to the dialog's buttons; a locked option's button
// is a stop too (read-only), so a keyboard user learns why it is locked.
TEST_F(DialogViewTest, TabFollowsTheScreenAndStopsOnLockedOptions) {
  SaveAdminValues({{"PRT_Settings_SurfaceBased_Color", {1, true}}});
  for (const int constant : {0, 1}) {
    SCOPED_TRACE("prt_non_manifold_warning = " + std::to_string(constant));
    prt_non_manifold_warning = constant;
    ShownWindow shown;
    ASSERT_TRUE(shown.Exposed());
    auto& [store, session, window] = shown;
    const QWidget& view = *window.PageView();

    const QList<QCheckBox*> all = view.findChildren<QCheckBox*>();
    std::vector<QCheckBox*> onScreen(all.begin(), all.end());
    std::sort(onScreen.begin(), onScreen.end(), [&view](QCheckBox* a, QCheckBox* b) {
      const QPoint pa = a->mapTo(&view, QPoint(0, 0));
      const QPoint pb = b->mapTo(&view, QPoint(0, 0));
      return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    });
    ASSERT_EQ(onScreen.size(), constant != 0 ? 7u : 6u);
    EXPECT_EQ(Names(FocusChainBoxes(window)), Names(onScreen));
    EXPECT_EQ(Names(window.PageView()->CheckBoxes()), Names(onScreen));

    // The keys themselves, from the first option on.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    onScreen.front()->setFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    for (int i = 0; i < 10; ++i) {
      auto* box = qobject_cast<QCheckBox*>(QApplication::focusWidget());
      if (box == nullptr) break;
      visited.push_back(box->objectName().toStdString());
      QTest::keyClick(box, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, Names(onScreen));
    auto* next = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next == window.OkButton() || next == window.CancelButton() ||
                next == window.ResetButton());
  }
}

// A closed padlock for a locked option, with a tooltip saying who locked it,
// from which store and at what value, in words; the option's button is
// read-only: it keeps its place in the Tab order, shows the administrator's
// value, and nothing that reaches it (keys, a click, a mnemonic, Qt's own
// toggle, the accessibility action) changes it or writes anything.
TEST_F(DialogViewTest, LockedOptionIsReadOnlyAndNothingChangesIt) {
  SaveAdminValues(
      {{"PRT_Settings_Thread", {1, true}}, {"PRT_Settings_SurfaceBased_Color", {0, false}}});
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  qorhost::qt::DialogView& view = *window.PageView();

  auto* locked = Drawn<QCheckBox>(view, "DisplayThread");
  ASSERT_NE(locked, nullptr);
  EXPECT_TRUE(qorhost::qt::IsReadOnly(*locked));
  EXPECT_TRUE(locked->isEnabled());
  EXPECT_NE(locked->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_EQ(locked->checkState(), Qt::Checked);  // the administrator's 1
  const std::string lockTip = Drawn(view, "LockThread")->toolTip().toStdString();
  EXPECT_EQ(lockTip.rfind("Locked by the administrator: it stays on", 0), 0u) << lockTip;
  EXPECT_NE(lockTip.find(m_admin), std::string::npos) << lockTip;
  EXPECT_NE(locked->toolTip().toStdString().find(m_admin), std::string::npos);

  const std::string colorTip = Drawn(view, "LockColor")->toolTip().toStdString();
  EXPECT_NE(colorTip.find("Not locked"), std::string::npos) << colorTip;
  EXPECT_NE(colorTip.find("The administrator's default is off"), std::string::npos) << colorTip;
  EXPECT_FALSE(qorhost::qt::IsReadOnly(*Drawn<QCheckBox>(view, "DisplayColor")));

  // The padlock is drawn from the lock's state alone.
  const QImage closed = Drawn(view, "LockThread")->grab().toImage();
  const QImage open = Drawn(view, "LockThreadStd")->grab().toImage();
  EXPECT_NE(closed, open);
  EXPECT_EQ(open, Drawn(view, "LockPanelVid")->grab().toImage());

  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const QChar letter = qorhost::qt::MnemonicOf(locked->text());
  struct Way {
    const char* name;
    std::function<void()> act;
  };
  const Way ways[] = {
      {"Space", [&] { QTest::keyClick(locked, Qt::Key_Space); }},
      {"a click", [&] { Click(locked); }},
      {"QAbstractButton::toggle", [&] { locked->toggle(); }},
      {"setChecked", [&] { locked->setChecked(false); }},
      {"the accessibility action",
       [&] {
         QAccessibleInterface* a = QAccessible::queryAccessibleInterface(locked);
         QAccessibleActionInterface* actions = a != nullptr ? a->actionInterface() : nullptr;
         ASSERT_NE(actions, nullptr);
         EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
         actions->doAction(QAccessibleActionInterface::toggleAction());
       }},
      {"its mnemonic", [&] { QTest::keyClick(&window, letter.toLatin1(), Qt::AltModifier); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.act();
    QTest::qWait(150);  // a mnemonic's click is animated
    EXPECT_EQ(locked->checkState(), Qt::Checked);
    EXPECT_EQ(qorhost::HostSide::ShownState(*session.Button(Option("DisplayThread"))),
              QORDlgChecked);
    for (const qoroptions::PartOption& o : qoroptions::PartOptions()) {
      EXPECT_FALSE(Working(std::string(o.key)).userValue.has_value()) << o.key << " was written";
    }
  }
}

// What a screen reader is told, through Qt's accessibility interface: each
// check button's name is its option's text, it is labelled by its group's
// heading too, a locked one is read-only, and its description says whether
// its lock is open or locked (and then by whom and at which value) in the
// person's words, never a key or a raw value; each lock's name is its own
// text and its description the same account. Both page variants.
TEST_F(DialogViewTest, EveryCheckButtonAndLockHasAnAccessibleNameAndDescription) {
  SaveAdminValues({{"PRT_Settings_Thread", {1, true}}, {"PRT_Settings_Vid_Panel", {0, false}}});
  for (const int constant : {0, 1}) {
    SCOPED_TRACE("prt_non_manifold_warning = " + std::to_string(constant));
    prt_non_manifold_warning = constant;
    ShownWindow shown;
    ASSERT_TRUE(shown.Exposed());
    const QWidget& view = *shown.window.PageView();
    const auto accessible = [](QWidget* w, QAccessible::Text what) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      return a == nullptr ? std::string("<no interface>") : a->text(what).toStdString();
    };
    int options = 0;
    std::string heading;  // the group's heading label, from the schema
    for (const qoroptions::PartOption& o : qoroptions::PartOptions()) {
      const auto& widgets = o.schemaKey->widgets;
      if (!widgets.headingLabel.empty()) heading = widgets.headingLabel;
      auto* box = Drawn<QCheckBox>(view, o.button);
      if (box == nullptr) continue;
      ++options;
      SCOPED_TRACE(std::string(o.button));
      QWidget* lock = Drawn(view, o.lock);
      ASSERT_NE(lock, nullptr);
      const bool locked = o.key == "PRT_Settings_Thread";
      const char* state =
          locked ? "Locked by the administrator: it stays on" : "Not locked by the administrator";
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->role(), QAccessible::CheckBox);
      EXPECT_EQ(a->state().readOnly, locked);
      EXPECT_EQ(accessible(box, QAccessible::Name), Resource(std::string(o.button).c_str()));
      std::vector<std::string> labels;
      for (const auto& [other, relation] : a->relations(QAccessible::Label)) {
        labels.push_back(other->text(QAccessible::Name).toStdString());
      }
      EXPECT_NE(std::find(labels.begin(), labels.end(), Resource(heading.c_str())), labels.end())
          << "not labelled by its heading " << heading;
      for (QWidget* w : {static_cast<QWidget*>(box), lock}) {
        const std::string description = accessible(w, QAccessible::Description);
        EXPECT_EQ(description.rfind(state, 0), 0u) << description;
        EXPECT_EQ(description.find("PRT_"), std::string::npos) << description;
        std::string words = description;  // the store's path may hold digits
        for (std::size_t at; (at = words.find(m_admin)) != std::string::npos;) {
          words.erase(at, m_admin.size());
        }
        EXPECT_EQ(words.find_first_of("0123456789"), std::string::npos)
            << "a raw value in: " << description;
      }
      if (o.key == "PRT_Settings_Vid_Panel") {
        const std::string description = accessible(lock, QAccessible::Description);
        EXPECT_NE(description.find("The administrator's default is off"), std::string::npos)
            << description;
      }
      EXPECT_EQ(accessible(lock, QAccessible::Name), Resource(std::string(o.lock).c_str()));
      if (locked) {
        const std::string description = accessible(lock, QAccessible::Description);
        EXPECT_NE(description.find(m_admin), std::string::npos) << description;
      }
    }
    EXPECT_EQ(options, constant != 0 ? 7 : 6);
  }
}

// A button in neither state shows as partly checked; a click makes it
// checked, as the toolkit's click does.
TEST_F(DialogViewTest, UnknownStateShowsPartlyCheckedAndAClickChecksIt) {
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  QORDlgCheckButton* button = session.Button(Option("DisplayColor"));
  button->SetState(0x12345, 1);
  window.PageView()->Refresh();
  auto* box = Drawn<QCheckBox>(*window.PageView(), "DisplayColor");
  EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
  EXPECT_NE(box->toolTip().toStdString().find("0x12345"), std::string::npos);
  Click(box);
  EXPECT_EQ(qorhost::HostSide::ShownState(*button), QORDlgChecked);
  EXPECT_EQ(box->checkState(), Qt::Checked);
  EXPECT_EQ(Working("PRT_Settings_SurfaceBased_Color").userValue, 1);
}

}  // namespace
}  // namespace qttest
