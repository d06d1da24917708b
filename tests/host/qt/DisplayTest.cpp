// SPDX-License-Identifier: Apache-2.0
// The options window on a real display server rather than the offscreen
// platform: an X server of the test's own (Xvfb), Qt's xcb platform, and key
// presses that go through the X server (xdotool, by the XTEST extension) to
// the window that has the input focus, as a person's keyboard would. The
// tests are skipped, saying why, when no X server can be started or the
// keys cannot be sent; under CI (CI set, as .ci/run sets it) that is a
// failure instead.
#include "QtTestSupport.h"

#include "QORDlgCheckButton.h"
#include "qorhost/HostSide_p.h"
#include "qortest/ChildProcess.h"

#include <QDeadlineTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace qttest {
namespace {

// An Xvfb started for the test program, ended with it.
class XServer {
 public:
  XServer() = default;
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts the server; its display (":N") once it accepts clients, else
  // nothing, with *why saying what went wrong.
  std::optional<std::string> Start(std::string* why) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
      *why = "Xvfb is not installed (tools/install-deps installs it)";
      return std::nullopt;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      *why = "cannot make a pipe for Xvfb";
      return std::nullopt;
    }
    const std::string path = program.toStdString();
    const std::string fd = std::to_string(ready[1]);
    m_pid = fork();
    if (m_pid == 0) {
      // The server writes its display number on fd once it is ready.
      fcntl(ready[1], F_SETFD, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl(path.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    if (m_pid < 0) {
      close(ready[0]);
      *why = "cannot start Xvfb";
      return std::nullopt;
    }
    std::string number;
    QDeadlineTimer deadline(20000);
    while (number.empty() || number.back() != '\n') {
      pollfd p{ready[0], POLLIN, 0};
      const int remaining = static_cast<int>(deadline.remainingTime());
      if (remaining <= 0 || poll(&p, 1, remaining) <= 0) break;
      char c = 0;
      if (read(ready[0], &c, 1) != 1) break;
      number += c;
    }
    close(ready[0]);
    if (number.empty() || number.back() != '\n') {
      *why = "Xvfb did not start (no display number within 20 s)";
      Stop();
      return std::nullopt;
    }
    number.pop_back();
    return ":" + number;
  }

 private:
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  pid_t m_pid = -1;
};

// Why the tests cannot run ("" when they can).
std::string g_skipReason;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The X server, then the application on it with the xcb platform.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::optional<std::string> display = m_server.Start(&g_skipReason);
    if (!display) return;
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
      g_skipReason = "xdotool is not installed (tools/install-deps installs it)";
      return;
    }
    setenv("DISPLAY", display->c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    m_app.emplace("xcb");
    m_app->SetUp();
  }
  void TearDown() override {
    if (m_app) m_app->TearDown();
  }

 private:
  XServer m_server;
  std::optional<QtEnvironment> m_app;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

class DisplayTest : public QtTest {
 protected:
  void SetUp() override {
    if (!g_skipReason.empty()) {
      // CI installs both (tools/install-deps): there the test must run.
      const char* ci = std::getenv("CI");
      if (ci != nullptr && *ci != '\0') FAIL() << "no real display in CI: " << g_skipReason;
      GTEST_SKIP() << "no real display: " << g_skipReason;
    }
    QtTest::SetUp();
  }

  // One key (xdotool's name: Tab, space, Return) pressed and released on
  // the X server, to whichever window has the input focus.
  static void Press(const char* key) {
    const qortest::RunResult r =
        qortest::RunProgram(QStandardPaths::findExecutable(QStringLiteral("xdotool")).toStdString(),
                            {"key", key}, {"DISPLAY=" + std::string(std::getenv("DISPLAY"))}, 30);
    ASSERT_EQ(r.exitCode, 0) << "xdotool key " << key << ": " << r.err;
  }

  static bool Eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
      if (deadline.hasExpired()) return false;
      QTest::qWait(10);
    }
    return true;
  }
};

