// SPDX-License-Identifier: Apache-2.0
// The floor programs' store work: one repository's rows read, or one row
// written, through SQLite alone with its defaults (rollback journal, its
// default syncs), as qor-options reads and saves. qor_bench_floor and
// qor_bench_libraries both do exactly this, so the difference between them
// is only what comes before it.
#pragma once

#include <sqlite3.h>

#include <cstdio>

namespace floorwork {

// Each says what failed on standard error, after the program's name.
inline int Fail(const char* program, sqlite3* db, const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", program, what,
               db != nullptr ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_close(db);
  return 1;
}

// Prints every row of the repository as "name=value", in one read
// transaction, read-only, as one range of the primary key.
inline int Read(const char* program, const char* path, const char* repository) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return Fail(program, db, "open");
  }
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT name, value FROM setting WHERE repository = ?1 ORDER BY name",
                         -1, &rows, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(rows, 1, repository, -1, SQLITE_STATIC) != SQLITE_OK) {
    return Fail(program, db, "read");
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
    std::printf("%s=%d\n", reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)),
                sqlite3_column_int(rows, 1));
  }
  sqlite3_finalize(rows);
  if (rc != SQLITE_DONE || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(program, db, "read");
  }
  sqlite3_close(db);
  return 0;
}

// Writes one row in one immediate transaction, as a save of one changed
// key does.
inline int Set(const char* program, const char* path, const char* repository, const char* name,
               int value) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return Fail(program, db, "open");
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
    return Fail(program, db, "write");
  }
  sqlite3_finalize(upsert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail(program, db, "write");
  }
  sqlite3_close(db);
  return 0;
}

}  // namespace floorwork
