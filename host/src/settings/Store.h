// The settings stores on disk: SQLite files holding, for every repository,
// its keys and their integer values, and (in the administrator store) which
// keys are locked. Each call opens its own connection and closes it before
// it returns, so no file stays open or locked between calls.
//
// Schema (PRAGMA user_version 1):
//   setting(repository, name, value)   value: a 32-bit integer
//   setting_lock(repository, name)     read from the administrator store only
// Names and values always travel as bound parameters. A file holding any
// other schema object (a trigger, a view, another table) is not a settings
// store; connections run with triggers and views off in any case.
//
// Thread rule: the functions share nothing; call them from any thread.
#pragma once

#include "QORResult.h"

#include <sys/types.h>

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
  std::vector<std::pair<std::string, int>> values;
  std::vector<std::string> locks;
  int ignored = 0;  // rows that are not valid settings (bad key, non-integer value)
};

// Reads what the store at path holds for repository. writable lets SQLite
// roll back what an interrupted save left behind; a read-only opening cannot.
// Every page is checked first: damage SQLite would not report on reading is
// Corrupt too. A database that is not a settings store is Failed.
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
};

// Applies changes to repository's rows in one transaction, creating the file
// (and its missing folders with folderMode) when there is none. replaceAll
// first deletes every row of repository, so the store holds exactly changes.
SaveOutcome SaveStore(const std::string& path, std::string_view repository,
                      const std::vector<StoreChange>& changes, bool replaceAll, bool withLocks,
                      int busyMilliseconds, mode_t folderMode);

// Moves a corrupt store aside to "<path>.corrupt-N", the first N not taken,
// never replacing a file; its journal goes along as "<backup>-journal".
// Returns the backup's path, or "" with *cause set.
std::string MoveAside(const std::string& path, std::string* cause);

}  // namespace qorhost::settings::detail
