// SPDX-License-Identifier: Apache-2.0
// The process-wide table of repositories, the store paths, and the host-side
// inspection and administrator API.
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "settings/Diagnostics.h"
#include "settings/RepositoryPrivate.h"
#include "settings/Store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using qorhost::settings::detail::AdminSource;
using qorhost::settings::detail::Cell;
using qorhost::settings::detail::CheckName;
using qorhost::settings::detail::kMaxKey;
using qorhost::settings::detail::kMaxRepositoryName;
using qorhost::settings::detail::Layer;
using qorhost::settings::detail::Printable;
using qorhost::settings::detail::PrintablePath;
using qorhost::settings::detail::Report;
using qorhost::settings::detail::RepositoryAccess;
using qorhost::settings::detail::Resolution;

namespace qorhost::settings {

namespace {

constexpr int kDefaultBusyMilliseconds = 5000;

// The mutex guards the fields below it. Functions whose names end in Locked expect the caller to
// hold the lock, the registry's for a Registry argument and the repository's for a Private one.
struct Registry {
  std::mutex mutex;
  // These pointers own their repositories; DropAllRepositories deletes them. std::less<> lets a
  // lookup take a string_view without building a string.
  std::map<std::string, QORSysSettingRepository*, std::less<>> open;
  // Kept as given; DecidedLocked makes the absolute copy. While this is empty, the environment
  // decides.
  std::optional<StorePaths> explicitPaths;
  // The absolute paths in use. They stay fixed while a repository is open, so repositories opened
  // later in the same run read the same stores.
  std::optional<StorePaths> decided;
  // Copied into a repository when it is built, so a later SetBusyTimeout does not reach the ones
  // already open.
  int busyMilliseconds = kDefaultBusyMilliseconds;
  bool hookAdded = false;
};

Registry& TheRegistry() {
  // Never destroyed: repositories may be asked for while the process exits.
  static Registry* registry = new Registry;
  return *registry;
}

// An unset variable and an empty one give the same "", so callers need just one test.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The home folder the user database gives for this process's user, or "".
std::string HomeOfUser() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no figure to suggest; the buffer then starts at 1024 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  // A buffer too small for the entry is grown; past this the entry is taken
  // as missing.
  constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // From 1024 the size doubles to 2048, 4096 and so on. Once it has reached 1048576, ERANGE is
    // no longer retried and falls through to the empty answer below.
    if (error == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    // pw_dir points into buffer, so the returned string must copy it before buffer goes away.
    return found->pw_dir;
  }
}

// An empty path means no store and must stay empty. Normalising works on the text alone and
// follows no links: in /home/u, "a/../b.sqlite" becomes "/home/u/b.sqlite". Store paths are later
// compared as strings, in AdminStoreCascade and in SaveLayer, so one file should have one
// spelling.
std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

// QOR_USER_SETTINGS wins, then an absolute XDG_CONFIG_HOME, then the home folder: with just
// HOME=/home/u the user store is /home/u/.config/qor/settings.sqlite. The system path is not
// touched here and keeps the value StorePaths starts with.
StorePaths FromEnvironment() {
  StorePaths paths;
  paths.user = Environment("QOR_USER_SETTINGS");
  if (paths.user.empty()) {
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (config.empty() || config[0] != '/') {
      std::string home = Environment("HOME");
      // HOME comes before the user database, so a process can be pointed at another home.
      if (home.empty()) home = HomeOfUser();
      config = home.empty() ? "" : home + "/.config";
    }
    // With an empty path the user store gets no connection: loading finds nothing, and saving
    // changes to it answers QOR_E_FAIL.
    if (config.empty()) {
      Report(
          "neither QOR_USER_SETTINGS nor a home folder is known: the user's settings are "
          "kept in memory only");
    } else {
      paths.user = config + "/qor/settings.sqlite";
    }
  }
  paths.admin = Environment("QOR_ADMIN_SETTINGS");
  return paths;
}

// Each item is made absolute on its own, since treating the list as one path would prefix just the
// first. In /w, "a.db::b.db" becomes "/w/a.db:/w/b.db"; the empty item disappears.
std::string AbsoluteList(const std::string& list) {
  std::string out;
  for (const std::string& path : SplitStoreList(list)) {
    out += (out.empty() ? "" : ":") + Absolute(path);
  }
  return out;
}

// The first call fixes the paths and later calls return the same ones, even if the environment
// changes meanwhile. The reference is good while the registry's mutex is held, because a reset of
// decided ends it.
const StorePaths& DecidedLocked(Registry& r) {
  if (!r.decided.has_value()) {
    StorePaths paths = r.explicitPaths.has_value() ? *r.explicitPaths : FromEnvironment();
    paths.user = Absolute(paths.user);
    paths.admin = AbsoluteList(paths.admin);
    paths.system = Absolute(paths.system);
    r.decided = std::move(paths);
  }
  return *r.decided;
}

void DropAll() { DropAllRepositories(); }

// One name gives one repository: a second request returns the same pointer with one more
// reference. A new one is loaded with the registry's mutex held, so two threads cannot both build
// it, but a slow store also delays other callers of the registry.
QORSysSettingRepository* OpenLocked(Registry& r, const char* name) {
  const auto found = r.open.find(std::string_view(name));
  if (found != r.open.end()) {
    RepositoryAccess::Of(*found->second)->references.fetch_add(1);
    return found->second;
  }
  if (!r.hookAdded) {
    // The flag is set after the call, so if adding the hook throws, the next open tries again.
    qorhost::detail::AddShutdownHook(&DropAll);
    r.hookAdded = true;
  }
  const StorePaths& paths = DecidedLocked(r);
  // Every session reads the whole cascade, the system store first; an
  // administrator session only writes one of its stores.
  const std::string own = qorhost::IsAdminSession() ? AdminSessionStore(paths) : std::string();
  // own is empty in a user session, and in an administrator session that has no single store to
  // write. The constructor then appends a layer without a path, so Own() still has a layer to
  // give.
  auto priv = std::make_unique<QORSysSettingRepository::Private>(
      name, paths.user, AdminStoreCascade(paths), own, r.busyMilliseconds);
  // A store that cannot be read does not stop the opening: ReadLayer records the fault in the
  // store's side, and for an administrator store the keys then count as locked.
  priv->LoadAll(qorhost::IsAdminSession());
  auto* repository = RepositoryAccess::Create(priv.get());
  // priv still owns the private part at this point and frees it on return; that is why release()
  // comes after this test.
  if (repository == nullptr) return nullptr;  // storage refused (fault injection)
  // The repository owns it now.
  static_cast<void>(priv.release());
  try {
    r.open.emplace(name, repository);
  } catch (...) {
    // The map does not hold the repository yet, so nothing else would delete it.
    delete repository;
    throw;
  }
  // Counted last, when nothing further can throw. Release never takes the count below one, so the
  // entry in the map stays valid however often callers release.
  RepositoryAccess::Of(*repository)->references.fetch_add(1);  // the caller's
  return repository;
}

// The shared gate for changes to one key of the administrator's layer. The change is made in
// memory; SaveRepository writes it. With the cascade /s, /a and a session that writes /a, a lock
// in /s gives QOR_E_LOCKED, while a lock in /a itself does not stand in the way, so the session
// can lift it.
template <typename F>
QORResult WithAdminLayer(QORSysSettingRepository& repository, const char* key, F&& change) {
  if (!CheckName(key, kMaxKey, "key")) return QOR_E_INVALIDARG;
  if (!qorhost::IsAdminSession()) {
    Report("the administrator store is read-only in a user session: key " + Printable(key) +
           " of repository " + Printable(repository.GetName()) + " is left as it is");
    return QOR_E_READONLY;
  }
  try {
    QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
    // Held until change has run, because the Cell it edits lives inside the layer.
    std::lock_guard lock(d.mutex);
    // A lock above the store written holds here as on the page.
    if (const AdminSource* above = d.LockedAbove(key); above != nullptr) {
      Report("key " + Printable(key) + " of repository " + Printable(repository.GetName()) +
             " is locked by the administrator store " + PrintablePath(above->side.path) +
             ", above the one this session writes; it is left as it is");
      return QOR_E_LOCKED;
    }
    // Change puts the key on the lists for the next save and for Rollback before the cell is
    // edited. A value set to what the store already holds is filtered out later, when the pending
    // changes are collected.
    change(d.Own().layer.Change(key));
    return QOR_S_OK;
  } catch (const std::bad_alloc&) {
    return QOR_E_OUTOFMEMORY;
  }
}

std::string PathOf(const AdminSource* source) {
  return source != nullptr ? source->side.path : std::string();
}

// Copies what Resolve found into strings, so the result stays usable after the lock is released.
// With an unlocked administrator value 3 and a user value 7, value is 7 with origin User and
// adminValue is 3. If that administrator store locks the key, value is 3 with origin
// Administrator, and userValue still shows 7.
KeyState StateLocked(const QORSysSettingRepository::Private& d, std::string_view key) {
  KeyState state;
  state.key = std::string(key);
  const Resolution r = d.Resolve(key);
  state.value = r.value;
  state.userValue = r.userValue;
  state.adminValue = r.adminValue;
  state.locked = r.locked;
  state.valueStore = PathOf(r.from);
  state.adminStore = PathOf(r.adminFrom);
  state.lockStore = PathOf(r.lockedBy);
  // A reason is given just for a lock that comes from an unreadable store; a lock set on purpose
  // leaves lockReason alone.
  if (r.lockedBy != nullptr && !r.lockedBy->side.readable)
    state.lockReason = r.lockedBy->side.fault;
  // Resolve leaves from null when the value is the user's. Without a value, origin stays as
  // KeyState starts it.
  if (state.value.has_value())
    state.origin = r.from != nullptr ? Origin::Administrator : Origin::User;
  return state;
}

}  // namespace

