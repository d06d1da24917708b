// SPDX-License-Identifier: Apache-2.0
// A VFS over SQLite's default one that notes where each connection writes
// its main database file: a save that hashed the file before it wrote then
// hashes again only the parts its commit changed. Every call goes on to the
// default VFS unchanged (its locks, its syncs, its file handles).
//
// Thread rule: WriteLogVfs may be called from any thread; the log of a file
// belongs to the connection that opened it, used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qorhost::settings::detail {

// The name of the VFS to open stores with (registered on the first call);
// nullptr, SQLite's default, when it cannot be registered.
const char* WriteLogVfs();

struct WrittenParts {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // offset, length
  bool truncated = false;                                     // the size was set
};

// Starts a new log for a main database file opened through WriteLogVfs.
// False for any other file (nothing is logged then).
bool StartWriteLog(sqlite3_file* file);

// What was written to the file since StartWriteLog, and stops logging.
// False when the file was not logged.
bool TakeWriteLog(sqlite3_file* file, WrittenParts* out);

}  // namespace qorhost::settings::detail
