// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the windowed front end's tests: one offscreen
// QApplication for the whole program, a fresh pair of stores (user and
// administrator) in a temporary folder for every test, helpers that prepare
// the stores before a session opens and read them back once it is gone, and
// ways to find and click the drawn widgets.
#pragma once

#include "OptionsSession.h"
#include "OptionsWindow.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "QORPrtHostConstants.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Host.h"
#include "qorhost/QtDialogView.h"
#include "qorhost/QtFrontEnd.h"
#include "qorhost/QtMessageBar.h"
#include "qorhost/Resources.h"
#include "qorhost/Settings.h"
#include "qortest/TemporaryStores.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qttest {

namespace settings = qorhost::settings;

// The application every test draws in. Offscreen whatever the display of
// the machine running the tests, and in one style, so sizes do not depend
// on a desktop.
class QtEnvironment : public ::testing::Environment {
 public:
  // platform: the value of QT_QPA_PLATFORM the application starts with.
  explicit QtEnvironment(std::string platform = "offscreen") : m_platform(std::move(platform)) {}

  void SetUp() override {
    // The stores and their variables are each test's (QtTest::SetUp).
    setenv("QT_QPA_PLATFORM", m_platform.c_str(), 1);
    m_app = new QApplication(m_argc, m_argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  }
  void TearDown() override {
    delete m_app;
    m_app = nullptr;
    qorhost::Shutdown();
  }

 private:
  std::string m_platform;
  int m_argc = 1;
  char m_name[9] = "qt_tests";
  char* m_argv[2] = {m_name, nullptr};
  QApplication* m_app = nullptr;
};

// Qt's own libraries are not built with the thread sanitizer: it cannot see
// the locks inside them and reports the hand-offs of Qt's thread pool (image
// conversion, drawing) as races. Where a session bus is there to start (a
// desktop's dbus-launch), Qt's bus thread runs inside libdbus and glib, which
// are not built with it either. Only reports with a frame in those libraries
// are dropped.
// (Also as a literal, for a program that adds lines of its own: the thread
// sanitizer reads them before any constructor has run.)
#define QORTEST_QT_TSAN_SUPPRESSIONS \
  "race:libQt6Core.so\n"             \
  "race:libQt6Gui.so\n"              \
  "race:libQt6Widgets.so\n"          \
  "race:libdbus-1.so\n"              \
  "deadlock:libdbus-1.so\n"          \
  "race:libglib-2.0.so\n"
inline const char* const kQtTsanSuppressions = QORTEST_QT_TSAN_SUPPRESSIONS;

// Under load, Qt's core library now and then keeps one small block of its own
// (allocated in Qt, from Qt's threads) past the end of a short test program.
// Only leaks with a frame in Qt's core library are dropped.
#define QORTEST_QT_LSAN_SUPPRESSIONS "leak:libQt6Core.so\n"
inline const char* const kQtLsanSuppressions = QORTEST_QT_LSAN_SUPPRESSIONS;

// A session's window on the test's stores, shown. Exposed() waits until it
// is drawn; the three parts are taken apart with a structured binding:
//   ShownWindow shown;
//   ASSERT_TRUE(shown.Exposed());
//   auto& [store, session, window] = shown;
struct ShownWindow {
  ShownWindow() { window.show(); }
  [[nodiscard]] bool Exposed() { return QTest::qWaitForWindowExposed(&window); }

