// SPDX-License-Identifier: Apache-2.0
// The options dialog on a small screen: 800x600 pixels at a scale factor of
// 2 (400x300 in Qt's units), offscreen. The window opens inside the screen
// with OK, Cancel and Reset on it, shrinks to a small minimum that keeps
// them, and the page scrolls to every option.
#include "QtTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace qttest {
namespace {

// The offscreen platform's screens come from a configuration file, kept in
// a folder of its own for as long as the application runs.
struct ScreenConfiguration {
  qortest::TemporaryFolder folder{"qor-small-screen"};
  std::string file = folder.Write("screens.json", R"({"screens": [{"name": "small", "x": 0, )"
                                                  R"("y": 0, "width": 800, "height": 600, )"
                                                  R"("logicalDpi": 96}]})");
};

class SmallScreen : private ScreenConfiguration, public QtEnvironment {
 public:
  SmallScreen() : QtEnvironment("offscreen:configfile=" + file) {}

  void SetUp() override {
    setenv("QT_SCALE_FACTOR", "2", 1);
    QtEnvironment::SetUp();
  }
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SmallScreen);

class SmallScreenTest : public QtTest {};

QRect OnScreen(const QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

TEST_F(SmallScreenTest, ButtonsStayOnScreenAndThePageScrolls) {
  prt_non_manifold_warning = 1;  // the taller page
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  const QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->devicePixelRatio(), 2.0);
  const QRect room = screen->availableGeometry();
  ASSERT_EQ(room.size(), QSize(400, 300));

  // The page alone is larger than the screen: the window did not grow to it.
  EXPECT_GT(window.PageView()->sizeHint().height(), room.height());
  EXPECT_TRUE(room.contains(window.frameGeometry())) << "window off the screen";
  QPushButton* buttons[] = {window.OkButton(), window.CancelButton(), window.ResetButton()};
  for (QPushButton* b : buttons) {
    EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
    EXPECT_TRUE(room.contains(OnScreen(b))) << b->text().toStdString();
  }

  // At its minimum the window is small, still with every button inside it.
  const QSize minimum = window.minimumSizeHint();
  EXPECT_LE(minimum.width(), room.width() / 2 + 100);
  EXPECT_LE(minimum.height(), room.height() / 2);
  window.resize(minimum);
  QTest::qWait(20);
  for (QPushButton* b : buttons) {
    EXPECT_TRUE(
        QRect(QPoint(0, 0), window.size()).contains(QRect(b->mapTo(&window, QPoint()), b->size())))
        << b->text().toStdString();
  }

  // The last option is reached by scrolling.
  QScrollArea* area = window.PageArea();
  ASSERT_NE(area, nullptr);
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  QCheckBox* last = window.PageView()->CheckBoxes().back();
  area->ensureWidgetVisible(last);
  const QRect inViewport(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
  EXPECT_GE(inViewport.top(), 0);
  EXPECT_LE(inViewport.bottom(), area->viewport()->height());
}

// The option texts wrap to the window's width: the page never scrolls
// sideways, and each option that takes the focus (Tab, from the first to
// the last) is scrolled into view whole: its padlock, its box and all of
// its text, so the person sees whether it is ticked.
TEST_F(SmallScreenTest, TextsWrapAndTheFocusedOptionShowsWhole) {
  prt_non_manifold_warning = 1;
  SaveAdminValues({{"PRT_Settings_Vid_Panel", {1, true}}});  // a locked one is a stop too
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QScrollArea* area = window.PageArea();
  QWidget* viewport = area->viewport();
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(window.PageView()->width(), viewport->width());

  const std::vector<QCheckBox*> boxes = window.PageView()->CheckBoxes();
  ASSERT_EQ(boxes.size(), 7u);
  bool wrapped = false;
  boxes.front()->setFocus(Qt::TabFocusReason);
  for (QCheckBox* box : boxes) {
    SCOPED_TRACE(box->objectName().toStdString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }));
    QTest::qWait(10);
    QWidget* row = box->parentWidget();  // the padlock and the box
    const QRect inView(row->mapTo(viewport, QPoint(0, 0)), row->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), viewport->size()).contains(inView))
        << "row at " << inView.x() << "," << inView.y() << " " << inView.width() << "x"
        << inView.height() << " in a view of " << viewport->width() << "x" << viewport->height();
    if (box->height() > 2 * box->fontMetrics().height()) wrapped = true;
    QTest::keyClick(box, Qt::Key_Tab);
  }
  EXPECT_TRUE(wrapped) << "no text wrapped on a screen this small";
}

// A notice that arrives while an option low on the page has the focus
// takes room from the page on a screen this small (the window cannot
// grow): the focused option is kept in view whole, not left below the
// shrunken page where the person cannot see it.
TEST_F(SmallScreenTest, TheFocusedOptionStaysInViewWhenANoticeTakesRoom) {
  ShownWindow shown;
  ASSERT_TRUE(shown.Exposed());
  auto& [store, session, window] = shown;
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QScrollArea* area = window.PageArea();
  QWidget* viewport = area->viewport();
  ASSERT_EQ(area->verticalScrollBar()->value(), 0);
  const auto inView = [viewport](const QWidget* row) {
    return QRect(QPoint(0, 0), viewport->size())
        .contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size()));
  };
  // The lowest option shown whole with the page at its top.
  QCheckBox* focused = nullptr;
  for (QCheckBox* box : window.PageView()->CheckBoxes()) {
    if (inView(box->parentWidget())) focused = box;
  }
  ASSERT_NE(focused, nullptr);
  focused->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(area->verticalScrollBar()->value(), 0) << "it was in view: nothing to scroll";

  const int room = viewport->height();
  window.Notices()->ShowNotice(
      "test", QStringLiteral("A notice long enough to take several lines of a window this "
                             "narrow, as a dropped change of an option with a long text does."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->height() < room; }))
      << "the notice took no room from the page";
  EXPECT_TRUE(QTest::qWaitFor([&] { return inView(focused->parentWidget()); }))
      << focused->objectName().toStdString() << " is out of view";
  EXPECT_EQ(QApplication::focusWidget(), focused);
}

}  // namespace
}  // namespace qttest
