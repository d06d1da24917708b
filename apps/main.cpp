// qor-options: the host's options dialog over the Part settings page, as a
// person and a script use it.
#include "CommandLine.h"
#include "Commands.h"
#include "OptionsSession.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "QORPrtHostConstants.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"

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

namespace {

using namespace qoroptions;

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

// The global options that take a value, for finding the command's name in
// a command line the parser refused.
bool TakesValue(const std::string& option) {
  for (const char* o : {"--settings", "--admin-settings", "--trace", "--module-path"}) {
    if (option == o) return true;
  }
  return false;
}

// Why the parser refused a command line: a command that does not exist, no
// command at all, or (for everything else) what the parser says.
std::string ParseFailure(int argc, char** argv, const CLI::ParseError& e) {
  std::string commands;
  for (const Subcommand& c : Subcommands()) {
    commands += (commands.empty() ? "" : ", ") + std::string(c.name);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.rfind('-', 0) == 0) {
      if (TakesValue(word)) ++i;
      continue;
    }
    for (const Subcommand& c : Subcommands()) {
      if (word == c.name) return std::string(e.what()) + " (see qor-options " + word + " --help)";
    }
    return "unknown command " + ShownArgument(word) + "; the commands are " + commands;
  }
  if (e.get_name() == "RequiredError" &&
      std::string(e.what()).find("subcommand") != std::string::npos) {
    return "no command given; the commands are " + commands + " (see qor-options --help)";
  }
  return std::string(e.what()) + " (see qor-options --help)";
}

int RunProgram(int argc, char** argv) {
  CLI::App app;
  Arguments arguments;
  DeclareProgram(app, arguments);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    return Report(kExitUsage, ParseFailure(argc, argv, e));
  }

  // The repository's reports reach standard error in the program's words,
  // and a failure's cause only once, in its own sentence.
  qorhost::settings::SetReportToStandardError(false);
  int code = kExitOk;
  try {
    const Subcommand* command = nullptr;
    for (const Subcommand& c : Subcommands()) {
      if (app.got_subcommand(c.name)) command = &c;
    }
    if (command == nullptr) throw CommandError(kExitUsage, "no command given");
    // help describes any command, in any session.
    if (arguments.global.admin && !command->administrator &&
        std::strcmp(command->name, "help") != 0) {
      std::vector<std::string> allowed;
      for (const Subcommand& c : Subcommands()) {
        if (c.administrator) allowed.emplace_back(c.name);
      }
      std::string list;
      for (std::size_t i = 0; i < allowed.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == allowed.size() ? " and " : ", ") + allowed[i];
      }
      throw CommandError(kExitUsage, "--admin applies to " + list + " only");
    }
    ApplyGlobalOptions(arguments.global);
    code = command->run(arguments);
  } catch (const CommandError& e) {
    code = Report(e.ExitCode(), e.what());
  } catch (const SessionError& e) {
    code = Report(kExitRuntime, e.what());
  } catch (const StoreError& e) {
    DropStoreMessages();
    code = Report(kExitRuntime, e.what());
  } catch (const std::exception& e) {
    code = Report(kExitRuntime, std::string("unexpected failure: ") + e.what());
  }
  // Every session and store is gone by now.
  qorhost::Shutdown();
  qorhost::trace::Stop();
  SayStoreMessages();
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
