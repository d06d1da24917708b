// SPDX-License-Identifier: Apache-2.0
// The floor program's read or update after what every qor-options command
// does before its own work: its command line parsed by CLI11 (the
// program's global options and the one command named) and the repository's
// settings schema read through the host (nlohmann::json). It does nothing
// else, so its cost over the floor is what these two libraries cost a
// command, and a command's cost over it is qor-options' own.
//
//   qor_bench_libraries [GLOBAL OPTIONS] read STORE REPOSITORY
//   qor_bench_libraries [GLOBAL OPTIONS] set STORE REPOSITORY NAME VALUE
//       finds and reads REPOSITORY's settings schema, then reads or writes
//       as the floor program does. As in qor-options, only the command
//       named is declared.
//
// Exit status: 0 done, 1 the schema or SQLite failed, 2 misuse.
#include <cstdio>
#include <string>
#include <vector>

#include "FloorWork.h"
#include "qorhost/SettingsSchema.h"

// GCC 12 at -O2 reports a "potential null pointer dereference" inside the
// standard strings that CLI11's parser inlines here, as in qor-options.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

namespace {

constexpr const char* kProgram = "qor_bench_libraries";

// The first word that is not an option: the command, as qor-options finds it.
std::string CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (!word.empty() && word.front() != '-') return word;
    if (word.find('=') == std::string::npos && word != "--admin" &&
        word != "--non-manifold-warning" && word != "--version" && word != "--help" &&
        word != "-h") {
      ++i;  // the option's value
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // qor-options' global options, with their checks, and only the command
  // named, with its operands and a flag, as qor-options declares only the
  // command it runs.
  CLI::App app("The floor's read after qor-options' command-line and schema set-up");
  app.require_subcommand(1);
  std::string settings, trace, modulePath, page;
  std::vector<std::string> adminSettings;
  bool admin = false;
  bool nonManifoldWarning = false;
  const CLI::Validator notEmpty(
      [](const std::string& value) { return value.empty() ? "is empty" : std::string(); },
      "NOT EMPTY");
  app.set_version_flag("--version", "0");
  app.add_option("--settings", settings, "The user's store")->type_name("FILE")->check(notEmpty);
  app.add_option("--admin-settings", adminSettings, "An administrator store")
      ->type_name("FILE")
      ->check(notEmpty);
  app.add_flag("--admin", admin, "Administrator session");
  app.add_flag("--non-manifold-warning", nonManifoldWarning, "The non-manifold warning option");
  app.add_option("--trace", trace, "The trace")->type_name("FILE")->check(notEmpty);
  app.add_option("--module-path", modulePath, "Module folders")->type_name("DIRS")->check(notEmpty);
  app.add_option("--page", page, "The page")->type_name("NAME")->check(notEmpty);
  const std::string command = CommandWord(argc, argv);
  std::string store, repository, name;
  int value = 0;
  bool json = false;
  if (command == "read" || command == "set") {
    CLI::App* c = app.add_subcommand(command, "Read a repository's rows, or write one");
    c->add_option("STORE", store, "The store")->required();
    c->add_option("REPOSITORY", repository, "The repository")->required();
    if (command == "set") {
      c->add_option("NAME", name, "The key")->required();
      c->add_option("VALUE", value, "Its value")->required();
    }
    c->add_flag("--json", json, "Unused");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  const qorhost::settings::SchemaLookup schema = qorhost::settings::FindSchema(repository);
  if (schema.schema == nullptr) {
    std::fprintf(stderr, "%s: %s\n", kProgram, schema.error.c_str());
    return 1;
  }
  return command == "set"
             ? floorwork::Set(kProgram, store.c_str(), repository.c_str(), name.c_str(), value)
             : floorwork::Read(kProgram, store.c_str(), repository.c_str());
}
