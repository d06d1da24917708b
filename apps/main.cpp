// SPDX-License-Identifier: Apache-2.0
// qor-options: the host's options dialog over the Part settings page, as a
// person and a script use it.
#include "CommandError.h"
#include "CommandLine.h"
#include "OptionsSession.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "Printing.h"
#include "QORPrtHostConstants.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Settings.h"
#include "qorhost/SettingsPages.h"
#include "qorhost/SettingsSchema.h"
#include "qorhost/Trace.h"

// GCC 12 at -O2 reports a "potential null pointer dereference" inside the
// standard strings that CLI11's parser inlines here; the pragma keeps that
// false report from failing the build and covers this file only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace qoroptions;

bool NonManifoldWarningFromEnvironment();
void SelectNamedPage(const std::string& name);

// QOR_ADMIN_MODE=1 asks this program for an administrator session, as
// --admin does. The host library never reads it: another host process
// started with it stays a user session.
bool AdminModeFromEnvironment() {
  const char* value = std::getenv("QOR_ADMIN_MODE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Everything the global options decide happens before the module is loaded
// and before the first repository is opened.
void ApplyGlobalOptions(const GlobalOptions& g) {
  if (g.nonManifoldWarning || NonManifoldWarningFromEnvironment()) prt_non_manifold_warning = 1;
  const bool admin = g.admin || AdminModeFromEnvironment();
  if (admin) qorhost::SetAdminSession(true);
  if (!g.settings.empty() || !g.adminSettings.empty()) {
    qorhost::settings::StorePaths paths = qorhost::settings::CurrentStorePaths();
    if (!g.settings.empty()) paths.user = g.settings;
    // The command line's administrator stores come below those of
    // QOR_ADMIN_SETTINGS; in an administrator session they name the one
    // store it writes. The system store stays first whatever is named.
    std::string named;
    for (const std::string& path : g.adminSettings) {
      if (path.empty() || path.find(':') != std::string::npos) {
        throw CommandError(kExitUsage, "--admin-settings " + Quoted(path) +
                                           ": a store's path is not empty and has no ':'");
      }
      named += (named.empty() ? "" : ":") + path;
    }
    if (!named.empty()) {
      paths.admin = admin || paths.admin.empty() ? named : paths.admin + ":" + named;
    }
    qorhost::settings::SetStorePaths(paths);
  }
  if (!g.modulePath.empty()) {
    const std::vector<std::string> dirs = qorhost::SplitSearchPath(g.modulePath);
    if (dirs.empty()) throw CommandError(kExitUsage, "--module-path names no directory");
    qorhost::SetModuleSearchPath(dirs);
  }
  if (!g.page.empty()) SelectNamedPage(g.page);
  if (!g.trace.empty()) {
    std::string error;
    if (!qorhost::trace::StartToFile(g.trace, &error)) {
      throw CommandError(kExitRuntime, "cannot write the trace " + Quoted(g.trace) +
                                           (error.empty() ? std::string() : ": " + error));
    }
  }
}

// --page NAME: a page some schema on the resource path shows, else a
// usage error that names the pages there are.
void SelectNamedPage(const std::string& name) {
  std::string error;
  if (qorhost::pages::FindPage(name, &error) == nullptr) {
    if (!qorhost::settings::FindSchema(name).path.empty()) throw CommandError(kExitRuntime, error);
    std::string known;
    for (const qorhost::settings::SchemaLookup& s : qorhost::pages::SchemasOnResourcePath()) {
      if (!s.schema->module.empty()) known += (known.empty() ? "" : ", ") + s.schema->repository;
    }
    throw CommandError(kExitUsage, "unknown page " + ShownArgument(name) + "; the pages are " +
                                       (known.empty() ? std::string("none") : known) +
                                       " (see qor-options pages)");
  }
  SelectPage(name);
}

// The usual spellings of a switch in the environment; anything else is a
// mistake the program says, rather than a silent "off".
bool NonManifoldWarningFromEnvironment() {
  const char* value = std::getenv("QOR_PRT_NON_MANIFOLD_WARNING");
  if (value == nullptr || *value == '\0') return false;
  std::string text(value);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* on : {"1", "true", "yes", "on"}) {
    if (text == on) return true;
  }
  for (const char* off : {"0", "false", "no", "off"}) {
    if (text == off) return false;
  }
  throw CommandError(kExitUsage, "QOR_PRT_NON_MANIFOLD_WARNING is " + ShownArgument(value) +
                                     "; write 1, true, yes or on, or 0, false, no or off");
}

// A standard stream the program was started without would be the first
// file it opens (a store, a trace), and its output would go into that file.
// Each closed one is opened on /dev/null the wrong way round, so that
// writing to it (or reading it) fails as it would have.
void GuardStandardStreams() noexcept {
  const struct {
    int fd;
    int flags;
  } streams[] = {{0, O_WRONLY}, {1, O_RDONLY}, {2, O_RDONLY}};
  for (const auto& s : streams) {
    if (::fcntl(s.fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int fd = ::open("/dev/null", s.flags);
    if (fd >= 0 && fd != s.fd) {
      ::dup2(fd, s.fd);
      ::close(fd);
    }
  }
}

int Report(int code, const std::string& sentence) {
  // Operands are escaped where messages name them; this catches the rest.
  std::cerr << "qor-options: " << EscapedText(sentence, std::string::npos) << '\n';
  return code;
}

// Why the parser refused a command line: a command that does not exist, no
// command at all, or (for everything else) what the parser says.
std::string ParseFailure(const CLI::App& app, int argc, char** argv, const CLI::ParseError& e) {
  // The parser's sentence may name an operand whole: each one is shown as
  // every message shows operands, escaped and cut.
  std::string what = e.what();
  std::vector<std::string> words(argv + 1, argv + argc);
  std::sort(words.begin(), words.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& word : words) {
    const std::string shown = EscapedText(word, kShownOperandCharacters);
    if (word.empty() || shown == word) continue;
    for (std::size_t at = what.find(word); at != std::string::npos;
         at = what.find(word, at + shown.size())) {
      what.replace(at, word.size(), shown);
    }
  }
  std::string commands;
  for (const Subcommand& c : Subcommands()) {
    if (!commands.empty()) commands += ", ";
    commands += c.name;
  }
  if (const int at = CommandPosition(app, argc, argv); at != 0) {
    const std::string word = argv[at];
    for (const Subcommand& c : Subcommands()) {
      if (word == c.name) return what.append(" (see qor-options ").append(word).append(" --help)");
    }
    return "unknown command " + ShownArgument(word) + "; the commands are " + commands;
  }
  if (e.get_name() == "RequiredError" &&
      std::string(e.what()).find("subcommand") != std::string::npos) {
    return "no command given; the commands are " + commands + " (see qor-options --help)";
  }
  return what + " (see qor-options --help)";
}

int RunProgram(int argc, char** argv) {
  Arguments arguments;
  CLI::App app;
  DeclareGlobalOptions(app, arguments);
  // A command line reaches only the command it names, so only that one is
  // declared: setting up every command costs more than the work of most.
  // A line that names none gets them all, for the parser's help and errors.
  DeclareCommands(app, arguments, NamedCommand(app, argc, argv));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      // --help and --version: their text must have reached standard output.
      const int code = app.exit(e);
      try {
        CheckStandardOutput();
      } catch (const CommandError& failed) {
        return Report(failed.ExitCode(), failed.what());
      }
      return code;
    }
    return Report(kExitUsage, ParseFailure(app, argc, argv, e));
  }

  // The repository's reports reach standard error in the program's words,
  // and a failure's cause only once, in its own sentence.
  qorhost::settings::SetReportToStandardError(false);
  int code = kExitOk;
  try {
    const Subcommand* command = nullptr;
    for (const CLI::App* parsed : app.get_subcommands()) {
      for (const Subcommand& c : Subcommands()) {
        if (parsed->get_name() == c.name) command = &c;
      }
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
  // Every session and store is gone by now. What the library's shutdown
  // gives back (memory, objects, the connections to the stores, which hold
  // no lock between calls) the end of the process gives back anyway; only
  // a trace needs it, for the entries of what the shutdown releases.
  if (!arguments.global.trace.empty()) qorhost::Shutdown();
  qorhost::trace::Stop();
  SayStoreMessages();
  // Whatever a command printed must have reached standard output.
  if (code == kExitOk) {
    try {
      CheckStandardOutput();
    } catch (const CommandError& e) {
      code = Report(e.ExitCode(), e.what());
    }
  }
  // A trace that lost entries said so; a reader must not take it for whole.
  if (code == kExitOk && qorhost::trace::Incomplete()) code = kExitRuntime;
  // Standard error is output too: a warning or message that did not reach
  // it is a failure, which only the exit code can still say.
  std::cerr.flush();
  if (code == kExitOk && (!std::cerr || std::ferror(stderr) != 0)) code = kExitRuntime;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Setting up the command line, or reporting a failure, can fail too (out
  // of memory): that still ends the program with a runtime error, never
  // with an escaping exception.
  GuardStandardStreams();
  UseStandardOutputBuffer();
  try {
    return RunProgram(argc, argv);
  } catch (const std::exception& e) {
    static_cast<void>(std::fprintf(stderr, "qor-options: unexpected failure: %s\n", e.what()));
  } catch (...) {
    static_cast<void>(std::fputs("qor-options: unexpected failure\n", stderr));
  }
  return kExitRuntime;
}