  qoroptions::PartStore store;
  qoroptions::OptionsSession session;
  qoroptions::OptionsWindow window{session, store};
};

inline const char* const kPart = "Part";
inline const char* const kTRKey = "PRT_Settings_Technological_Result_Parms";

class QtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stores.emplace("qor-qt");
    m_dir = m_stores->Directory();
    m_user = m_stores->UserStore();
    m_admin = m_stores->AdminStore();
    m_stores->Export();
    settings::DropAllRepositories();
    settings::UseEnvironmentPaths();
    prt_non_manifold_warning = 0;
  }

  void TearDown() override {
    prt_non_manifold_warning = 0;
    settings::DropAllRepositories();
    m_stores.reset();
  }

  // Saves user values into the user's store. Call while no session is open.
  static void SaveUserValues(const std::map<std::string, int>& values) {
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository(kPart, 0);
    ASSERT_NE(r, nullptr);
    for (auto [key, value] : values) {
      ASSERT_EQ(r->WriteAttr(key.c_str(), &value, 1), QOR_S_OK) << key;
    }
    ASSERT_EQ(r->SaveRepository(nullptr), QOR_S_OK);
    r->Release();
    settings::DropAllRepositories();
  }

  struct AdminEntry {
    std::optional<int> value;
    bool locked = false;
  };
  // Writes the administrator's store as an administrator session would.
  static void SaveAdminValues(const std::map<std::string, AdminEntry>& entries) {
    settings::DropAllRepositories();
    qorhost::SetAdminSession(true);
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository(kPart, 0);
    ASSERT_NE(r, nullptr);
    for (const auto& [key, entry] : entries) {
      if (entry.value.has_value()) {
        ASSERT_EQ(settings::SetAdminValue(*r, key.c_str(), *entry.value), QOR_S_OK) << key;
      }
      if (entry.locked) {
        ASSERT_EQ(settings::SetLock(*r, key.c_str(), true), QOR_S_OK) << key;
      }
    }
    ASSERT_EQ(r->SaveRepository(nullptr), QOR_S_OK);
    r->Release();
    settings::DropAllRepositories();
    qorhost::SetAdminSession(false);
  }

  // The user's value of every key as the user's store holds it on disk.
  // Call once every session is gone.
  static std::map<std::string, std::optional<int>> UserValuesOnDisk() {
    settings::DropAllRepositories();
    std::map<std::string, std::optional<int>> out;
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository(kPart, 0);
    if (r == nullptr) {
      ADD_FAILURE() << "no repository";
      return out;
    }
    for (const qoroptions::PartOption& o : qoroptions::PartOptions()) {
      out[std::string(o.key)] = settings::GetKeyState(*r, std::string(o.key).c_str()).userValue;
    }
    r->Release();
    settings::DropAllRepositories();
    return out;
  }

  // The working state of key in the open repository.
  static settings::KeyState Working(const std::string& key) {
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository(kPart, 0);
    if (r == nullptr) throw std::runtime_error("no repository");
    settings::KeyState state = settings::GetKeyState(*r, key.c_str());
    r->Release();
    return state;
  }

  static const qoroptions::PartOption& Option(std::string_view button) {
    const qoroptions::PartOption* o = qoroptions::FindPartOption(button);
    if (o == nullptr) throw std::runtime_error("no option " + std::string(button));
    return *o;
  }

  template <typename W = QWidget>
  static W* Drawn(const QWidget& view, std::string_view name) {
    return view.findChild<W*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }

  // A click on the box's indicator (the middle of a stretched box may lie
  // beyond its text, where a click does not count).
  static void Click(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
  }

  // The check boxes of the window's focus chain, in its order, once round.
  static std::vector<QCheckBox*> FocusChainBoxes(QWidget& window) {
    std::vector<QCheckBox*> boxes;
    for (QWidget* w = window.nextInFocusChain(); w != nullptr && w != &window;
         w = w->nextInFocusChain()) {
      if (auto* box = qobject_cast<QCheckBox*>(w)) boxes.push_back(box);
    }
    return boxes;
  }

  static std::vector<std::string> Names(const std::vector<QCheckBox*>& boxes) {
    std::vector<std::string> names;
    for (const QCheckBox* box : boxes) names.push_back(box->objectName().toStdString());
    return names;
  }

  static std::string Resource(const char* key) {
    return qorhost::resources::Lookup("QORPrtPropertyFrame", key).value_or("<no text>");
  }

  std::optional<qortest::TemporaryStores> m_stores;
  std::filesystem::path m_dir;
  std::string m_user;
  std::string m_admin;
};

}  // namespace qttest
