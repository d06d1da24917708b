// SPDX-License-Identifier: Apache-2.0
// The window with every installed settings page: a tab for each, Part
// first; OK and Cancel for every page, Reset for the page in front; locks
// and the stores followed page by page; a module that does not load named
// while the other pages work; the screenshot of one page's tab.
#include "QtTestSupport.h"

#include "GuiCommand.h"
#include "QtProgram.h"
#include "qorhost/ModuleLoader.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <memory>

namespace qttest {
namespace {

const std::string kPages = QOR_QT_PAGES_DIR;
const std::string kSketchModules = kPages + "/modules";
const std::string kSketchResources = kPages + "/resources";
const std::string kBrokenModules = kPages + "/broken";

class PagesWindowTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    m_modulePath = qorhost::ModuleSearchPath();
    UseModules({kSketchModules, QOR_MODULE_BUILD_DIR});
  }
  void TearDown() override {
    qorhost::SetModuleSearchPath(m_modulePath);
    qorhost::resources::UseDefaultSearchPath();
    QtTest::TearDown();
  }

  // The folders the host finds modules in, and the resources beside them.
  static void UseModules(const std::vector<std::string>& dirs) {
    qorhost::SetModuleSearchPath(dirs);
    std::vector<std::string> resources{QOR_RESOURCE_BUILD_DIR};
    for (const std::string& dir : dirs) {
      if (dir == kSketchModules) resources.insert(resources.begin(), kSketchResources);
    }
    qorhost::resources::SetSearchPath(resources);
  }

  // Every page's window over the test's stores, shown offscreen, with a
  // front end whose boxes close by themselves.
  struct Dialog {
    qoroptions::OpenPages pages;
    qorhost::qt::QtFrontEnd frontEnd;
    qoroptions::OptionsWindow window{pages.Pages(), pages.Problems()};

    Dialog() {
      frontEnd.SetAutoAccept(true);
      frontEnd.SetParent(&window);
      window.show();
      if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("window not exposed");
    }
    // The box of button on the page of tab, brought to the front.
    QCheckBox* Box(int tab, std::string_view button) {
      window.Tabs()->setCurrentIndex(tab);
      return Drawn<QCheckBox>(*window.PageView(tab), button);
    }
  };

  // The user's value of key in repository as the store holds it on disk.
  // Call once every session is gone.
  static std::optional<int> OnDisk(const char* repository, const char* key) {
    settings::DropAllRepositories();
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository(repository, 0);
    if (r == nullptr) throw std::runtime_error("no repository");
    const std::optional<int> value = settings::GetKeyState(*r, key).userValue;
    r->Release();
    settings::DropAllRepositories();
    return value;
  }

  ProgramRun Program(const QStringList& args, const std::string& modulePath) const {
    return RunOptionsProgram(
        m_dir, m_user, m_admin, args,
        {{"QOR_MODULE_PATH", QString::fromStdString(modulePath)},
         {"QOR_RESOURCE_PATH",
          QString::fromStdString(kSketchResources + ":" + QOR_RESOURCE_BUILD_DIR)}});
  }

  std::vector<std::string> m_modulePath;
};

std::vector<std::string> TabTitles(const QTabWidget& tabs) {
  std::vector<std::string> titles;
  for (int i = 0; i < tabs.count(); ++i) titles.push_back(tabs.tabText(i).toStdString());
  return titles;
}

