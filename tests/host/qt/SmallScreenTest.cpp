// The options dialog on a small screen: 800x600 pixels at a scale factor of
// 2 (400x300 in Qt's units), offscreen. The window opens inside the screen
// with OK, Cancel and Reset on it, shrinks to a small minimum that keeps
// them, and the page scrolls to every option.
#include "QtTestSupport.h"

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
  // Its row is in view (a long text may reach past the right edge).
  EXPECT_GE(inViewport.top(), 0);
  EXPECT_LE(inViewport.bottom(), area->viewport()->height());
}

}  // namespace
}  // namespace qttest
