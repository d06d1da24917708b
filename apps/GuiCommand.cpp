// SPDX-License-Identifier: Apache-2.0
#include "GuiCommand.h"

#include "CommandError.h"
#include "FileOutput.h"
#include "OptionsSession.h"
#include "OptionsWindow.h"
#include "PartStore.h"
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

int RunGui() {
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

  PartStore store;
  OptionsSession session;
  qorhost::qt::QtFrontEnd frontEnd;
  OptionsWindow window(session, store);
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

int RunScreenshot(const std::string& file) {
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

  PartStore store;
  OptionsSession session;
  QImage image;
  {
    // No front end of its own: a problem while drawing goes to standard
    // error, never to a box nobody would close.
    OptionsWindow window(session, store);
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
    throw CommandError(kExitRuntime, "cannot write the screenshot '" + file + "': " + why);
  }
  std::cout << "wrote " << file << " (" << image.width() << "x" << image.height() << " pixels)\n";
  return kExitOk;
}

}  // namespace qoroptions