std::string SystemAdminStore() { return QOR_SYSTEM_ADMIN_SETTINGS_PATH; }

// Empty items are dropped, and a colon always separates. For "/a::/b" (size 6), start goes 0, 3,
// 4, 7: "/a" is taken, the empty piece at 3 is skipped, "/b" runs to the end because a failed find
// is cut to the size, and 7 ends the loop.
std::vector<std::string> SplitStoreList(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The order is the precedence: Resolve takes the first store that locks a key, else the first that
// has a value. System "/s" with the list "/a:/s:/a" gives "/s", "/a". Duplicates are found by
// comparing text, so the paths should already be absolute.
std::vector<std::string> AdminStoreCascade(const StorePaths& paths) {
  std::vector<std::string> out;
  if (!paths.system.empty()) out.push_back(paths.system);
  for (std::string& path : SplitStoreList(paths.admin)) {
    // A store listed twice is read once, at its highest place.
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

// A non-empty answer is also an entry of AdminStoreCascade for the same paths, which is how the
// repository's constructor finds the layer to write. reason may be null and is set just when the
// answer is empty.
std::string AdminSessionStore(const StorePaths& paths, std::string* reason) {
  const std::vector<std::string> named = SplitStoreList(paths.admin);
  if (named.size() == 1) return named.front();
  // Several named stores do not fall back to the system store: the session then has none to write.
  if (named.size() > 1) {
    if (reason != nullptr) {
      *reason = "an administrator session writes one store, and " + std::to_string(named.size()) +
                " are named (QOR_ADMIN_SETTINGS or --admin-settings): name one";
    }
    return {};
  }
  if (paths.system.empty() && reason != nullptr) {
    *reason =
        "no administrator store is configured: name one with --admin-settings PATH (or "
        "QOR_ADMIN_SETTINGS)";
  }
  return paths.system;
}

// While a repository is open the new paths are kept but not used; they take effect after
// DropAllRepositories. The same holds for UseEnvironmentPaths.
void SetStorePaths(const StorePaths& paths) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.explicitPaths = paths;
  if (r.open.empty()) r.decided.reset();
}

void UseEnvironmentPaths() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.explicitPaths.reset();
  if (r.open.empty()) r.decided.reset();
}

// Asking also decides: the paths are fixed here if they were not yet. The result is a copy, made
// under the lock.
StorePaths CurrentStorePaths() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return DecidedLocked(r);
}

