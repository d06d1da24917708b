// SPDX-License-Identifier: Apache-2.0
// The settings stores on disk: SQLite files holding, for every repository,
// its keys and their integer values, and (in the administrator store) which
// keys are locked. A StoreConnection keeps one connection to a store for
// the reads and saves of one layer of one repository, its statements
// prepared once; the functions below open their own and close it before
// they return. No file stays locked between calls.
//
// Schema (PRAGMA user_version 1):
//   setting(repository, name, value)   value: a 32-bit integer
//   setting_lock(repository, name)     read from the administrator store only
// Names and values always travel as bound parameters. A file holding any
// other schema object (a trigger, a view, another table) is not a settings
// store; connections run with triggers and views off in any case. The
// format, the checks and the recovery: docs/settings-store.md.
//
// Thread rule: the functions share nothing; call them from any thread. A
// StoreConnection is used by one thread at a time.
#pragma once

#include "QORResult.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorhost::settings::detail {

enum class StoreStatus {
  Ok,       // done
  Missing,  // (load) there is no file: the store is empty
  Corrupt,  // SQLite reports the file corrupt or not a database
  Failed,   // any other fault; result and cause say which
};

// Which file a path led to when it was read: a file renamed over the path
// or moved away has another identity.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct LoadOutcome {
  StoreStatus status = StoreStatus::Ok;
  FileId file;  // Ok, Corrupt: the very file that was read
  QORResult result = QOR_S_OK;
  std::string cause;  // Corrupt, Failed: one phrase, no file name
  std::vector<std::pair<std::string, int>> values;
  std::vector<std::string> locks;
  int ignored = 0;  // rows that are not valid settings (bad key, non-integer value)
};

// Reads what the store at path holds for repository. writable lets SQLite
// roll back what an interrupted save left behind; a read-only opening cannot.
// Damage SQLite would not report on reading is Corrupt too: rows of the
// repository out of key order, and, when the file has a free list or is not
// exactly its pages, anything SQLite's integrity check finds (unless the
// file is byte for byte one the record beside it says a check passed on;
// CheckRecord.h). A save checks the whole file before it writes. A database
// that is not a settings store is Failed.
LoadOutcome LoadStore(const std::string& path, std::string_view repository, bool writable,
                      bool withLocks, int busyMilliseconds);

struct StoreChange {
  std::string_view key;
  std::optional<int> value;  // none: the row is deleted
  bool locked = false;       // written only when the save is withLocks
};

struct SaveOutcome {
  StoreStatus status = StoreStatus::Ok;  // Ok, Corrupt or Failed
  QORResult result = QOR_S_OK;
  std::string cause;
  FileId file;  // Corrupt: the very file found corrupt
};

// The hashes of a file's chunks (64 KiB each, the last one shorter) of
// which the record of a store's checked state holds a hash; a save that
// hashed the file before it wrote hashes again only what its commit wrote.
struct FileHashes {
  std::int64_t size = -1;  // none yet
  std::vector<std::array<unsigned char, 16>> chunks;
};

// Modes of a store's new file and of the folders made for it.
struct StoreModes {
  mode_t file;
  mode_t folder;
};

