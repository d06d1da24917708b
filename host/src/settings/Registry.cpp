// The process-wide table of repositories, the store paths, and the host-side
// inspection and administrator API.
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "settings/Diagnostics.h"
#include "settings/RepositoryPrivate.h"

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

using qorhost::settings::detail::Cell;
using qorhost::settings::detail::CheckName;
using qorhost::settings::detail::kMaxKey;
using qorhost::settings::detail::kMaxRepositoryName;
using qorhost::settings::detail::Printable;
using qorhost::settings::detail::Report;
using qorhost::settings::detail::RepositoryAccess;

namespace qorhost::settings {

namespace {

constexpr int kDefaultBusyMilliseconds = 5000;

struct Registry {
  std::mutex mutex;
  std::map<std::string, QORSysSettingRepository*, std::less<>> open;
  std::optional<StorePaths> explicitPaths;
  std::optional<StorePaths> decided;
  int busyMilliseconds = kDefaultBusyMilliseconds;
  bool hookAdded = false;
};

Registry& TheRegistry() {
  // Never destroyed: repositories may be asked for while the process exits.
  static Registry* registry = new Registry;
  return *registry;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The home folder the user database gives for this process's user, or "".
std::string HomeOfUser() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  // A buffer too small for the entry is grown; past this the entry is taken
  // as missing.
  constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

StorePaths FromEnvironment() {
  StorePaths paths;
  paths.user = Environment("QOR_USER_SETTINGS");
  if (paths.user.empty()) {
    std::string config = Environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (config.empty() || config[0] != '/') {
      std::string home = Environment("HOME");
      if (home.empty()) home = HomeOfUser();
      config = home.empty() ? "" : home + "/.config";
    }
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

const StorePaths& DecidedLocked(Registry& r) {
  if (!r.decided.has_value()) {
    StorePaths paths = r.explicitPaths.has_value() ? *r.explicitPaths : FromEnvironment();
    paths.user = Absolute(paths.user);
    paths.admin = Absolute(paths.admin);
    r.decided = std::move(paths);
  }
  return *r.decided;
}

void DropAll() { DropAllRepositories(); }

QORSysSettingRepository* OpenLocked(Registry& r, const char* name) {
  const auto found = r.open.find(std::string_view(name));
  if (found != r.open.end()) {
    RepositoryAccess::Of(*found->second)->references.fetch_add(1);
    return found->second;
  }
  if (!r.hookAdded) {
    qorhost::detail::AddShutdownHook(&DropAll);
    r.hookAdded = true;
  }
  const StorePaths& paths = DecidedLocked(r);
  auto priv = std::make_unique<QORSysSettingRepository::Private>(name, paths.user, paths.admin,
                                                                 r.busyMilliseconds);
  priv->LoadAll(qorhost::IsAdminSession());
  auto* repository = RepositoryAccess::Create(priv.get());
  if (repository == nullptr) return nullptr;  // storage refused (fault injection)
  // The repository owns it now.
  static_cast<void>(priv.release());
  try {
    r.open.emplace(name, repository);
  } catch (...) {
    delete repository;
    throw;
  }
  RepositoryAccess::Of(*repository)->references.fetch_add(1);  // the caller's
  return repository;
}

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
    std::lock_guard lock(d.mutex);
    change(d.admin.Change(key));
    return QOR_S_OK;
  } catch (const std::bad_alloc&) {
    return QOR_E_OUTOFMEMORY;
  }
}

KeyState StateLocked(const QORSysSettingRepository::Private& d, std::string_view key) {
  KeyState state;
  state.key = std::string(key);
  const Cell* user = d.user.Find(key);
  const Cell* admin = d.admin.Find(key);
  if (user != nullptr) state.userValue = user->value;
  if (admin != nullptr) {
    state.adminValue = admin->value;
    state.locked = admin->locked;
  }
  state.value = d.UserView(key);
  if (state.value.has_value()) {
    state.origin =
        (state.locked || !state.userValue.has_value()) ? Origin::Administrator : Origin::User;
  }
  return state;
}

}  // namespace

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

void DropAllRepositories() {
  Registry& r = TheRegistry();
  std::map<std::string, QORSysSettingRepository*, std::less<>> open;
  {
    std::lock_guard lock(r.mutex);
    open.swap(r.open);
    r.decided.reset();
  }
  for (auto& [name, repository] : open) delete repository;
}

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

std::vector<KeyState> ListKeys(QORSysSettingRepository& repository) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  std::vector<std::string> keys;
  for (const auto* layer : {&d.user, &d.admin}) {
    for (const auto& [key, entry] : layer->Entries()) {
      if (entry.work.value.has_value() || entry.work.locked) keys.push_back(key);
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<KeyState> out;
  out.reserve(keys.size());
  for (const std::string& key : keys) out.push_back(StateLocked(d, key));
  return out;
}

bool StoreReadable(QORSysSettingRepository& repository, bool adminLayer) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  return (adminLayer ? d.adminStore : d.userStore).readable;
}

std::string StoreFault(QORSysSettingRepository& repository, bool adminLayer) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  return (adminLayer ? d.adminStore : d.userStore).fault;
}

bool HasUnsavedChanges(QORSysSettingRepository& repository, bool adminLayer) {
  QORSysSettingRepository::Private& d = *RepositoryAccess::Of(repository);
  std::lock_guard lock(d.mutex);
  return !d.ChangesToWrite(adminLayer).empty();
}

QORResult SetAdminValue(QORSysSettingRepository& repository, const char* key, int value) {
  return WithAdminLayer(repository, key, [value](Cell& cell) { cell.value = value; });
}

QORResult ClearAdminValue(QORSysSettingRepository& repository, const char* key) {
  return WithAdminLayer(repository, key, [](Cell& cell) { cell.value.reset(); });
}

QORResult SetLock(QORSysSettingRepository& repository, const char* key, bool locked) {
  return WithAdminLayer(repository, key, [locked](Cell& cell) { cell.locked = locked; });
}

bool AdminStoreWritable(std::string* reason) {
  auto no = [reason](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
  };
  if (!qorhost::IsAdminSession()) {
    return no("this is a user session: the administrator store is read-only");
  }
  const StorePaths paths = CurrentStorePaths();
  if (paths.admin.empty()) return no("no administrator store is configured (QOR_ADMIN_SETTINGS)");
  // Saving needs the file and, for its journal, the folder that holds it.
  std::filesystem::path folder = std::filesystem::path(paths.admin).parent_path();
  std::error_code error;
  if (std::filesystem::exists(paths.admin, error) && access(paths.admin.c_str(), W_OK) != 0) {
    return no("the administrator store " + Printable(paths.admin) + " is not writable");
  }
  while (!folder.empty() && !std::filesystem::exists(folder, error)) {
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return no("the folder " + Printable(folder.string()) +
              " of the administrator store is not "
              "writable");
  }
  return true;
}

}  // namespace qorhost::settings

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
    try {
      Report(std::string("GetRepository of ") + Printable(name) + " failed: " + e.what());
    } catch (...) {
    }
    return nullptr;
  }
}