void SetBusyTimeout(int milliseconds) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.busyMilliseconds = std::max(0, milliseconds);
}

// Reference counts are not consulted, so callers must have stopped using their pointers. The next
// GetRepository decides the paths afresh.
void DropAllRepositories() {
  Registry& r = TheRegistry();
  std::map<std::string, QORSysSettingRepository*, std::less<>> open;
  {
    std::lock_guard lock(r.mutex);
    // The map is emptied under the lock and the repositories are deleted after it, so closing
    // their stores does not hold up the registry.
    open.swap(r.open);
    r.decided.reset();
  }
  for (auto& [name, repository] : open) delete repository;
}

// The host's own reference is part of the count; 0 means the repository is not open.
int ReferenceCount(const char* name) {
  if (name == nullptr) return 0;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto found = r.open.find(std::string_view(name));
  return found == r.open.end() ? 0 : RepositoryAccess::Of(*found->second)->references.load();
}

const char* OriginName(Origin origin) {
  switch (origin) {
    case Origin::User:
      return "user";
    case Origin::Administrator:
      return "administrator";
    case Origin::Unset:
      break;
  }
  return "unset";
}

KeyState GetKeyState(QORSysSettingRepository& repository, const char* key) {
  if (!CheckName(key, kMaxKey, "key")) return KeyState{};
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  return StateLocked(d, key);
}

