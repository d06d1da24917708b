// SPDX-License-Identifier: Apache-2.0
#include "GuiCommand.h"

#include "CommandError.h"
#include "FileOutput.h"
#include "OptionsSession.h"
#include "OptionsWindow.h"
#include "PartStore.h"
#include "Printing.h"
#include "Quoting.h"
#include "qorhost/QtFrontEnd.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

namespace qoroptions {

namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt wants a private runtime folder (XDG_RUNTIME_DIR, which a login session
// gives); without one (under sudo or su, as root, from a service) it warns on
// standard error and makes one under /tmp by the user's name. A folder of the
// program's own (mode 0700, made by mkdtemp), removed at the end, serves it
// quietly.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    if (EnvironmentSet("XDG_RUNTIME_DIR")) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qor-options-runtime-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;  // Qt then makes its own
    m_path = pattern;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_path));
  }
  ~RuntimeFolder() {
    if (m_path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
    qunsetenv("XDG_RUNTIME_DIR");
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;

 private:
  std::string m_path;
};

// QApplication keeps references to these for its whole life.
struct ProgramArguments {
  int argc = 1;
  char name[12] = "qor-options";
  char* argv[2] = {name, nullptr};
};

}  // namespace

OpenPages::OpenPages() {
  qorhost::pages::Discovery found = qorhost::pages::DiscoverPages();
  m_problems = std::move(found.problems);
  for (const auto& page : found.pages) {
    // A page whose editor or texts fail is left out, as a module that does
    // not load is; a store that cannot be read fails every page alike, so
    // that error is the command's.
    auto store = std::make_unique<PartStore>(page->name);
    try {
      auto session = std::make_unique<OptionsSession>(*page);
      m_found.push_back(page);
      m_stores.push_back(std::move(store));
      m_sessions.push_back(std::move(session));
    } catch (const SessionError& e) {
      std::string problem = "the page " + page->name + " cannot be shown: " + e.what();
      m_pageProblems.emplace(page->name, problem);
      m_problems.push_back(std::move(problem));
    }
  }
}

OpenPages::~OpenPages() {
  while (!m_sessions.empty()) m_sessions.pop_back();
  while (!m_stores.empty()) m_stores.pop_back();
}

std::vector<OptionsWindow::Page> OpenPages::Pages() const {
  std::vector<OptionsWindow::Page> pages;
  for (std::size_t i = 0; i < m_sessions.size(); ++i) {
    pages.push_back({m_sessions[i].get(), m_stores[i].get()});
  }
  return pages;
}

void OpenPages::Require(const std::string& page) const {
  if (page.empty()) {
    if (m_sessions.empty()) {
      throw CommandError(kExitRuntime,
                         "no settings page can be shown" +
                             (m_problems.empty() ? std::string(" (see qor-options pages)")
                                                 : ": " + m_problems.front()));
    }
    return;
  }
  for (const auto& found : m_found) {
    if (found->name == page) return;
  }
  if (const auto failed = m_pageProblems.find(page); failed != m_pageProblems.end()) {
    throw CommandError(kExitRuntime, failed->second);
  }
  std::string why = "no installed module shows the page ";
  why += page;
  why += m_problems.empty() ? " (see qor-options pages)" : " (" + m_problems.front() + ")";
  throw CommandError(kExitRuntime, why);
}

namespace {

// What could not be opened, one sentence each, before the window opens
// (escaped as every message of the program: a file name is the system's).
void SayProblems(const OpenPages& pages) {
  for (const std::string& problem : pages.Problems()) {
    std::cerr << "qor-options: " << EscapedText(problem, std::string::npos) << '\n';
  }
}

}  // namespace

int RunGui(const std::string& page) {
  // Without a display Qt ends the process from inside its constructor; say
  // what is missing instead.
  if (!EnvironmentSet("QT_QPA_PLATFORM") && !EnvironmentSet("DISPLAY") &&
      !EnvironmentSet("WAYLAND_DISPLAY")) {
    throw CommandError(kExitRuntime,
                       "no display to open the window on: set DISPLAY (X11) or WAYLAND_DISPLAY, "
                       "or QT_QPA_PLATFORM=offscreen");
  }
  const RuntimeFolder runtime;
  ProgramArguments args;
  QApplication app(args.argc, args.argv);
  QTranslator qtTexts;
  if (!qorhost::qt::LoadQtTranslation(qtTexts).empty()) QApplication::installTranslator(&qtTexts);
  QApplication::setApplicationDisplayName(qorhost::qt::WindowText("WindowTitle", "Options"));

  const OpenPages pages;
  pages.Require(page);
  SayProblems(pages);
  qorhost::qt::QtFrontEnd frontEnd;
  OptionsWindow window(pages.Pages(), pages.Problems());
  if (!page.empty()) window.ShowPage(page);
  frontEnd.SetParent(&window);
  window.exec();
  return GuiExitCode(window);
}

int GuiExitCode(const OptionsWindow& window) {
  if (window.GetOutcome() == OptionsWindow::Outcome::Committed) return kExitOk;
  // Cancelled (or closed) after a save failed: the person gave up on it.
  if (!window.SaveFailure().empty()) {
    throw CommandError(kExitRuntime, "nothing was saved: " + window.SaveFailure());
  }
  return kExitCancelled;
}

int RunScreenshot(const std::string& file, const std::string& page) {
  // Always offscreen and in one style: the picture does not depend on the
  // display or the desktop it was taken on.
  // (An offscreen platform with a screen of its own, as
  // "offscreen:configfile=FILE" gives, is kept: a picture of a small screen.)
  if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const RuntimeFolder runtime;
  ProgramArguments args;
  QApplication app(args.argc, args.argv);
  QTranslator qtTexts;
  if (!qorhost::qt::LoadQtTranslation(qtTexts).empty()) QApplication::installTranslator(&qtTexts);
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(style);

  QImage image;
  {
    const OpenPages pages;
    pages.Require(page);
    SayProblems(pages);
    // No front end of its own: a problem while drawing goes to standard
    // error, never to a box nobody would close.
    OptionsWindow window(pages.Pages(), pages.Problems());
    if (!page.empty()) window.ShowPage(page);
    image = window.Render();
  }
  if (image.isNull()) throw CommandError(kExitRuntime, "the window could not be rendered");

  QByteArray png;
  {
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
      throw CommandError(kExitRuntime, "the window could not be made into a PNG picture");
    }
  }
  // As every file the program writes: whole or not at all, and never
  // through a link or onto a FIFO or a device.
  if (const std::string why = ReplaceFileWhole(
          file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
      !why.empty()) {
    throw CommandError(kExitRuntime, "cannot write the screenshot " + Quoted(file) + ": " + why);
  }
  std::cout << "wrote " << Quoted(file) << " (" << image.width() << "x" << image.height()
            << " pixels)\n";
  return kExitOk;
}

}  // namespace qoroptions
