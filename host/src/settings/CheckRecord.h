// SPDX-License-Identifier: Apache-2.0
// The record of a store's file that passed SQLite's integrity check: a small
// file beside the store, ".<store name>.checked", holding the size, the
// header's change counter and a 128-bit hash of the whole file as a save left
// it. The check's verdict is a function of the file's bytes, so a file that
// is still byte for byte the recorded one needs no second check; the size and
// counter only spare the hash when they differ already.
//
// A record is a hint, never a promise: one that is missing, unreadable, not
// this process's user's, writable by others, or not exactly in its format
// reads as none, and the whole file is checked as if there were no record.
// It is written in place without a sync: a record lost, cut short or left
// stale by a crash costs one check, since it then matches no file.
//
// Thread rule: the functions share nothing; call them from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorhost::settings::detail {

struct CheckedState {
  std::int64_t size = 0;       // bytes
  std::uint32_t counter = 0;   // the change counter of the file's header
  std::uint64_t hashHigh = 0;  // the whole file's 128-bit hash
  std::uint64_t hashLow = 0;
  friend bool operator==(const CheckedState&, const CheckedState&) = default;
};

// The record's path for the store at storePath: ".<name>.checked" in the
// store's folder.
std::string CheckRecordPath(const std::string& storePath);

// The record beside the store, or none (see above for what reads as none).
// Never follows a symbolic link at the record's name.
std::optional<CheckedState> ReadCheckRecord(const std::string& storePath);

// Writes the record for state over the record's old file, which stays this
// user's alone (mode 0600); whatever else is at the name (a symbolic link, a
// hard link, a file of another's or writable by others) is removed first,
// never written through. A reader that comes upon the record half written
// finds it malformed or matching no file, as after a crash: it checks the
// file. (Of writers there is one at a time: each writes while it holds the
// store's shared lock, after its own commit, and only when that commit is
// still the last.) False when it could not.
bool WriteCheckRecord(const std::string& storePath, const CheckedState& state);

// Removes the record beside the store, if any.
void RemoveCheckRecord(const std::string& storePath);

}  // namespace qorhost::settings::detail