// Lists the keys of the user's layer and of the administrator layers together, unsaved changes
// included.
std::vector<KeyState> ListKeys(QORSysSettingRepository& repository) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  std::vector<std::string> keys;
  std::vector<const Layer*> layers{&d.user};
  for (const auto& source : d.admins) layers.push_back(&source->layer);
  for (const Layer* layer : layers) {
    for (const auto& [key, entry] : layer->Entries()) {
      // Layers never erase an entry, so a cleared key remains with an empty cell and has to be
      // passed over.
      if (entry.work.value.has_value() || entry.work.locked) keys.push_back(key);
    }
  }
  // A key may come from several layers, and unique removes neighbours only, hence the sort first.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<KeyState> out;
  out.reserve(keys.size());
  for (const std::string& key : keys) out.push_back(StateLocked(d, key));
  return out;
}

// Describes the session's own administrator store alone, without the cascade: value, userValue and
// origin are not filled in, and a lock from a store above does not show.
std::vector<KeyState> SessionStoreKeys(QORSysSettingRepository& repository) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  const AdminSource& own = d.Own();
  std::vector<KeyState> out;
  for (const auto& [key, entry] : own.layer.Entries()) {
    if (!entry.work.value.has_value() && !entry.work.locked) continue;
    KeyState state;
    state.key = key;
    state.adminValue = entry.work.value;
    state.locked = entry.work.locked;
    if (state.adminValue.has_value()) state.adminStore = own.side.path;
    if (state.locked) state.lockStore = own.side.path;
    out.push_back(std::move(state));
  }
  std::sort(out.begin(), out.end(),
            [](const KeyState& a, const KeyState& b) { return a.key < b.key; });
  return out;
}

