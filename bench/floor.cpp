// SPDX-License-Identifier: Apache-2.0
// The floor of the whole-program figures: what any program of qor-options'
// make (C++, SQLite, the host library) pays for a command's store work, and
// nothing more. It is linked against the host library, which is loaded and
// relocated at start as qor-options' is, but never called; it talks to the
// store through SQLite alone, with SQLite's defaults (rollback journal, its
// default syncs).
//
//   qor_bench_floor read STORE REPOSITORY
//       prints every row of the repository as "name=value", read as
//       qor-options reads it: one range of the primary key, in one read
//       transaction, read-only;
//   qor_bench_floor set STORE REPOSITORY NAME VALUE
//       writes one row in one immediate transaction, as a save of one
//       changed key does.
//
// Exit status: 0 done, 1 SQLite failed, 2 misuse.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A symbol of the host library, taken by address only: it keeps the library
// among the program's needed libraries (so the dynamic loader maps and
// relocates it) without a call into it.
#include "qorhost/Host.h"

namespace {

// The host library's address in a variable the compiler must keep.
void (*volatile g_hostLibrary)() = &qorhost::Shutdown;

int Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "qor_bench_floor: %s: %s\n", what,
               db != nullptr ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_close(db);
  return 1;
}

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

int Set(const char* path, const char* repository, const char* name, int value) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return Fail(db, "open");
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* upsert = nullptr;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "INSERT INTO setting(repository, name, value) VALUES (?1, ?2, ?3)"
                         " ON CONFLICT(repository, name) DO UPDATE SET value = excluded.value",
                         -1, &upsert, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(upsert, 1, repository, -1, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_text(upsert, 2, name, -1, SQLITE_STATIC) != SQLITE_OK ||
      sqlite3_bind_int(upsert, 3, value) != SQLITE_OK || sqlite3_step(upsert) != SQLITE_DONE) {
    sqlite3_finalize(upsert);
    return Fail(db, "write");
  }
  sqlite3_finalize(upsert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(db, "write");
  }
  sqlite3_close(db);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "read") == 0) return Read(argv[2], argv[3]);
  if (argc == 6 && std::strcmp(argv[1], "set") == 0) {
    char* end = nullptr;
    const long value = std::strtol(argv[5], &end, 10);
    if (*argv[5] != '\0' && *end == '\0') return Set(argv[2], argv[3], argv[4], int(value));
  }
  std::fprintf(stderr,
               "usage: qor_bench_floor read STORE REPOSITORY\n"
               "       qor_bench_floor set STORE REPOSITORY NAME VALUE\n");
  return 2;
}
