// SPDX-License-Identifier: Apache-2.0
#include "CommandLine.h"

#include "CommandError.h"
#include "GuiPluginEntry.h"
#include "PartOptions.h"
#include "Policy.h"
#include "Printing.h"
#include "UserCommands.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>

// GCC 12 at -O2 reports a "potential null pointer dereference" inside the
// standard strings that CLI11's parser inlines here; the pragma keeps that
// false report from failing the build and covers this file only.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

#ifndef QOR_OPTIONS_VERSION
// Builds the program's command line with CLI11 from one table, where each row ties a command's
// name to the function that declares its options and the one that runs it. The declaring functions
// bind options to fields of a shared Arguments, parsing fills those fields, and the row's run
// function passes them on. Global options must be declared before a command is looked up, because
// the lookup asks the parser which words are option values. The help text is made with a parser of
// its own, apart from the one that reads the real command line.
#define QOR_OPTIONS_VERSION "0"
#endif

namespace qoroptions {

namespace {

// The windowed commands live in a library of their own, in the host's
// private folder (qor/ beside the host library), loaded only when one of them
// runs: the other commands never load Qt. A build without Qt has no such
// library.
// The window shows every page; --page chooses the tab it opens on (the
// library keeps a page selection of its own, so the name is handed over).
int RunWindowed(const std::string* screenshotFile, const std::string& page) {
  // The path contains a slash, so dlopen opens exactly this file and does not go through the
  // library search path. The library's name is joined to "/qor/" as adjacent literals, so the
  // macro must stay a string literal.
  const std::string library = qorhost::HostLibraryDirectory() + "/qor/" QOR_OPTIONS_GUI_LIBRARY;
  // Tested apart from dlopen so that a build without the library gets its own sentence, while a
  // library that exists but does not load gets the loader's reason below.
  if (::access(library.c_str(), F_OK) != 0) {
    throw CommandError(kExitRuntime,
                       "this build of qor-options has no windowed front end (Qt 6 was not found "
                       "when it was built)");
  }
  // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency is
  // reported here and not in the middle of a window. RTLD_LOCAL keeps its symbols from being used
  // by libraries loaded later.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror clears its message when read, so it is called once and the pointer kept. With no
    // message, the sentence names the library's path instead.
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
  // A null first argument asks for the interactive window, a file name for a screenshot. An empty
  // page stands for the default one.
  const int code = entry(screenshotFile != nullptr ? screenshotFile->c_str() : nullptr,
                         page.c_str(), message, sizeof message);
  // A nonzero code with text becomes a CommandError that keeps the code. A nonzero code with an
  // empty message is returned as it is, so the window can end with a code such as kExitCancelled
  // and no error sentence.
  if (code != kExitOk && message[0] != '\0') throw CommandError(code, message);
  return code;
}

// The session is tested before the document is read, so apply without --admin is a usage error
// (exit 2) whatever the file holds. The table's administrator flag says that an administrator
// session runs the command, not that it needs one; that rule is kept here.
int RunApply(const std::string& file, bool dryRun, bool json) {
  if (!qorhost::IsAdminSession()) {
    throw CommandError(kExitUsage,
                       "apply changes an administrator store: run it as qor-options --admin apply");
  }
  return RunPolicyApply(file, dryRun, json);
}

// Keep is more than a default: with it, RunAdminSet demands a value for each key, while Lock or
// Unlock lets a bare KEY through. In a user session RunSet refuses anything but Keep.
LockChange LockChangeOf(const Arguments& a) {
  if (a.lock) return LockChange::Lock;
  if (a.unlock) return LockChange::Unlock;
  return LockChange::Keep;
}

// The help's footers are made when a help is printed: the names come from
// the settings schema, which a command that needs no names never reads.
std::string NamesFooter() { return "Names: " + ValidNames() + "."; }

void DeclareShow(CLI::App& c, Arguments& a) {
  c.add_flag("--json", a.json, "The page as a JSON document");
}

void DeclareSet(CLI::App& c, Arguments& a) {
  // Not marked as required, so a set without operands passes the parser and is refused by RunSet
  // with a sentence of its own.
  c.add_option("assignments", a.names,
               "NAME=on|off, NAME a check button's name or its option's key; with --admin "
               "KEY=VALUE, VALUE on, off, 1, 0 or -2 (not set) (KEY alone with --lock or --unlock)")
      ->type_name("NAME=VALUE");
  c.footer(NamesFooter);
  c.add_flag("--cancel", a.cancel, "Cancel instead of OK: nothing is saved");
  c.add_flag("-q,--quiet", a.quiet,
             "Print nothing on success (the page's warning still goes to standard error)");
  CLI::Option* lock = c.add_flag("--lock", a.lock, "With --admin: lock the keys");
  CLI::Option* unlock = c.add_flag("--unlock", a.unlock, "With --admin: unlock the keys");
  // The exclusion works in both directions: giving the two flags together is a parse error,
  // whichever comes first. LockChangeOf therefore never has to choose between them.
  lock->excludes(unlock);
}

void DeclareReset(CLI::App& c, Arguments& a) {
  // The operand is optional because its absence has a meaning: RunReset takes an empty list as the
  // page's own reset. In an administrator session it refuses the empty list instead.
  c.add_option("NAME", a.names,
               "Drop the user's values of just these options (any option, the non-manifold "
               "warning too); none: the page's reset. With --admin: drop the administrator's "
               "values and locks of these options");
  c.footer(NamesFooter);
  c.add_flag("--cancel", a.cancel, "Cancel instead of OK: nothing is saved");
}

void DeclareGet(CLI::App& c, Arguments& a) {
  // The single NAME is stored in a.file, the field other commands use for a path, and the table's
  // row hands that field to RunGet as the option's name. The operands in a.names are for commands
  // that take several.
  c.add_option("NAME", a.file, "A check button's name or its option's key")->required();
  c.add_flag("--json", a.json, "The option's whole record as a JSON object");
  c.footer(NamesFooter);
}

void DeclareDescribe(CLI::App& c, Arguments& a) {
  c.add_option("NAME", a.file, "A check button's name or its option's key")->required();
  c.add_flag("--json", a.json, "As a JSON object");
  c.footer(NamesFooter);
}

void DeclareWatch(CLI::App& c, Arguments& a) {
  // An empty list reaches RunWatch unchanged and is expanded there to every option of the page.
  c.add_option("NAME", a.names, "The options to watch (default: all)");
  c.add_flag("--json", a.json, "A JSON object a line");
  c.footer([] {
    return "Names: " + ValidNames() +
           ".\nRuns until interrupted (SIGINT or SIGTERM), then exits 0.";
  });
}

void DeclareList(CLI::App& c, Arguments& a) { c.add_flag("--json", a.json, "As a JSON array"); }

void DeclareExport(CLI::App& c, Arguments& a) {
  // Left out, FILE stays an empty string, which RunExport treats like "-": the document goes to
  // standard output.
  c.add_option("FILE", a.file, "Where to write them (default: standard output)");
  c.footer("With --admin: the administrator store's values and locks, as a policy document.");
}

void DeclareApply(CLI::App& c, Arguments& a) {
  c.add_option("FILE", a.file,
               "A policy document, as --admin export writes it; - reads standard "
               "input; a folder: the merge of its *.json documents")
      ->required();
  c.add_flag("--dry-run", a.dryRun, "Print the changes and write nothing");
  c.add_flag("--json", a.json, "The changes as a JSON document");
  // The folder shown is derived from the system store when the help is printed. A store at
  // /a/b/admin.sqlite has the parent /a/b, which gives /a/b/policy.d.
  c.footer([] {
    return "Makes the administrator store hold exactly what the policy says (its keys not named "
           "lose their value and lock), checked whole first, in one save; prints how many keys "
           "changed.\nA folder's *.json documents are read in the order of their names; for each "
           "key, the last that names it gives its value and lock; one refused refuses them all. "
           "The system store's folder is " +
           (std::filesystem::path(qorhost::settings::SystemAdminStore()).parent_path() / "policy.d")
               .string() +
           " (only apply reads it).";
  });
}

void DeclareImport(CLI::App& c, Arguments& a) {
  c.add_option("FILE", a.file, "A document as export writes it; - reads standard input")
      ->required();
  // Without this flag, one locked key whose value would change makes RunImport refuse the whole
  // document. With it, such keys are named on standard error and the others are saved.
  c.add_flag("--skip-locked", a.skipLocked,
             "Import the other keys when some are locked by the administrator");
}

void DeclareCheck(CLI::App& c, Arguments& a) {
  c.add_flag("--json", a.json, "As a JSON document");
  c.footer(
      "Runs the full check of the user's store and of every administrator store the session "
      "reads (the system store first): one line per store. Nothing is written, moved or rolled "
      "back. Exit status 0 when every store is sound or missing, 1 with one sentence per store "
      "that is damaged or cannot be checked.");
}

void DeclarePages(CLI::App& c, Arguments& a) {
  c.add_flag("--json", a.json, "As a JSON document");
  c.footer(
      "Loads every module in the module folders (QOR_MODULE_PATH, then the host's) and lists "
      "each settings page they declare whose settings schema is on the resource path. A "
      "module that does not load is named on standard error; the others are listed.");
}

void DeclareHelp(CLI::App& c, Arguments& a) {
  c.add_option("COMMAND", a.file, "The command to describe (default: the program)");
}

// The command has no options of its own, as the page comes from the global --page. The unused
// parameter stays because the function must match the type of Subcommand::declare.
void DeclareGui(CLI::App& c, Arguments& /*arguments*/) {
  c.footer(
      "The window has a tab for each settings page of the installed modules (Part first, the "
      "others by page name) and opens on the tab of --page NAME (default: Part). OK saves "
      "every page, Cancel drops the changes of every page, Reset resets the page in front. A "
      "module that does not load is named on standard error and in the window; the other "
      "pages work.\n"
      "Exit status: 0 after OK (saved, or nothing to save), 3 after Cancel, Escape or closing "
      "the window (nothing saved), 1 when a save failed and the window was then cancelled.");
}

void DeclareScreenshot(CLI::App& c, Arguments& a) {
  c.add_option("FILE", a.file, "The PNG file to write")->required();
  c.footer(
      "The window as gui opens it, on the tab of --page NAME (default: Part). With "
      "--non-manifold-warning the Part page shows that option too.");
}

int RunHelp(const Arguments& a) {
  // HelpText throws for an unknown command before anything is written. The check that follows
  // turns a failed write into exit code 1 where it would otherwise pass as success.
  std::cout << HelpText(a.file);
  CheckStandardOutput();
  return kExitOk;
}

const char* const kProgramDescription =
    "The options dialog of the settings pages of the installed modules (the Part page unless "
    "--page names another).";

// The end of the program's help, which the manual page is made from too:
// each block that starts with "Heading:" becomes a section of it.
std::string ProgramFooter() {
  return "Run 'qor-options COMMAND --help' (or 'qor-options help COMMAND') for a command's "
         "options and NAMEs.\n"
         "\n"
         "Files:\n"
         "  The user's store: --settings PATH, else $QOR_USER_SETTINGS, else\n"
         "  ${XDG_CONFIG_HOME:-$HOME/.config}/qor/settings.sqlite (made, with its folder, at the\n"
         "  first save).\n"
         "  The administrators' stores, which a user session only reads: first the system store,\n"
         "  fixed when the program was built,\n"
         "    " +
         qorhost::settings::SystemAdminStore() +
         "\n"
         "  then those of $QOR_ADMIN_SETTINGS and of each --admin-settings PATH. A lock in any of\n"
         "  them holds. --admin writes the one store named, else the system store;\n"
         "  qor-options --admin list names the one it writes.\n"
         "\n"
         "Environment:\n"
         "  QOR_USER_SETTINGS             The user's store.\n"
         "  QOR_ADMIN_SETTINGS            Administrator stores below the system store,\n"
         "                                ':'-separated.\n"
         "  QOR_ADMIN_MODE                1: an administrator session, as --admin (this\n"
         "                                program's; the host library ignores it).\n"
         "  QOR_MODULE_PATH               Directories searched for modules, ':'-separated, "
         "before\n"
         "                                qor/modules in the host library's folder.\n"
         "  QOR_RESOURCE_PATH             Directories of the texts and the settings schema,\n"
         "                                ':'-separated (default: the installed "
         "share/qor/resources).\n"
         "  QOR_PRT_NON_MANIFOLD_WARNING  1, true, yes or on: as --non-manifold-warning; 0, "
         "false,\n"
         "                                no, off or empty: not; anything else is an error.\n"
         "  XDG_CONFIG_HOME               Where the user's store is by default ($HOME/.config\n"
         "                                when unset).\n"
         "\n"
         "Exit status:\n"
         "  0  Success.\n"
         "  1  Something failed while running: a missing module, a store that cannot be read or\n"
         "     saved, a locked option, output that could not be written (standard output or\n"
         "     error, the trace), a document that cannot be read or is no regular file.\n"
         "  2  The command line asks for something invalid: an unknown command, option or NAME,\n"
         "     a malformed VALUE; or a document for import or apply does: not JSON, an unknown\n"
         "     member or key, any value the page never writes (1.5, 2, \"on\", true).\n"
         "  3  gui: the window was cancelled; nothing was saved.\n";
}

}  // namespace

// The table is built at the first call and then lives unchanged to the end of the program.
// Addresses of its rows therefore stay valid, which NamedCommand relies on when it returns one and
// DeclareCommands when it compares them.
const std::vector<Subcommand>& Subcommands() {
  // The lambdas capture nothing, which is what lets them convert to the plain function pointers of
  // Subcommand. All they need must come through Arguments, so a run function may be called only
  // after parsing has filled it.
  static const std::vector<Subcommand> commands{
      {"show", "Show the page as it looks now: groups, locks, check buttons", DeclareShow,
       [](const Arguments& a) { return RunShow(a.json); }, true},
      {"set",
       "Click the named check buttons as a user, then OK (--admin: set the administrator's "
       "values and locks)",
       DeclareSet,
       [](const Arguments& a) { return RunSet(a.names, a.cancel, LockChangeOf(a), a.quiet); },
       true},
      {"reset",
       "Reset the page to the administrator's values, show it, then OK; or drop the user's "
       "values of the named options",
       DeclareReset, [](const Arguments& a) { return RunReset(a.names, a.cancel); }, true},
      {"get", "What the page shows for one option: on or off", DeclareGet,
       [](const Arguments& a) { return RunGet(a.file, a.json); }, true},
      {"describe", "One option's value, where it comes from, its lock and what it is",
       DeclareDescribe, [](const Arguments& a) { return RunDescribe(a.file, a.json); }, true},
      {"list",
       "Every key of the page's repository with its value, where it comes from and its lock",
       DeclareList, [](const Arguments& a) { return RunList(a.json); }, true},
      {"export", "The user's values of the page's repository as JSON (--admin: a policy document)",
       DeclareExport, [](const Arguments& a) { return RunExport(a.file); }, true},
      {"import", "Apply the user's values of a JSON document, all or nothing, then save",
       DeclareImport, [](const Arguments& a) { return RunImport(a.file, a.skipLocked); }, false},
      {"apply", "--admin: make the administrator store hold exactly what a policy document says",
       DeclareApply, [](const Arguments& a) { return RunApply(a.file, a.dryRun, a.json); }, true},
      {"watch", "A line each time an option's value or lock changes, until interrupted",
       DeclareWatch, [](const Arguments& a) { return RunWatch(a.names, a.json); }, false},
      {"gui", "Open the options dialog in a window", DeclareGui,
       [](const Arguments& a) { return RunWindowed(nullptr, a.global.page); }, false},
      {"screenshot", "Render the options dialog offscreen to a PNG file; nothing is saved",
       DeclareScreenshot, [](const Arguments& a) { return RunWindowed(&a.file, a.global.page); },
       false},
      {"check", "Check every store the session reads, whole; changes nothing", DeclareCheck,
       [](const Arguments& a) { return RunCheck(a.json); }, false},
      {"pages",
       "The settings pages of the installed modules: page, repository, module, schema file",
       DeclarePages, [](const Arguments& a) { return RunPages(a.json); }, false},
      {"help", "What a command does and its options (help COMMAND is COMMAND --help)", DeclareHelp,
       RunHelp, false},
  };
  return commands;
}

// An empty PATH, FILE or DIRS would otherwise be taken as "not given".
const CLI::Validator kNotEmpty(
    [](std::string& value) {
      // For a CLI11 validator an empty result means accepted, and any other text is the error
      // shown. So --settings "" is refused here and cannot pass for a missing option, whose field
      // is also an empty string.
      return value.empty() ? std::string("needs a value, not an empty one") : std::string();
    },
    "", "not empty");

void DeclareGlobalOptions(CLI::App& app, Arguments& a) {
  app.name("qor-options");
  app.description(kProgramDescription);
  app.set_version_flag("--version", std::string("qor-options ") + QOR_OPTIONS_VERSION);
  // Exactly one command is required; none at all, or two, is a parse error.
  app.require_subcommand(1);
  GlobalOptions& g = a.global;
  app.add_option("--settings", g.settings, "The user's settings store (an SQLite file)")
      ->type_name("PATH")
      ->check(kNotEmpty);
  // A repeatable option would by default take every word that follows it. Limited to one value for
  // each occurrence, "--admin-settings a.sqlite list" leaves list to be read as the command, which
  // also agrees with CommandPosition skipping a single word.
  app.add_option("--admin-settings", g.adminSettings,
                 "An administrator store below the system one (repeatable); with --admin, the "
                 "store to write")
      ->type_name("PATH")
      ->allow_extra_args(false)
      ->check(kNotEmpty);
  app.add_flag("--admin", g.admin,
               "Administrator session: values and locks of the "
               "administrator store");
  app.add_flag("--non-manifold-warning", g.nonManifoldWarning,
               "Offer the non-manifold warning option (also QOR_PRT_NON_MANIFOLD_WARNING=1)");
  app.add_option("--trace", g.trace, "Append the host's trace to FILE, one JSON object a line")
      ->type_name("FILE")
      ->check(kNotEmpty);
  app.add_option("--module-path", g.modulePath, "Directories searched for modules, ':'-separated")
      ->type_name("DIRS")
      ->check(kNotEmpty);
  app.add_option("--page", g.page,
                 "The settings page whose options the command reads and writes (default: Part; "
                 "see qor-options pages)")
      ->type_name("NAME")
      ->check(kNotEmpty);
  // Passed as a function, not as its result, so the system store's path is looked up only when the
  // program's help is printed.
  app.footer(ProgramFooter);
}

// Walks the raw words before any parsing, so app must already hold the global options. For
// "qor-options --settings s.sqlite --admin list", word 1 takes a value and word 2 is skipped, word
// 3 is a flag, and 4 is returned. The scan starts after the program's name, which leaves 0 free to
// mean that there is no command.
int CommandPosition(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    // An empty word counts as the command's position. It matches no row, so NamedCommand gives
    // null for it.
    if (word.empty() || word.front() != '-') return i;
    // An option's value is the next word unless it is given with '='.
    if (word.find('=') != std::string_view::npos) continue;
    const CLI::Option* option = app.get_option_no_throw(std::string(word));
    // Flags expect no value, so the word after one is still examined. An option unknown to app is
    // stepped over alone in the same way, since nothing tells whether it takes a value.
    if (option != nullptr && option->get_items_expected_min() > 0) ++i;
  }
  return 0;
}

