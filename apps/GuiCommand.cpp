#include "GuiCommand.h"

#include "CommandError.h"
#include "OptionsSession.h"
#include "OptionsWindow.h"
#include "PartStore.h"
#include "qorhost/QtFrontEnd.h"

#include <QApplication>
#include <QImage>
#include <QSaveFile>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdlib>
#include <iostream>

namespace qoroptions {

namespace {

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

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
  qputenv("QT_QPA_PLATFORM", "offscreen");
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

  // Written beside its final name and renamed, so a failed write never
  // leaves half a picture under the file's name.
  QSaveFile out(QString::fromLocal8Bit(file.c_str()));
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) {
    throw CommandError(kExitRuntime, "cannot write the screenshot '" + file +
                                         "': " + out.errorString().toStdString());
  }
  std::cout << "wrote " << file << " (" << image.width() << "x" << image.height() << " pixels)\n";
  return kExitOk;
}

}  // namespace qoroptions