// One tab for each page, Part first; the tab bar only once there are two.
// ShowPage brings a page's tab to the front, its options in the area that
// scrolls.
TEST_F(PagesWindowTest, EachPageHasATabPartFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> modules;
    std::vector<std::string> titles;
  };
  // Part alone first: a module, once loaded, stays loaded.
  const Case cases[] = {
      {"Part alone", {QOR_MODULE_BUILD_DIR}, {"Part Design"}},
      {"Part and Sketch", {kSketchModules, QOR_MODULE_BUILD_DIR}, {"Part Design", "Sketcher"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseModules(c.modules);
    Dialog d;
    EXPECT_EQ(TabTitles(*d.window.Tabs()), c.titles);
    EXPECT_EQ(d.window.Tabs()->tabBar()->isVisible(), c.titles.size() > 1);
    EXPECT_EQ(d.window.Tabs()->currentIndex(), 0);
    ASSERT_NE(Drawn<QCheckBox>(*d.window.PageView(0), "DisplayThread"), nullptr);
    EXPECT_FALSE(d.window.ShowPage("NoSuchPage"));
    if (c.titles.size() < 2) {
      EXPECT_EQ(d.window.PageView(1), nullptr);
      continue;
    }
    ASSERT_TRUE(d.window.ShowPage("Sketch"));
    EXPECT_EQ(d.window.Tabs()->currentIndex(), 1);
    EXPECT_TRUE(d.window.PageArea()->isAncestorOf(d.window.PageView(1)));
    EXPECT_EQ(Names(d.window.PageView(1)->CheckBoxes()),
              (std::vector<std::string>{"DisplayGrid", "SnapToGrid"}));
    EXPECT_TRUE(d.window.PageView(1)->isVisible());
    EXPECT_FALSE(d.window.PageView(0)->isVisible());
  }
}

// A change on each page: OK saves both to their repositories, Cancel
// neither.
TEST_F(PagesWindowTest, OkAndCancelEndEveryPage) {
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    {
      Dialog d;
      Click(d.Box(0, "DisplayThread"));
      Click(d.Box(1, "SnapToGrid"));
      ASSERT_TRUE(d.Box(1, "SnapToGrid")->isChecked());
      QTest::mouseClick(ok ? d.window.OkButton() : d.window.CancelButton(), Qt::LeftButton);
      EXPECT_EQ(d.window.GetOutcome(), ok ? qoroptions::OptionsWindow::Outcome::Committed
                                          : qoroptions::OptionsWindow::Outcome::Cancelled);
      // Each page shows what its store holds now.
      EXPECT_EQ(d.Box(1, "SnapToGrid")->isChecked(), ok);
      EXPECT_EQ(d.Box(0, "DisplayThread")->isChecked(), ok);
    }
    EXPECT_EQ(OnDisk("Part", "PRT_Settings_Thread"), ok ? std::optional<int>(1) : std::nullopt);
    EXPECT_EQ(OnDisk("Sketch", "SKT_Settings_Snap"), ok ? std::optional<int>(1) : std::nullopt);
  }
}

// Reset restores the administrator's values of the page in front alone.
TEST_F(PagesWindowTest, ResetResetsThePageInFront) {
  SaveUserValues({{"PRT_Settings_Thread", 1}});
  {
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository("Sketch", 0);
    ASSERT_NE(r, nullptr);
    int on = 1;
    ASSERT_EQ(r->WriteAttr("SKT_Settings_Snap", &on, 1), QOR_S_OK);
    ASSERT_EQ(r->SaveRepository(nullptr), QOR_S_OK);
    r->Release();
    settings::DropAllRepositories();
  }
  {
    Dialog d;
    ASSERT_TRUE(d.Box(1, "SnapToGrid")->isChecked());
    QTest::mouseClick(d.window.ResetButton(), Qt::LeftButton);
    EXPECT_FALSE(d.Box(1, "SnapToGrid")->isChecked());
    EXPECT_TRUE(d.Box(0, "DisplayThread")->isChecked());
    QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
  }
  EXPECT_EQ(OnDisk("Part", "PRT_Settings_Thread"), 1);
  EXPECT_EQ(OnDisk("Sketch", "SKT_Settings_Snap"), std::nullopt);
}

