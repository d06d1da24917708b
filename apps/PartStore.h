// SPDX-License-Identifier: Apache-2.0
// PartStore: the options dialog's direct view of the "Part" repository, for
// the commands that do not go through the page (get, list, export, import and
// the administrator's commands), and its checks that the stores work.
//
// It reads each key's layers apart (the user's value, the administrator's
// value and lock), which the page cannot show, and writes values and locks
// through the repository, so the store enforces its locks here as it does
// for the page. It holds one reference to the process-wide "Part" repository
// and gives it back when destroyed. Thread rule: one thread.
#pragma once

#include "PartOptions.h"
#include "qorhost/Settings.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QORSysSettingRepository;

namespace qoroptions {

// A store could not be read or written; what() is one sentence naming the
// file and the cause.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PartStore {
 public:
  // Opens "Part". Throws StoreError when the user's store (in an
  // administrator session, the administrator's) could not be read: the
  // repository then only keeps values in memory, and what it shows is not
  // what the store holds. An administrator store a user session cannot
  // read is no error here: it locks every option (see CheckChangesAllowed).
  PartStore();
  // The same over the repository of another page than the one selected.
  explicit PartStore(std::string repository);
  ~PartStore();
  PartStore(const PartStore&) = delete;
  PartStore& operator=(const PartStore&) = delete;

  qorhost::settings::KeyState State(const PartOption& option) const;
  // The repository's name.
  const std::string& Repository() const noexcept { return m_repository; }

  // The user's store, and the administrator store an administrator session
  // writes ("" when none).
  std::string UserStorePath() const;
  std::string AdminStorePath() const;

  // User session: throws StoreError naming the store and the cause when an
  // administrator store exists but cannot be read; it may hold locks, so
  // every option is locked until it can be read.
  void CheckChangesAllowed() const;
  // User session: the first administrator store that exists but could not
  // be read (path and cause), if any.
  std::optional<qorhost::settings::AdminStoreState> UnreadableAdminStore() const;

  // User session: stores value under the option's key in the working values.
  // Throws StoreError when the store refuses it (a locked key).
  void WriteUserValue(const PartOption& option, int value);
  // Drops the session's own value of the key (the user's; in an
  // administrator session the administrator's), in the working values.
  void ResetValue(const PartOption& option);
  // The session's own value of the option's key in the working values
  // (the user's; in an administrator session that of the store it
  // writes), none when it has none.
  std::optional<int> OwnValue(const PartOption& option) const;
  // Sets the session's own value of the key (none: drops it), as a click
  // and a Reset of the page do. Throws StoreError when the store refuses it.
  void WriteOwnValue(const PartOption& option, std::optional<int> value);
  // Administrator session: the administrator's value and lock of the key.
  // Each throws StoreError when a store above the one the session writes
  // locks the key.
  void WriteAdminValue(const PartOption& option, int value);
  void SetAdminLock(const PartOption& option, bool locked);
  // Administrator session: every key of "Part" the store it writes holds a
  // value or a lock of (options or not), with that store's value and lock.
  std::vector<qorhost::settings::KeyState> AdminKeys() const;
  // Administrator session: the key's value (none: no value) and lock, in
  // the working values.
  void SetAdministrator(const std::string& key, std::optional<int> value, bool locked);
  // Administrator session: edit is given what the administrator store holds
  // of "Part" inside the store's write lock, and the store is left holding
  // what edit leaves in rows (untouched when that is what it held); see
  // qorhost::settings::EditAdminStore. Throws StoreError when edit changes a
  // key that a store above locks, or the store was not written: nothing was
  // saved then.
  void EditAdminStore(const std::function<void(qorhost::settings::AdminRows& rows)>& edit);
  // Throws StoreError saying why when a save cannot write the administrator
  // store.
  static void CheckAdminWritable();

  // Reads the stores again after another process changed them: the keys of
  // keep keep the session's unsaved change, every other key takes what the
  // stores hold. Returns the keys of keep whose change was dropped because
  // the administrator has locked them meanwhile.
  std::vector<std::string> ReloadStores(const std::vector<std::string>& keep);

  // Sets the checkpoint; Rollback returns the working values to it.
  void Checkpoint();
  void Rollback();
  // Saves what changed. Throws StoreError when the store was not written.
  void Save();
  // Throws StoreError when the layer this session writes holds changes that
  // are not in its store: a save made by someone else (the editor's commit,
  // which reports nothing) has failed.
  void CheckSaved() const;

 private:
  [[noreturn]] void FailSave() const;
  // Says which store above the session's locks key.
  [[noreturn]] void FailLockedAbove(const std::string& key) const;

  std::string m_repository;
  QORSysSettingRepository* m_pRepository = nullptr;
};

}  // namespace qoroptions