const Subcommand* NamedCommand(const CLI::App& app, int argc, const char* const* argv) {
  const int at = CommandPosition(app, argc, argv);
  if (at == 0) return nullptr;
  for (const Subcommand& c : Subcommands()) {
    // The whole name must match, case included. An abbreviation such as "desc" gives null, and
    // DeclareCommands then declares every command, so the parser can report the error against the
    // full set.
    if (std::strcmp(c.name, argv[at]) == 0) return &c;
  }
  return nullptr;
}

void DeclareCommands(CLI::App& app, Arguments& a, const Subcommand* only) {
  for (const Subcommand& command : Subcommands()) {
    // Rows are compared by address, so only must point into Subcommands() itself. A copy of a row
    // would match none, and no command would be declared.
    if (only != nullptr && only != &command) continue;
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    command.declare(*sub, a);
    // Lets a command pass options it does not know up to the program's parser, so global options
    // may also follow the command, as in "qor-options list --admin".
    sub->fallthrough();
  }
}

void DeclareProgram(CLI::App& app, Arguments& a) {
  DeclareGlobalOptions(app, a);
  DeclareCommands(app, a);
}

std::string HelpText(const std::string& command) {
  CLI::App app;
  // The options are bound to this object by reference, so it must live as long as app is parsed.
  // Being separate, it keeps the parse below from touching the arguments of the running command.
  Arguments ignored;
  DeclareProgram(app, ignored);
  if (command.empty()) return app.help();
  bool known = false;
  for (const Subcommand& c : Subcommands()) known = known || command == c.name;
  // Tested before the parse, so that a wrong name ends as a CommandError with the list of commands
  // and not as an exception of the parser. The empty name has already returned the program's help
  // above.
  if (!known) {
    std::string commands;
    for (const Subcommand& c : Subcommands()) {
      if (!commands.empty()) commands += ", ";
      commands += c.name;
    }
    throw CommandError(
        kExitUsage, "unknown command " + ShownArgument(command) + "; the commands are " + commands);
  }
  try {
    // As `COMMAND --help` would: the parser selects the command, then asks
    // for help, and the program's help is that command's.
    app.parse(command + " --help", false);
  } catch (const CLI::CallForHelp&) {
  }
  return app.help();
}

}  // namespace qoroptions