// One store of one repository, read and then saved through one connection:
// the connection a read opens is kept for the save that follows (its
// statements prepared once, SQLite's parse of the schema kept), opened again
// when the file at path is another one (moved aside, replaced) or the
// process is another (after a fork), and closed once a save is done. Between
// calls it holds no lock and no page of the file in memory, so every call
// reads what the file holds then.
class StoreConnection {
 public:
  // withLocks: the store's locks are read and written too (the
  // administrator's store).
  StoreConnection(std::string path, std::string repository, bool withLocks, int busyMilliseconds);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // Reads the repository's rows as LoadStore does.
  LoadOutcome Load(bool writable);
  // Reads what the store holds of keys (valid keys) and nothing else: each
  // one's value and, withLocks, its lock, looked up by key in one read
  // transaction, with the checks of Load that do not walk every row (the
  // pages, the schema, rows that are not valid settings). The order of the
  // repository's rows is not checked: a read of a few keys does not walk
  // them (a whole Load does, and a save checks the whole file before it
  // writes). The outcome's values and locks hold the keys found, in the
  // order of keys.
  LoadOutcome LoadKeys(bool writable, const std::vector<std::string>& keys);
  // Reads the repository's rows as Load does, but for the check of the
  // pages: what a file found damaged still gives, to be copied into a new
  // file. (The pages are checked for what a write into the file could
  // damage; the rows are still read in key order, and a fault while they
  // are read still fails the whole read.)
  LoadOutcome Salvage(bool writable);
  // Saves as SaveStore does, and closes the connection. The whole file is
  // checked before the first save, and before each later one that finds
  // another commit made since this connection's last; but not when the
  // record beside the store (CheckRecord.h) matches the file's size, change
  // counter and hash. After the commit, when no other connection has
  // committed since, the save notes the counter it left and, for a file
  // large enough, writes the record of the file as it left it (hashing
  // again only what it wrote, when it hashed the file before).
  SaveOutcome Save(const std::vector<StoreChange>& changes, bool replaceAll, StoreModes modes);
  // Closes the connection (the next call opens it again).
  void Close() noexcept;

  const std::string& Path() const noexcept { return m_path; }

 private:
  struct Open;
  Open& Connect(const FileId& file, bool writable, bool create);
  // keys null: every row of the repository; else those keys.
  LoadOutcome LoadFile(bool writable, const std::vector<std::string>* keys, bool checkPages);
  LoadOutcome LoadOnce(bool writable, const std::vector<std::string>* keys, bool checkPages);

  std::string m_path;
  std::string m_repository;
  bool m_withLocks;
  int m_busyMilliseconds;
  std::unique_ptr<Open> m_open;
  // The file as this connection's last save left it (checked whole, or
  // matching its record, then written), told by its change counter.
  struct Checked {
    pid_t pid;
    FileId file;
    std::uint32_t counter;
    FileHashes hashes;  // of the file then, for the next save's record
  };
  std::optional<Checked> m_checked;
};

// Applies changes to repository's rows in one transaction, creating the file
// (with modes.file, and its missing folders with modes.folder) when there is
// none. replaceAll first deletes every row of repository, so the store holds
// exactly changes.
SaveOutcome SaveStore(const std::string& path, std::string_view repository,
                      const std::vector<StoreChange>& changes, bool replaceAll, bool withLocks,
                      int busyMilliseconds, StoreModes modes);

// An administrator store's save: applies changes to repository's rows as
// SaveStore does, but never writes the store's file in place. Under the lock
// of the store's folder, the store is read whole, the new store is written
// beside it, synced, given the old file's owner and mode (a new one gets
// modes.file) and renamed over it; so whoever reads the store sees the old
// or the new file, whole, and never finds a journal to roll back. A save
// killed halfway leaves the old file as it was; the next save removes what
// it left beside it.
SaveOutcome ReplaceStore(const std::string& path, std::string_view repository,
                         const std::vector<StoreChange>& changes, bool replaceAll,
                         int busyMilliseconds, StoreModes modes);

enum class MoveStatus {
  Moved,   // backup holds the corrupt file now
  Gone,    // path no longer is the file found corrupt (another process moved
           // it aside, or replaced it): read the store again
  Failed,  // cause says why; nothing was moved
};

struct MoveOutcome {
  MoveStatus status = MoveStatus::Failed;
  std::string backup;
  std::string cause;
};

// Moves the corrupt store found at path aside to "<path>.corrupt-N", N the
// first number for which that name and its "-journal", "-wal" and "-shm"
// names are all free; its journal goes along as "<backup>-journal". Done
// under the lock of the store's folder, and only when path still is the
// file found (same device and inode), so of processes that found the same
// corrupt file one moves it and the others see Gone. The record of the
// file's checked state beside it is removed.
MoveOutcome MoveAside(const std::string& path, const FileId& found);

}  // namespace qorhost::settings::detail
