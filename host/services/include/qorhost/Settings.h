// SPDX-License-Identifier: Apache-2.0
// The host's side of the settings repository: where the stores live, what a
// repository holds layer by layer, and the administrator's commands. Used by
// the options program (get, list, --admin set ... --lock) and by tests; a
// module sees only QORSysSettingRepository. The stores' format, the layers,
// saves and recovery are described in docs/settings-store.md.
//
// Store paths are decided when the first repository of the process is opened:
// explicit paths given with SetStorePaths win, else the environment
// (QOR_USER_SETTINGS, XDG_CONFIG_HOME, HOME, QOR_ADMIN_SETTINGS) is read then.
// Relative paths are made absolute against the working directory at that
// moment. DropAllRepositories destroys every repository and forgets the
// decided paths, so the next opening decides again.
//
// Administrator stores: the built-in system store (fixed when the host is
// built) comes first, then the stores of StorePaths::admin in their order.
// Every session reads all of them, read-only: a key's value is the value of
// the first store that locks it, else the user's value, else the value of
// the first store that has one. A store that exists but cannot be read locks
// every key (the key then reads as it would without that store). An
// administrator session writes one of them, the one StorePaths::admin names,
// else the system store; the page of such a session shows that store's
// values and locks, except where a store above it locks a key: that lock
// holds for the session as for a user, and its changes of the key are
// refused (QOR_E_LOCKED).
//
// Administrator commands change the administrator layer of a repository in
// memory; SaveRepository(nullptr) in an administrator session writes them.
// They are refused (QOR_E_READONLY) in a user session.
//
// Thread rule: every function may be called from any thread.
#pragma once

#include "qorhost/ServicesExport.h"

#include "QORResult.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QORSysSettingRepository;