// Keyboard only, on the seventh option's page with one option locked: Tab
// visits every option in the order the screen shows them (the locked one
// too, read-only, so its reason can be heard) and comes round again; Space
// toggles the option that has the focus; Enter is OK, and the store holds
// exactly what was toggled.
TEST_F(DisplayTest, KeyboardAloneTabsInScreenOrderTogglesAndSaves) {
  prt_non_manifold_warning = 1;
  SaveAdminValues({{"PRT_Settings_Vid_Panel", {1, true}}});
  const std::set<std::string> toggle = {"DisplayThread", "DisplaySurfaceIWO"};
  std::map<std::string, bool> before;
  {
    qorhost::qt::QtFrontEnd frontEnd;
    ShownWindow shown;
    frontEnd.SetParent(&shown.window);
    ASSERT_TRUE(shown.Exposed());
    qoroptions::OptionsWindow& window = shown.window;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << "the window never got the input focus";
    // At its natural size the page needs no scrolling.
    EXPECT_FALSE(window.PageArea()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(window.PageArea()->horizontalScrollBar()->isVisible());

    std::vector<std::string> expected;
    for (const QCheckBox* box : window.PageView()->CheckBoxes()) {
      before[box->objectName().toStdString()] = box->isChecked();
      expected.push_back(box->objectName().toStdString());
    }
    ASSERT_EQ(expected.size(), 7u);

    // Round the focus chain once, by Tab alone.
    std::vector<std::string> visited;
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    QWidget* current = first;
    for (int presses = 0; presses < 30; ++presses) {
      if (auto* box = qobject_cast<QCheckBox*>(current)) {
        const std::string name = box->objectName().toStdString();
        visited.push_back(name);
        if (toggle.count(name) != 0) {
          const bool was = box->isChecked();
          Press("space");
          EXPECT_TRUE(Eventually([&] { return box->isChecked() != was; })) << name;
        }
      }
      QWidget* previous = current;
      Press("Tab");
      ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() != previous; }))
          << "Tab did not move the focus from " << previous->objectName().toStdString() << " ("
          << previous->metaObject()->className() << ")";
      current = QApplication::focusWidget();
      if (current == first) break;
    }
    EXPECT_EQ(current, first) << "Tab never came round";
    EXPECT_EQ(visited, expected);

    Press("Return");
    EXPECT_TRUE(Eventually([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Committed);
  }
  const auto disk = UserValuesOnDisk();
  for (const qoroptions::PartOption& o : qoroptions::PartOptions()) {
    const std::string button(o.button);
    SCOPED_TRACE(button);
    if (toggle.count(button) != 0) {
      EXPECT_EQ(disk.at(std::string(o.key)), before.at(button) ? 0 : 1);
    } else {
      EXPECT_FALSE(disk.at(std::string(o.key)).has_value());
    }
  }
}

// With no window manager nobody gives the focus back once a box is closed:
// the window takes it back itself, to the option that had it, so keys and
// mnemonics go on working.
TEST_F(DisplayTest, AfterAWarningBoxTheWindowHasTheFocusAgain) {
  qorhost::qt::QtFrontEnd frontEnd;
  ShownWindow shown;
  frontEnd.SetParent(&shown.window);
  ASSERT_TRUE(shown.Exposed());
  qoroptions::OptionsWindow& window = shown.window;
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* tr = Drawn<QCheckBox>(*window.PageView(), "DisplayTR");
  auto* vid = Drawn<QCheckBox>(*window.PageView(), "DisplayVidPanelChkBtn");
  ASSERT_NE(tr, nullptr);
  ASSERT_NE(vid, nullptr);
  tr->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(Eventually([&] { return QApplication::focusWidget() == tr; }));

  // The warning opens modally inside the key's handling: close it with a
  // key of the person's, as soon as it has the focus.
  bool closed = false;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (closed || box == nullptr || QApplication::focusWidget() == nullptr ||
        QApplication::focusWidget()->window() != box) {
      return;
    }
    closed = true;
    Press("Return");
  });
  closer.start();
  Press("space");
  ASSERT_TRUE(Eventually([&] { return closed && QApplication::activeModalWidget() == nullptr; }))
      << "the warning never showed or never closed";
  closer.stop();
  EXPECT_EQ(frontEnd.WarningCount(), 1);
  EXPECT_TRUE(tr->isChecked());
  EXPECT_TRUE(Eventually([&] { return QApplication::focusWidget() == tr; }))
      << "the focus is not back on the option";

  const bool was = vid->isChecked();
  const std::string keys = std::string("alt+") + qorhost::qt::MnemonicOf(vid->text()).toLatin1();
  Press(keys.c_str());
  EXPECT_TRUE(Eventually([&] { return vid->isChecked() != was; })) << "the mnemonic did nothing";
  window.reject();
}

}  // namespace
}  // namespace qttest

// The sanitizers' suppressions of this program: those of every Qt test
// program and one more of each kind. On a real display Qt's platform code
// opens the session bus, and the bus library keeps one block of its own past
// the program's end; only leaks with a frame in that library are dropped.
// Qt's xcb platform library (not built with the thread sanitizer either)
// hands the events its reader thread takes from the X connection over to the
// main thread; races with a frame in it are dropped, like those in Qt's
// other libraries.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return QORTEST_QT_TSAN_SUPPRESSIONS "race:libQt6XcbQpa.so\n";
}
#endif
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return QORTEST_QT_LSAN_SUPPRESSIONS "leak:libdbus-1.so\n";
}
#endif
