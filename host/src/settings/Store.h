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
// format, the locks and the recovery: docs/settings-store.md.
//
// Every wait for another process's lock ends after the busy timeout given,
// with QOR_E_BUSY and a cause that says so.
//
// Thread rule: the functions share nothing; call them from any thread. A
// StoreConnection is used by one thread at a time.
#pragma once

#include "Folder.h"
#include "QORResult.h"
#include "qorhost/Settings.h"

#include <sys/types.h>

#include <functional>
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

struct LoadOutcome {
  StoreStatus status = StoreStatus::Ok;
  QORResult result = QOR_S_OK;
  std::string cause;  // Corrupt, Failed: one phrase, no file name
  // Ok: the repository's rows. Corrupt: those read before SQLite found the
  // damage (each checked as on a sound file).
  std::vector<std::pair<std::string, int>> values;
  std::vector<std::string> locks;
  int ignored = 0;  // rows that are not valid settings (bad key, non-integer value)
};

struct StoreChange {
  std::string_view key;
  std::optional<int> value;  // none: the row is deleted
  bool locked = false;       // written only when the save is withLocks
};

struct SaveOutcome {
  StoreStatus status = StoreStatus::Ok;  // Ok, Corrupt or Failed
  QORResult result = QOR_S_OK;
  std::string cause;
};

// Modes of a store's new file and of the folders made for it.
struct StoreModes {
  mode_t file;
  mode_t folder;
};

enum class MoveStatus {
  Moved,   // backup holds the corrupt file now
  Gone,    // the store's name no longer is the file found corrupt (another
           // process moved it aside, or replaced it): read the store again
  Failed,  // cause says why; nothing was moved
};

struct MoveOutcome {
  MoveStatus status = MoveStatus::Failed;
  std::string backup;
  std::string cause;
};

// One store of one repository, read and then saved through one connection:
// the connection a read opens is kept for the save that follows (its
// statements prepared once, SQLite's parse of the schema kept), opened again
// when the file at the store's name is another one (moved aside, replaced)
// or the process is another (after a fork), and closed once a save is done.
// Between calls it holds no lock and no page of the file in memory, so
// every call reads what the file holds then.
class StoreConnection {
 public:
  // withLocks: the store's locks are read and written too (the
  // administrator's store).
  StoreConnection(std::string path, std::string repository, bool withLocks, int busyMilliseconds);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // Reads the repository's rows, one range of the table, in one read
  // transaction. writable lets SQLite roll back what an interrupted save
  // left behind; a read-only opening cannot. Rows of other repositories are
  // never read. A database that is not a settings store is Failed.
  LoadOutcome Load(bool writable);
  // Applies changes to the repository's rows in place, in one transaction,
  // creating the file (with modes.file, and its missing folders with
  // modes.folder) when there is none. replaceAll first deletes every row of
  // the repository, so the store holds exactly changes. Closes the
  // connection, but after Corrupt (MoveAside needs it).
  SaveOutcome Save(const std::vector<StoreChange>& changes, bool replaceAll, StoreModes modes);
  // Moves the file this connection found corrupt aside to "<name>.corrupt-N",
  // N the first number for which that name and its "-journal", "-wal" and
  // "-shm" names are all free, its journal along; holding SQLite's exclusive
  // lock on it for the move alone, and only while the store's name still is
  // that file. Closes the connection.
  MoveOutcome MoveAside();
  // Closes the connection (the next call opens it again).
  void Close() noexcept;

  const std::string& Path() const noexcept { return m_path; }

 private:
  struct Open;
  // The open connection; null when there is no file (and create is false).
  Open* Connect(bool writable, const StoreModes* create);

  std::string m_path;
  std::string m_repository;
  bool m_withLocks;
  int m_busyMilliseconds;
  std::unique_ptr<Open> m_open;
};

// A StoreConnection's Save, through a connection of its own.
SaveOutcome SaveStore(const std::string& path, std::string_view repository,
                      const std::vector<StoreChange>& changes, bool replaceAll, bool withLocks,
                      int busyMilliseconds, StoreModes modes);

// An administrator store's save: applies changes to repository's rows as
// SaveStore does, but never writes the store's file in place. The store is
// read whole, the new store is written beside it, synced, given the old
// file's owner and mode (a new one gets modes.file) and renamed over it;
// so whoever reads the store sees the old or the new file, whole, and never
// finds a journal to roll back. Two saves of administrators are one after
// the other through a lock on the old file that only who may write it can
// take. A corrupt store is moved aside first (see MoveAside), and the new
// store holds the changes alone. A save killed halfway leaves the old file
// as it was; the next save removes what it left beside it.
SaveOutcome ReplaceStore(const std::string& path, std::string_view repository,
                         const std::vector<StoreChange>& changes, bool replaceAll,
                         int busyMilliseconds, StoreModes modes, MoveOutcome* moved);

// An edit of what an administrator store holds of one repository, run inside
// its replacement lock: rows is what the file holds then (empty after a
// corrupt file was moved aside: movedAside), and the edit leaves in it what
// the store is to hold. False: nothing is to be written (the file is left as
// it is).
using RowEdit = std::function<bool(AdminRows& rows, bool movedAside)>;

// ReplaceStore's save with the changes computed by edit from what the file
// holds under the lock. *written (if given) says whether a new file was put
// in place.
SaveOutcome EditStore(const std::string& path, std::string_view repository, const RowEdit& edit,
                      int busyMilliseconds, StoreModes modes, MoveOutcome* moved,
                      bool* written = nullptr);

// The full check of one store, on demand: SQLite's integrity check over the
// whole file and the schema check, read-only; it changes nothing.
struct CheckOutcome {
  StoreStatus status = StoreStatus::Ok;  // Ok, Missing, Corrupt (damage found) or Failed
  std::string cause;                     // Corrupt: the damage, Failed: why it was not checked
};
CheckOutcome CheckStore(const std::string& path, int busyMilliseconds);

}  // namespace qorhost::settings::detail
