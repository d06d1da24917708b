// qor-options: the host's options dialog over the Part settings page, as a
// person and a script use it.
#include "Commands.h"
#include "GuiPluginEntry.h"
#include "OptionsSession.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "QORPrtHostConstants.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"

#include <dlfcn.h>
#include <unistd.h>

// GCC 12 at -O2 reports a "potential null pointer dereference" inside the
// standard strings that CLI11's parser inlines here; the pragma keeps that
// false report from failing the build and covers this file only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef QOR_OPTIONS_VERSION
#define QOR_OPTIONS_VERSION "0"
#endif

namespace {

using namespace qoroptions;

struct GlobalOptions {
  std::string settings;
  std::string adminSettings;
  std::string trace;
  std::string modulePath;
  bool admin = false;
  bool nonManifoldWarning = false;
};

// Everything the global options decide happens before the module is loaded
// and before the first repository is opened.
void ApplyGlobalOptions(const GlobalOptions& g) {
  const char* nm = std::getenv("QOR_PRT_NON_MANIFOLD_WARNING");
  if (g.nonManifoldWarning || (nm != nullptr && std::strcmp(nm, "1") == 0)) {
    prt_non_manifold_warning = 1;
  }
  if (g.admin) qorhost::SetAdminSession(true);
  if (!g.settings.empty() || !g.adminSettings.empty()) {
    qorhost::settings::StorePaths paths = qorhost::settings::CurrentStorePaths();
    if (!g.settings.empty()) paths.user = g.settings;
    if (!g.adminSettings.empty()) paths.admin = g.adminSettings;
    qorhost::settings::SetStorePaths(paths);
  }
  if (!g.modulePath.empty()) {
    const std::vector<std::string> dirs = qorhost::SplitSearchPath(g.modulePath);
    if (dirs.empty()) throw CommandError(kExitUsage, "--module-path names no directory");
    qorhost::SetModuleSearchPath(dirs);
  }
  if (!g.trace.empty()) {
    std::string error;
    if (!qorhost::trace::StartToFile(g.trace, &error)) {
      throw CommandError(kExitRuntime, "cannot write the trace " + g.trace +
                                           (error.empty() ? std::string() : ": " + error));
    }
  }
}

int Report(int code, const std::string& sentence) {
  std::cerr << "qor-options: " << sentence << '\n';
  return code;
}

// The windowed commands live in a library of their own, beside the host
// library, loaded only when one of them runs: the other commands never load
// Qt. A build without Qt has no such library.
int RunWindowed(const std::string* screenshotFile) {
  const std::string library = qorhost::HostLibraryDirectory() + "/" QOR_OPTIONS_GUI_LIBRARY;
  if (::access(library.c_str(), F_OK) != 0) {
    throw CommandError(kExitRuntime,
                       "this build of qor-options has no windowed front end (Qt 6 was not found "
                       "when it was built)");
  }
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw CommandError(kExitRuntime, "the windowed commands are not available: " +
                                         std::string(why != nullptr ? why : library));
  }
  // Kept loaded until the process ends: Qt cleans up at exit.
  auto entry = reinterpret_cast<QOROptionsGuiEntry>(dlsym(handle, QOR_OPTIONS_GUI_ENTRY_NAME));
  if (entry == nullptr) {
    throw CommandError(kExitRuntime, library + " is not the windowed commands' library");
  }
  char message[1024];
  const int code =
      entry(screenshotFile != nullptr ? screenshotFile->c_str() : nullptr, message, sizeof message);
  if (code != kExitOk && message[0] != '\0') throw CommandError(code, message);
  return code;
}

