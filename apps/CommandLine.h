// SPDX-License-Identifier: Apache-2.0
// The command line of qor-options: the global options, and a table of the
// commands, each with its line of help, how it declares its own options and
// arguments, and the function that runs it. The program declares the global
// options, finds the command a command line names, declares that command
// (every command when it names none, for the parser's help and errors),
// parses once, then runs the command that was named.
//
// A new command is a row of the table (CommandLine.cpp); a new option of a
// command goes into that command's declaring function and into Arguments.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace qoroptions {

// Options that come before the command and act on the whole program.
struct GlobalOptions {
  std::string settings;
  std::vector<std::string> adminSettings;  // --admin-settings, in order
  std::string trace;
  std::string modulePath;
  std::string page;  // --page: the settings page ("" for the default)
  bool admin = false;
  bool nonManifoldWarning = false;
};

// Everything the command line gave, filled by the parser.
struct Arguments {
  GlobalOptions global;
  bool json = false;
  bool cancel = false;
  bool lock = false;
  bool unlock = false;
  bool skipLocked = false;
  bool quiet = false;
  bool dryRun = false;
  std::vector<std::string> names;  // NAME or NAME=VALUE operands, in order
  std::string file;
};

struct Subcommand {
  const char* name;
  const char* summary;  // the line in the program's help
  // Declares the command's options and operands on its parser, binding them
  // to arguments.
  void (*declare)(CLI::App& command, Arguments& arguments);
  // Runs the command to its end and returns the exit code; throws
  // CommandError (and the session's and store's errors) on failure.
  int (*run)(const Arguments& arguments);
  bool administrator;  // whether an administrator session (--admin) runs it
};

// The commands, in the order the help lists them.
const std::vector<Subcommand>& Subcommands();

// Declares the program's global options on app.
void DeclareGlobalOptions(CLI::App& app, Arguments& arguments);
// The position in argv of the command's name: the first word that is
// neither an option nor the value of one of app's options, before any
// "--"; 0 when there is none.
int CommandPosition(const CLI::App& app, int argc, const char* const* argv);
// The command named at that position, or null (none, or no such command).
const Subcommand* NamedCommand(const CLI::App& app, int argc, const char* const* argv);
// Declares on app, whose global options are declared, the command only, or
// every command when only is null.
void DeclareCommands(CLI::App& app, Arguments& arguments, const Subcommand* only = nullptr);
// Declares the program's global options and every command on app.
void DeclareProgram(CLI::App& app, Arguments& arguments);

// What `COMMAND --help` prints (the program's help for ""), for `help`.
// Throws CommandError (usage) for a name that is no command.
std::string HelpText(const std::string& command);

}  // namespace qoroptions