namespace qorhost::settings {

// The built-in system administrator store, as the host was configured
// (QOR_SYSTEM_ADMIN_SETTINGS; by default /etc/qor/admin.sqlite).
QOR_HOST_SERVICES_API std::string SystemAdminStore();

struct StorePaths {
  std::string user;  // the user's store; "" leaves the user layer in memory only
  // Administrator stores below the system store, ':'-separated, highest
  // first (as QOR_ADMIN_SETTINGS gives them); "" for none.
  std::string admin;
  // The system administrator store; "" only where a host has none (tests).
  std::string system = SystemAdminStore();
};

// The paths of a ':'-separated list, empty entries left out.
QOR_HOST_SERVICES_API std::vector<std::string> SplitStoreList(const std::string& list);
// The administrator stores a user session reads, highest first: the system
// store, then those of paths.admin, each once.
QOR_HOST_SERVICES_API std::vector<std::string> AdminStoreCascade(const StorePaths& paths);
// The store an administrator session writes: the one paths.admin names, else
// the system store. "" when paths.admin names more than one, with *reason
// (if given) saying so.
QOR_HOST_SERVICES_API std::string AdminSessionStore(const StorePaths& paths,
                                                    std::string* reason = nullptr);

// Paths for the repositories opened from now on (after DropAllRepositories,
// or before the first opening); replaces the environment.
QOR_HOST_SERVICES_API void SetStorePaths(const StorePaths& paths);
// Forgets explicit paths: the environment decides at the next first opening.
QOR_HOST_SERVICES_API void UseEnvironmentPaths();
// The paths in force (decided now if no repository was opened yet).
QOR_HOST_SERVICES_API StorePaths CurrentStorePaths();
// How long a save or a load waits for another process's lock on a store
// before it fails with QOR_E_BUSY. Default 5000 ms.
QOR_HOST_SERVICES_API void SetBusyTimeout(int milliseconds);

// Destroys every repository without saving, whatever its reference count,
// and forgets the decided paths. Every pointer handed out before is dangling
// afterwards: for tests, and for the host's shut-down.
QOR_HOST_SERVICES_API void DropAllRepositories();
// Number of references of the open repository name (the host's own included),
// or 0 when it is not open.
QOR_HOST_SERVICES_API int ReferenceCount(const char* name);

// Where a key's value comes from, as a user session reads it.
enum class Origin { Unset, User, Administrator };
QOR_HOST_SERVICES_API const char* OriginName(Origin origin);  // "unset", "user", "administrator"

struct KeyState {
  std::string key;
  std::optional<int> value;  // what ReadAttr answers in a user session
  Origin origin = Origin::Unset;
  std::optional<int> userValue;
  // The administrator's value that applies: the locking store's, else the
  // first administrator store's that has one.
  std::optional<int> adminValue;
  bool locked = false;
  // Which administrator store gave what ("" for none): the value (origin
  // Administrator), adminValue, and the lock.
  std::string valueStore;
  std::string adminStore;
  std::string lockStore;
  // When the lock is there because lockStore exists but could not be read:
  // why, as one phrase ("Permission denied", "it is corrupt (...)"); else "".
  std::string lockReason;
};

// One administrator store of a repository, as the repository was opened.
struct AdminStoreState {
  std::string path;
  bool readable = true;  // false: it exists but could not be read
  std::string cause;     // why not, when not
};

// The administrator stores the repository reads, highest first.
QOR_HOST_SERVICES_API std::vector<AdminStoreState> AdminStores(QORSysSettingRepository& repository);

// The state of one key (working values, unsaved changes included). A
// repository with a schema reads, at its opening, only the schema's keys;
// another key is read from the stores when first asked for, here or by any
// other operation on it.
QOR_HOST_SERVICES_API KeyState GetKeyState(QORSysSettingRepository& repository, const char* key);
// Every key that has a user value, an administrator value or a lock, by key.
// Reads the rest of every store first, where only some keys were read; keys
// read before keep what they read.
QOR_HOST_SERVICES_API std::vector<KeyState> ListKeys(QORSysSettingRepository& repository);

// The keys the store an administrator session writes holds a value or a lock
// of, by key, as the session holds them now: adminValue and locked are that
// store's alone, whatever the other stores say.
QOR_HOST_SERVICES_API std::vector<KeyState> SessionStoreKeys(QORSysSettingRepository& repository);

// Whether the store of one layer (the administrator's or the user's) could
// be read when the repository was opened or last saved (the administrator's:
// in an administrator session the one it writes, else every administrator
// store). A layer whose store could not be read works in memory only and
// never writes that store. A store SQLite found corrupt counts as read for
// the layer that saves into it (the user's; an administrator session's
// own): the layer holds what could be read, StoreFault names the damage,
// and the next save moves the file aside and starts a new store.
QOR_HOST_SERVICES_API bool StoreReadable(QORSysSettingRepository& repository, bool adminLayer);
// Why the last read or save of a layer's store failed, in a few words
// ("permission denied", "it is corrupt (...)"); "" when the last one worked.
QOR_HOST_SERVICES_API std::string StoreFault(QORSysSettingRepository& repository, bool adminLayer);
// Whether a layer holds working values that differ from what its store holds
// (what a save would write). Costs the number of keys changed since the last
// save.
QOR_HOST_SERVICES_API bool HasUnsavedChanges(QORSysSettingRepository& repository, bool adminLayer);

// Reads the repository's stores again, as another process may have changed
// them (a window that follows the stores while it is open). Every key of
// this session's layer (the user's; in an administrator session the
// administrator's) drops its unsaved change and takes what the stores hold
// now, except the keys of keep: they keep their unsaved change, unless the
// administrator now locks the key (user session), which drops it too, since
// it could never be saved. Returns those keys of keep whose change was
// dropped for a lock. A store that cannot be read is reported as at the
// opening (StoreReadable, StoreFault).
QOR_HOST_SERVICES_API std::vector<std::string> ReloadStores(QORSysSettingRepository& repository,
                                                            const std::vector<std::string>& keep);

// Administrator commands (administrator session only). Bad keys give
// QOR_E_INVALIDARG; in a user session QOR_E_READONLY, and for a key a store
// above the session's locks QOR_E_LOCKED, and nothing changes.
QOR_HOST_SERVICES_API QORResult SetAdminValue(QORSysSettingRepository& repository, const char* key,
                                              int value);
QOR_HOST_SERVICES_API QORResult ClearAdminValue(QORSysSettingRepository& repository,
                                                const char* key);
QOR_HOST_SERVICES_API QORResult SetLock(QORSysSettingRepository& repository, const char* key,
                                        bool locked);

// What the administrator store holds of one key: its value (none: no value)
// and its lock. A key with neither is no row of the store.
struct AdminRow {
  std::optional<int> value;
  bool locked = false;
  friend bool operator==(const AdminRow&, const AdminRow&) = default;
};
using AdminRows = std::map<std::string, AdminRow>;  // by key

// Administrator session: changes the store the session writes as one step
// that no other administrator's save can come between. Inside that store's
// write lock, edit is given every row the store holds of the repository
// then, and the store is left holding of the repository exactly what edit
// leaves in rows (the rows of other repositories as they are). A change
// computed in edit is therefore a change of what is on disk, never of an
// earlier read: two of them at once end as one after the other. When edit
// changes nothing the file is not touched (QOR_S_FALSE). When edit changes a
// key that a store above the session's locks, nothing is written,
// QOR_E_LOCKED is returned and *lockedKey (if given) names the key. Other
// failures are as for SaveRepository (StoreFault says why). Afterwards the
// session's administrator layer holds what the store holds (its unsaved
// changes are dropped). edit runs with the repository locked: it must not
// call into the repository; an exception it throws leaves the store as it
// was and passes through. A store found corrupt is moved aside first, and
// edit is given the rows the session read from it when it was opened.
QOR_HOST_SERVICES_API QORResult EditAdminStore(QORSysSettingRepository& repository,
                                               const std::function<void(AdminRows& rows)>& edit,
                                               std::string* lockedKey = nullptr);

// Whether a save in this session can write the administrator store; when not,
// *reason (if given) says why in one sentence.
QOR_HOST_SERVICES_API bool AdminStoreWritable(std::string* reason = nullptr);

// The full check of one store, on demand: SQLite's integrity check over the
// whole file and the check of its schema, read-only, so it changes nothing
// (what an interrupted save left is not rolled back: the store is then
// Unchecked). Waits for another process's lock no longer than the busy
// timeout.
enum class StoreVerdict {
  Sound,
  Missing,    // there is no file: an empty store
  Damaged,    // cause: the first damage found
  Unchecked,  // cause: why it could not be checked (not a settings store included)
};
struct StoreCheck {
  StoreVerdict verdict = StoreVerdict::Sound;
  std::string cause;
};
QOR_HOST_SERVICES_API StoreCheck CheckStore(const std::string& path);

// Names as the repository accepts them: letters, digits, '_', '.', '-';
// 1 to 64 characters for a repository, 1 to 128 for a key.
QOR_HOST_SERVICES_API bool IsValidRepositoryName(const char* name) noexcept;
QOR_HOST_SERVICES_API bool IsValidKey(const char* key) noexcept;

// The messages the settings repository printed on standard error since the
// last call (at most the last 100), oldest first.
// With SetReportToStandardError(false) they are only kept (a program that
// says them in its own words); the default is true.
QOR_HOST_SERVICES_API void SetReportToStandardError(bool report);
QOR_HOST_SERVICES_API std::vector<std::string> TakeMessages();

}  // namespace qorhost::settings
