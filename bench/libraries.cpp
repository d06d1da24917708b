// SPDX-License-Identifier: Apache-2.0
// The floor program's read with what every qor-options command does before
// its own work: its command line parsed by CLI11 (the program's global
// options and one command, declared as qor-options declares them) and the
// repository's settings schema read through the host (nlohmann::json). It
// does nothing else, so its cost over the floor is what these two libraries
// cost a command, and qor-options' cost over it is the program's own.
//
//   qor_bench_libraries [GLOBAL OPTIONS] read STORE REPOSITORY
//       finds and reads REPOSITORY's settings schema, then prints every row
//       of the repository as the floor program does.
//
// Exit status: 0 done, 1 the schema or SQLite failed, 2 misuse.
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qorhost/SettingsSchema.h"

// GCC 12 at -O2 reports a "potential null pointer dereference" inside the
// standard strings that CLI11's parser inlines here, as in qor-options.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>

namespace {

int Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "qor_bench_libraries: %s: %s\n", what,
               db != nullptr ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_close(db);
  return 1;
}

// The floor program's read, line for line.
int Read(const char* path, const char* repository) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return Fail(db, "open");
  }
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT name, value FROM setting WHERE repository = ?1 ORDER BY name",
                         -1, &rows, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(rows, 1, repository, -1, SQLITE_STATIC) != SQLITE_OK) {
    return Fail(db, "read");
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
    std::printf("%s=%d\n", reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)),
                sqlite3_column_int(rows, 1));
  }
  sqlite3_finalize(rows);
  if (rc != SQLITE_DONE || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(db, "read");
  }
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // qor-options' global options, with its checks, and one command with two
  // operands and a flag, as `get NAME [--json]` has one operand and a flag.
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
  CLI::App* read = app.add_subcommand("read", "Read a repository's rows");
  std::string store, repository;
  bool json = false;
  read->add_option("STORE", store, "The store")->required();
  read->add_option("REPOSITORY", repository, "The repository")->required();
  read->add_flag("--json", json, "Unused");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  const qorhost::settings::SchemaLookup schema = qorhost::settings::FindSchema(repository);
  if (schema.schema == nullptr) {
    std::fprintf(stderr, "qor_bench_libraries: %s\n", schema.error.c_str());
    return 1;
  }
  return Read(store.c_str(), repository.c_str());
}