// The administrator locks an option of the second page the person changed:
// it is read-only there, the change is dropped, saying so; the Part page
// keeps its own. Another program's save of the second page shows there.
TEST_F(PagesWindowTest, LocksAndTheStoresAreFollowedPageByPage) {
  const std::string modules = kSketchModules + ":" + QOR_MODULE_BUILD_DIR;
  Dialog d;
  QCheckBox* snap = d.Box(1, "SnapToGrid");
  Click(snap);
  Click(d.Box(0, "DisplayThread"));
  ASSERT_EQ(Program({"--admin", "--page", "Sketch", "set", "-q", "--lock", "SKT_Settings_Snap=0"},
                    modules)
                .exitCode,
            0);
  ASSERT_EQ(Program({"--page", "Sketch", "set", "-q", "DisplayGrid=off"}, modules).exitCode, 0);
  d.window.FollowStores();
  EXPECT_TRUE(qorhost::qt::IsReadOnly(*snap));
  EXPECT_FALSE(snap->isChecked());
  EXPECT_FALSE(d.Box(1, "DisplayGrid")->isChecked());
  const std::string notice = d.window.Notices()->Text().toStdString();
  EXPECT_NE(notice.find("Snap new points to the grid"), std::string::npos) << notice;
  EXPECT_NE(notice.find("your change to it was dropped"), std::string::npos) << notice;
  for (QCheckBox* box : d.window.PageView(0)->CheckBoxes()) {
    EXPECT_FALSE(qorhost::qt::IsReadOnly(*box)) << box->objectName().toStdString();
  }
  EXPECT_TRUE(d.Box(0, "DisplayThread")->isChecked());  // the person's change stays
}

// A module that does not load is named in the bar, once; the pages of the
// others are there and save.
TEST_F(PagesWindowTest, AModuleThatDoesNotLoadIsNamedAndTheOthersWork) {
  UseModules({kBrokenModules, kSketchModules, QOR_MODULE_BUILD_DIR});
  {
    Dialog d;
    ASSERT_EQ(d.pages.Problems().size(), 1u);
    EXPECT_NE(d.pages.Problems().front().find("libQORBroken.so"), std::string::npos);
    ASSERT_TRUE(d.window.Notices()->isVisible());
    const std::string notice = d.window.Notices()->Text().toStdString();
    EXPECT_NE(notice.find(kBrokenModules + "/libQORBroken.so"), std::string::npos) << notice;
    EXPECT_EQ(TabTitles(*d.window.Tabs()), (std::vector<std::string>{"Part Design", "Sketcher"}));
    Click(d.Box(1, "SnapToGrid"));
    QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Committed);
  }
  EXPECT_EQ(OnDisk("Sketch", "SKT_Settings_Snap"), 1);
}

// screenshot --page draws that page's tab, as the window shows it; a
// broken module beside it is one sentence on standard error. A page whose
// module is not installed, and a page no schema shows, are errors.
TEST_F(PagesWindowTest, ScreenshotDrawsThePagesTab) {
  const std::string modules = kSketchModules + ":" + QOR_MODULE_BUILD_DIR;
  const QString sketch = QString::fromStdString((m_dir / "sketch.png").string());
  const QString part = QString::fromStdString((m_dir / "part.png").string());
  const ProgramRun a =
      Program({"--page", "Sketch", "screenshot", sketch}, kBrokenModules + ":" + modules);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(
      a.err.rfind("qor-options: cannot load module " + kBrokenModules + "/libQORBroken.so", 0), 0u)
      << a.err;
  EXPECT_EQ(std::count(a.err.begin(), a.err.end(), '\n'), 1) << a.err;
  // Without it, nothing on standard error; the default is the Part tab.
  const ProgramRun b = Program({"--page", "Sketch", "screenshot", sketch}, modules);
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_TRUE(b.err.empty()) << b.err;
  ASSERT_EQ(Program({"screenshot", part}, modules).exitCode, 0);

  QImage expected;
  {
    qoroptions::OpenPages pages;
    qoroptions::OptionsWindow window(pages.Pages(), pages.Problems());
    ASSERT_TRUE(window.ShowPage("Sketch"));
    expected = window.Render();
  }
  const QImage shot(sketch);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32),
            expected.convertToFormat(QImage::Format_RGB32));
  EXPECT_NE(shot.convertToFormat(QImage::Format_RGB32),
            QImage(part).convertToFormat(QImage::Format_RGB32));

  const ProgramRun missing =
      Program({"--page", "Sketch", "screenshot", sketch}, QOR_MODULE_BUILD_DIR);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no installed module shows the page Sketch"), std::string::npos)
      << missing.err;
  const ProgramRun unknown = Program({"--page", "NoSuchPage", "screenshot", sketch}, modules);
  EXPECT_EQ(unknown.exitCode, 2) << unknown.err;
}

}  // namespace
}  // namespace qttest