bool StoreReadable(QORSysSettingRepository& repository, bool adminLayer) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  // A corrupt store counts as readable here: what could be read of it is in the layer, and a save
  // can move it aside. A store that failed otherwise has no damage text and does not count.
  const auto saved = [](const detail::StoreSide& side) {
    return side.readable || !side.damage.empty();
  };
  if (!adminLayer) return saved(d.userStore);
  if (qorhost::IsAdminSession()) return saved(d.Own().side);
  // Stricter for a user session: a corrupt administrator store counts as unreadable too, since it
  // locks the keys.
  return d.Unreadable() == nullptr;
}

std::vector<AdminStoreState> AdminStores(QORSysSettingRepository& repository) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  std::vector<AdminStoreState> out;
  for (const auto& source : d.admins) {
    // The layer the constructor adds when there is no store to write has no path and is not a
    // store to show.
    if (source->side.path.empty()) continue;
    out.push_back(AdminStoreState{source->side.path, source->side.readable, source->side.fault});
  }
  return out;
}

// The text may come from a failed save as well as from a failed read; a later success clears it.
std::string StoreFault(QORSysSettingRepository& repository, bool adminLayer) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  if (!adminLayer) return d.userStore.fault;
  if (qorhost::IsAdminSession()) return d.Own().side.fault;
  // The first administrator store that failed.
  for (const auto& source : d.admins) {
    if (!source->side.fault.empty()) return source->side.fault;
  }
  return {};
}

bool HasUnsavedChanges(QORSysSettingRepository& repository, bool adminLayer) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  // Uses the same selection as a save, so a user value that merely repeats the administrator's is
  // no change: 5 over an inherited 5, with nothing stored, answers false.
  return !d.ChangesToWrite(adminLayer).empty();
}

// Unsaved changes outside keep are discarded. The keys returned are those in keep whose change was
// dropped too, because an administrator store now locks them.
std::vector<std::string> ReloadStores(QORSysSettingRepository& repository,
                                      const std::vector<std::string>& keep) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  return d.Reload(keep, qorhost::IsAdminSession());
}

// Needs no open repository. The timeout is copied first so that the registry's mutex is free
// during the check, which may take long.
StoreCheck CheckStore(const std::string& path) {
  int busy = kDefaultBusyMilliseconds;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    busy = r.busyMilliseconds;
  }
  const detail::CheckOutcome outcome = detail::CheckStore(Absolute(path), busy);
  switch (outcome.status) {
    case detail::StoreStatus::Ok:
      return StoreCheck{StoreVerdict::Sound, ""};
    case detail::StoreStatus::Missing:
      return StoreCheck{StoreVerdict::Missing, ""};
    case detail::StoreStatus::Corrupt:
      return StoreCheck{StoreVerdict::Damaged, outcome.cause};
    case detail::StoreStatus::Failed:
      // A check that could not be completed says nothing about the file, so it ends as Unchecked
      // with its cause, not as Damaged.
      break;
  }
  return StoreCheck{StoreVerdict::Unchecked, outcome.cause};
}

QORResult SetAdminValue(QORSysSettingRepository& repository, const char* key, int value) {
  return WithAdminLayer(repository, key, [value](Cell& cell) { cell.value = value; });
}

// The lock stays. A key locked without a value resolves to no value, even when the user has one,
// because Resolve stops at the store that locks it.
QORResult ClearAdminValue(QORSysSettingRepository& repository, const char* key) {
  return WithAdminLayer(repository, key, [](Cell& cell) { cell.value.reset(); });
}

// The value stays as it is, so locking a key that has none locks it as not set.
QORResult SetLock(QORSysSettingRepository& repository, const char* key, bool locked) {
  return WithAdminLayer(repository, key, [locked](Cell& cell) { cell.locked = locked; });
}

