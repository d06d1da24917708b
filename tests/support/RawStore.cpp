// SPDX-License-Identifier: Apache-2.0
#include "qortest/RawStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qortest {

RawStore::RawStore(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
  }
}

// SQLite can hand out a handle even when opening failed, and it is released here too; closing a
// null handle does nothing.
RawStore::~RawStore() { sqlite3_close_v2(m_db); }

int RawStore::Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

std::map<std::string, int> RawStore::Values(const char* repository) {
  std::map<std::string, int> out;
  sqlite3_stmt* stmt = nullptr;
  // A store without a setting table fails here, which is reported and gives an empty map.
  if (sqlite3_prepare_v2(m_db, "SELECT name, value FROM setting WHERE repository = ?1", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(m_db);
    return out;
  }
  // Parameters count from 1, result columns from 0. SQLITE_STATIC makes SQLite keep the pointer,
  // so repository must stay valid until the statement is finalized.
  sqlite3_bind_text(stmt, 1, repository, -1, SQLITE_STATIC);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // SQLite owns the column's text and may drop it at the next step; the map's key is a copy.
    out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = sqlite3_column_int(stmt, 1);
  }
  sqlite3_finalize(stmt);
  return out;
}

void RawStore::Set(const char* repository, const char* key, int value) {
  sqlite3_stmt* stmt = nullptr;
  // ASSERT_EQ leaves Set on failure, before anything is bound to a statement that was not made.
  ASSERT_EQ(sqlite3_prepare_v2(m_db,
                               "INSERT OR REPLACE INTO setting(repository, name, value)"
                               " VALUES (?1, ?2, ?3)",
                               -1, &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(m_db);
  sqlite3_bind_text(stmt, 1, repository, -1, SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, key, -1, SQLITE_STATIC);
  sqlite3_bind_int(stmt, 3, value);
  // EXPECT_EQ, unlike ASSERT_EQ, carries on after a failure, so the statement is still finalized.
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(m_db);
  sqlite3_finalize(stmt);
}

}  // namespace qortest