int RunProgram(int argc, char** argv) {
  CLI::App app{"The options dialog of the Part settings page.", "qor-options"};
  app.set_version_flag("--version", std::string("qor-options ") + QOR_OPTIONS_VERSION);
  app.require_subcommand(1);

  GlobalOptions g;
  app.add_option("--settings", g.settings, "The user's settings store (an SQLite file)")
      ->type_name("PATH");
  app.add_option("--admin-settings", g.adminSettings, "The administrator's settings store")
      ->type_name("PATH");
  app.add_flag("--admin", g.admin,
               "Administrator session: values and locks of the "
               "administrator store");
  app.add_flag("--non-manifold-warning", g.nonManifoldWarning,
               "Offer the non-manifold warning option (also QOR_PRT_NON_MANIFOLD_WARNING=1)");
  app.add_option("--trace", g.trace, "Append the host's trace to FILE, one JSON object a line")
      ->type_name("FILE");
  app.add_option("--module-path", g.modulePath, "Directories searched for modules, ':'-separated")
      ->type_name("DIRS");

  bool json = false;
  bool cancel = false;
  bool lock = false;
  bool unlock = false;
  bool skipLocked = false;
  std::vector<std::string> assignments;
  std::string name;
  std::string file;

  CLI::App* show =
      app.add_subcommand("show", "Show the page as it looks now: groups, locks, check buttons");
  show->add_flag("--json", json, "The page as a JSON document");

  CLI::App* set = app.add_subcommand(
      "set",
      "Click the named check buttons as a user, then OK (--admin: set the administrator's "
      "values and locks)");
  set->add_option(
         "assignments", assignments,
         "NAME=on|off, NAME a check button's name or its option's key; with --admin "
         "KEY=VALUE, VALUE on, off or a 32-bit integer (KEY alone with --lock or --unlock)")
      ->type_name("NAME=VALUE");
  set->footer("Names: " + qoroptions::ValidNames() + ".");
  set->add_flag("--cancel", cancel, "Cancel instead of OK: nothing is saved");
  CLI::Option* lockOption = set->add_flag("--lock", lock, "With --admin: lock the keys");
  CLI::Option* unlockOption = set->add_flag("--unlock", unlock, "With --admin: unlock the keys");
  lockOption->excludes(unlockOption);

  CLI::App* reset =
      app.add_subcommand("reset", "Reset the page to the administrator's values, show it, then OK");
  reset->add_flag("--cancel", cancel, "Cancel instead of OK: nothing is saved");

  CLI::App* get = app.add_subcommand("get", "One key's value, where it comes from and its lock");
  get->add_option("KEY", name, "A key of \"Part\" or a check button's name")->required();
  get->add_flag("--json", json, "As a JSON object");

  CLI::App* list =
      app.add_subcommand("list", "Every key of \"Part\" with its value, origin and lock");
  list->add_flag("--json", json, "As a JSON array");

  CLI::App* exportCommand = app.add_subcommand("export", "The user's values of \"Part\" as JSON");
  exportCommand->add_option("FILE", file, "Where to write them (default: standard output)");

  CLI::App* importCommand = app.add_subcommand(
      "import", "Apply the user's values of a JSON document, all or nothing, then save");
  importCommand->add_option("FILE", file, "A document as export writes it")->required();
  importCommand->add_flag("--skip-locked", skipLocked,
                          "Import the other keys when some are locked by the administrator");

  CLI::App* gui = app.add_subcommand("gui", "Open the options dialog in a window");
  CLI::App* screenshot = app.add_subcommand(
      "screenshot", "Render the options dialog offscreen to a PNG file; nothing is saved");
  screenshot->add_option("FILE", file, "The PNG file to write")->required();
  screenshot->footer("With --non-manifold-warning the page shows that option too.");
  for (CLI::App* sub : app.get_subcommands({})) sub->fallthrough();
  app.footer("Run 'qor-options COMMAND --help' for a command's options.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    return Report(kExitUsage, std::string(e.what()) + " (see qor-options --help)");
  }

  int code = kExitOk;
  try {
    if (g.admin && !(show->parsed() || set->parsed() || get->parsed() || list->parsed())) {
      throw CommandError(kExitUsage, "--admin applies to show, set, get and list only");
    }
    ApplyGlobalOptions(g);
    const LockChange lockChange = lock     ? LockChange::Lock
                                  : unlock ? LockChange::Unlock
                                           : LockChange::Keep;
    if (show->parsed()) code = RunShow(json);
    if (set->parsed()) code = RunSet(assignments, cancel, lockChange);
    if (reset->parsed()) code = RunReset(cancel);
    if (get->parsed()) code = RunGet(name, json);
    if (list->parsed()) code = RunList(json);
    if (exportCommand->parsed()) code = RunExport(file);
    if (importCommand->parsed()) code = RunImport(file, skipLocked);
    if (gui->parsed()) code = RunWindowed(nullptr);
    if (screenshot->parsed()) code = RunWindowed(&file);
  } catch (const CommandError& e) {
    code = Report(e.ExitCode(), e.what());
  } catch (const SessionError& e) {
    code = Report(kExitRuntime, e.what());
  } catch (const StoreError& e) {
    code = Report(kExitRuntime, e.what());
  } catch (const std::exception& e) {
    code = Report(kExitRuntime, std::string("unexpected failure: ") + e.what());
  }
  // Every session and store is gone by now.
  qorhost::Shutdown();
  qorhost::trace::Stop();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Setting up the command line, or reporting a failure, can fail too (out
  // of memory): that still ends the program with a runtime error, never
  // with an escaping exception.
  try {
    return RunProgram(argc, argv);
  } catch (const std::exception& e) {
    static_cast<void>(std::fprintf(stderr, "qor-options: unexpected failure: %s\n", e.what()));
  } catch (...) {
    static_cast<void>(std::fputs("qor-options: unexpected failure\n", stderr));
  }
  return kExitRuntime;
}