// Unlike the single-key changes, this one writes the store at once, and on success the session's
// unsaved changes to its own store are discarded. QOR_S_FALSE means there was nothing to write.
// edit runs while the repository's mutex is held, so it must not call back into functions that
// lock the same repository.
QORResult EditAdminStore(QORSysSettingRepository& repository,
                         const std::function<void(AdminRows& rows)>& edit, std::string* lockedKey) {
  if (!qorhost::IsAdminSession()) {
    Report("the administrator store is read-only in a user session: repository " +
           Printable(repository.GetName()) + " is left as it is");
    return QOR_E_READONLY;
  }
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  try {
    return d.EditOwnStore(edit, lockedKey);
  } catch (const std::bad_alloc&) {
    return QOR_E_OUTOFMEMORY;
  }
}

// A forecast made without creating or changing anything; the save itself can still fail. reason
// may be null and is left alone when the answer is true.
bool AdminStoreWritable(std::string* reason) {
  auto no = [reason](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
  };
  if (!qorhost::IsAdminSession()) {
    return no("this is a user session: the administrator store is read-only");
  }
  std::string why;
  const std::string target = AdminSessionStore(CurrentStorePaths(), &why);
  if (target.empty()) return no(why);
  // Saving writes a new file beside the store and renames it over the
  // store: it needs the folder that holds it. A store its owner made
  // read-only is not replaced either.
  std::filesystem::path folder = std::filesystem::path(target).parent_path();
  std::error_code error;
  // A missing store is no obstacle, as a save creates it; the folder decides then.
  if (std::filesystem::exists(target, error) && access(target.c_str(), W_OK) != 0) {
    return no("the administrator store " + PrintablePath(target) + " is not writable");
  }
  // Missing folders can be made on saving, so the nearest existing one counts: for
  // /etc/qor/team/a.sqlite with nothing below /etc, that is /etc. The root is its own parent,
  // which ends the climb.
  while (!folder.empty() && !std::filesystem::exists(folder, error)) {
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  // Creating and renaming names in a folder needs both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return no("the administrator store " + PrintablePath(target) +
              " cannot be written: its folder " + PrintablePath(folder.string()) +
              " is not writable");
  }
  return true;
}

}  // namespace qorhost::settings

// No failure leaves as an exception: callers get null for a bad name, a mode other than 0, refused
// memory or any other standard exception.
QORSysSettingRepository* QORSysSettingRepository::GetRepository(const char* name, int mode) {
  QOR_TRACE_STATIC("QORSysSettingRepository::GetRepository", qorhost::trace::Text(name), mode);
  if (qorhost::fault::RepositoryUnavailable()) return nullptr;
  try {
    if (!CheckName(name, kMaxRepositoryName, "repository name")) return nullptr;
    if (mode != 0) {
      Report("GetRepository of " + Printable(name) + ": the mode must be 0, not " +
             std::to_string(mode));
      return nullptr;
    }
    qorhost::settings::Registry& r = qorhost::settings::TheRegistry();
    std::lock_guard lock(r.mutex);
    return qorhost::settings::OpenLocked(r, name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::exception& e) {
    // Building the message can itself run out of memory, so that is caught as well.
    try {
      Report(std::string("GetRepository of ") + Printable(name) + " failed: " + e.what());
    } catch (...) {
    }
    return nullptr;
  }
}

QORResult QORSysSettingRepository::SetAdminLock(const char* key, bool locked) {
  return qorhost::settings::SetLock(*this, key, locked);
}

// An administrator session may lift the locks of the store it writes, so those do not hold for it;
// locks from another store do. When it writes /a, a lock with origin /a gives false and one with
// origin /s gives true.
bool QORSysSettingRepository::LockHoldsInSession(const QORSettingInfo& info) noexcept {
  if (!info.IsLocked()) return false;
  if (!qorhost::IsAdminSession()) return true;
  // Fetching the paths allocates and may throw, which in a noexcept function would end the
  // process.
  try {
    return qorhost::settings::AdminSessionStore(qorhost::settings::CurrentStorePaths()) !=
           info.GetOrigin();
  } catch (...) {
    return true;  // fail closed
  }
}
