// SPDX-License-Identifier: Apache-2.0
// A settings store as SQLite sees it, bypassing the repository: what a test
// reads back from a store file, or puts into it behind the host's back.
// Failures are GoogleTest failures of the calling test.
//
// Thread rule: one thread per RawStore.
#pragma once

#include <map>
#include <string>

struct sqlite3;

namespace qortest {

class RawStore {
 public:
  // Opens (creating when missing) the SQLite file at path, read-write.
  explicit RawStore(const std::string& path);
  ~RawStore();
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;

  // Runs sql; SQLite's result code.
  int Exec(const char* sql);
  // The values the store holds for repository, by key.
  std::map<std::string, int> Values(const char* repository);
  // Stores value under repository and key, replacing what was there.
  void Set(const char* repository, const char* key, int value);

 private:
  sqlite3* m_db = nullptr;
};

}  // namespace qortest
