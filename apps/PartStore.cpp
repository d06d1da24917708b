// SPDX-License-Identifier: Apache-2.0
#include "PartStore.h"

#include "CommandError.h"
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "Quoting.h"
#include "qorhost/Host.h"

#include <utility>

namespace qoroptions {

namespace {

namespace settings = qorhost::settings;

// The session's own layer: what it reads from and saves to.
bool AdminLayer() { return qorhost::IsAdminSession(); }
const char* StoreName() { return AdminLayer() ? "administrator store" : "settings store"; }
// Works the path out again at each call, from the current store paths, for use in error sentences;
// an administrator session names its administrator store, any other the user's.
std::string OwnPath() {
  const settings::StorePaths paths = settings::CurrentStorePaths();
  return AdminLayer() ? settings::AdminSessionStore(paths) : paths.user;
}

// The selected page's repository, once its schema is read: a repository
// opened without a schema it can read says so itself, after the command's
// own sentence about the file.
std::string SelectedPageRepository() {
  // PageRepository alone would hand back the name without reading anything; this call is what
  // makes an unreadable schema throw before a repository is opened.
  static_cast<void>(CurrentPage());
  return PageRepository();
}

}  // namespace

PartStore::PartStore() : PartStore(SelectedPageRepository()) {}

// Checks run in order: an administrator session must have one store to work on, the repository
// must open, and the session's own store must have been readable. A constructed PartStore
// therefore holds a non-null repository, and the other methods use it without testing.
PartStore::PartStore(std::string repository) : m_repository(std::move(repository)) {
  if (AdminLayer()) {
    std::string reason;
    // Which store an administrator session is about is the command line's
    // choice (or its environment's): naming two is a usage error.
    if (settings::AdminSessionStore(settings::CurrentStorePaths(), &reason).empty()) {
      Usage(reason);
    }
  }
  m_pRepository = QORSysSettingRepository::GetRepository(m_repository.c_str(), 0);
  if (m_pRepository == nullptr) {
    throw StoreError("cannot open the settings repository " + m_repository);
  }
  // A store the repository could not read is never written, so going on
  // would show and save nothing real.
  if (!settings::StoreReadable(*m_pRepository, AdminLayer())) {
    // The cause is asked of the repository, so it has to be fetched before the reference is given
    // back.
    const std::string fault = settings::StoreFault(*m_pRepository, AdminLayer());
    // The destructor does not run when a constructor throws, so the reference must be released by
    // hand here.
    m_pRepository->Release();
    m_pRepository = nullptr;
    throw StoreError(std::string("cannot read the ") + StoreName() + " " + Quoted(OwnPath()) +
                     (fault.empty() ? std::string() : ": " + fault));
  }
}

PartStore::~PartStore() {
  if (m_pRepository != nullptr) m_pRepository->Release();
}

settings::KeyState PartStore::State(const PartOption& option) const {
  // The key is a string_view, which need not end in a null character; the temporary string
  // supplies one and lives until the call returns.
  return settings::GetKeyState(*m_pRepository, std::string(option.key).c_str());
}

std::string PartStore::UserStorePath() const { return settings::CurrentStorePaths().user; }
std::string PartStore::AdminStorePath() const {
  return settings::AdminSessionStore(settings::CurrentStorePaths());
}

// Gives the first unreadable store in the order AdminStores lists them. An administrator session
// gets none without looking, so CheckChangesAllowed passes there.
std::optional<settings::AdminStoreState> PartStore::UnreadableAdminStore() const {
  if (AdminLayer()) return std::nullopt;
  for (const settings::AdminStoreState& admin : settings::AdminStores(*m_pRepository)) {
    if (!admin.readable) return admin;
  }
  return std::nullopt;
}

void PartStore::CheckChangesAllowed() const {
  if (const auto admin = UnreadableAdminStore()) {
    throw StoreError("the administrator store " + Quoted(admin->path) + " cannot be read (" +
                     admin->cause + "), so every option is locked; nothing was saved");
  }
}

std::vector<std::string> PartStore::ReloadStores(const std::vector<std::string>& keep) {
  return settings::ReloadStores(*m_pRepository, keep);
}

// Changes the working values only; Save is what writes the file. The locked result is tested
// before the general failure so that the user reads about the lock and not an error number.
void PartStore::WriteUserValue(const PartOption& option, int value) {
  const std::string key(option.key);
  const QORResult r = m_pRepository->WriteAttr(key.c_str(), &value, 1);
  if (r == QOR_E_LOCKED) throw StoreError(key + " is locked by the administrator");
  if (!QORSucceeded(r))
    throw StoreError("cannot write " + key + " (error " + std::to_string(r) + ")");
}

void PartStore::ResetValue(const PartOption& option) {
  // ResetToAdminValues takes an array of writable char pointers, hence a string that is not const
  // and a one-element array over its buffer.
  std::string key(option.key);
  char* keys[] = {key.data()};
  const QORResult r = m_pRepository->ResetToAdminValues(keys, 1);
  if (!QORSucceeded(r))
    throw StoreError("cannot reset " + key + " (error " + std::to_string(r) + ")");
}

std::optional<int> PartStore::OwnValue(const PartOption& option) const {
  if (!AdminLayer()) return State(option).userValue;
  // An administrator session looks through the keys of the store it writes, because a value in
  // another administrator store is not its own. None comes back both when that store lacks the key
  // and when it holds only a lock for it.
  for (const settings::KeyState& state : AdminKeys()) {
    if (state.key == option.key) return state.adminValue;
  }
  return std::nullopt;
}

// No value means removing the entry, which differs from writing the page's not-set value: that
// would be stored as a value like any other.
void PartStore::WriteOwnValue(const PartOption& option, std::optional<int> value) {
  // The repository writes the session's own layer, whichever it is.
  if (value.has_value()) {
    WriteUserValue(option, *value);
  } else {
    ResetValue(option);
  }
}

// Builds the sentence for a refused change and always throws, so callers need no return after it.
// It asks the repository twice: info gives the origin and value of the lock, state tells whether
// the lock exists merely because a store could not be read.
void PartStore::FailLockedAbove(const std::string& key) const {
  QORSettingInfo info;
  m_pRepository->GetInfo(key.c_str(), &info, 0);
  const settings::KeyState state = settings::GetKeyState(*m_pRepository, key.c_str());
  // The selected page's options name their buttons; another page's key is
  // named alone.
  const PartOption* option = m_repository == PageRepository() ? FindPartOption(key) : nullptr;
  std::string s = "cannot change " +
                  (option != nullptr ? std::string(option->button) + " (" + key + ")" : key) + ": ";
  const std::string origin = info.GetOrigin();
  // A lock reason counts only when it belongs to the store the lock comes from; then the
  // unreadable file is blamed, since no administrator's value or lock can be quoted from it.
  if (!state.lockReason.empty() && state.lockStore == origin) {
    throw StoreError(s + "the administrator store " + Quoted(origin) + " cannot be read (" +
                     state.lockReason + "), so every option is locked; nothing was saved");
  }
  s += "it is locked by the administrator";
  // The value and the store are added only when known, so a lock without a value reads "it is
  // locked by the administrator" followed directly by the store.
  if (info.HasAdminValue()) s += " at the value " + std::to_string(info.GetAdminValue());
  if (!origin.empty()) s += " in " + Quoted(origin);
  throw StoreError(s + ", above the store this session writes; nothing was saved");
}

void PartStore::WriteAdminValue(const PartOption& option, int value) {
  const std::string key(option.key);
  const QORResult r = settings::SetAdminValue(*m_pRepository, key.c_str(), value);
  // FailLockedAbove does not return, so the check below sees only other failures.
  if (r == QOR_E_LOCKED) FailLockedAbove(key);
  if (!QORSucceeded(r)) {
    throw StoreError("cannot set the administrator's value of " + key + " (error " +
                     std::to_string(r) + ")");
  }
}

void PartStore::SetAdminLock(const PartOption& option, bool locked) {
  const std::string key(option.key);
  const QORResult r = settings::SetLock(*m_pRepository, key.c_str(), locked);
  if (r == QOR_E_LOCKED) FailLockedAbove(key);
  if (!QORSucceeded(r)) {
    throw StoreError(std::string("cannot ") + (locked ? "lock " : "unlock ") + key + " (error " +
                     std::to_string(r) + ")");
  }
}

std::vector<settings::KeyState> PartStore::AdminKeys() const {
  return settings::SessionStoreKeys(*m_pRepository);
}

// Sets the value first, or clears it when there is none, and then the lock. If the lock step alone
// fails, the value step is not undone here.
void PartStore::SetAdministrator(const std::string& key, std::optional<int> value, bool locked) {
  const QORResult r = value.has_value()
                          ? settings::SetAdminValue(*m_pRepository, key.c_str(), *value)
                          : settings::ClearAdminValue(*m_pRepository, key.c_str());
  // A failed value step skips the lock and passes its own result on, so one pair of checks below
  // reports either failure.
  const QORResult l = QORSucceeded(r) ? settings::SetLock(*m_pRepository, key.c_str(), locked) : r;
  if (l == QOR_E_LOCKED) FailLockedAbove(key);
  if (!QORSucceeded(l)) {
    throw StoreError("cannot change the administrator's value and lock of " + key + " (error " +
                     std::to_string(l) + ")");
  }
}

// Edits and writes the store in one call, so no Save follows. The repository names the key that
// was refused in lockedKey; any other failure is reported as a failed save.
void PartStore::EditAdminStore(const std::function<void(settings::AdminRows& rows)>& edit) {
  std::string lockedKey;
  const QORResult r = settings::EditAdminStore(*m_pRepository, edit, &lockedKey);
  if (r == QOR_E_LOCKED) FailLockedAbove(lockedKey);
  if (!QORSucceeded(r)) FailSave();
}

// Static because it needs no open repository: a command can refuse early, before it constructs a
// PartStore.
void PartStore::CheckAdminWritable() {
  std::string reason;
  if (!settings::AdminStoreWritable(&reason)) {
    throw StoreError(reason.empty() ? std::string("the administrator store cannot be written")
                                    : reason);
  }
}

// Commit only moves the point Rollback returns to; the store's file is left to Save.
void PartStore::Checkpoint() { m_pRepository->Commit(0); }
void PartStore::Rollback() { m_pRepository->Rollback(); }

void PartStore::Save() {
  if (!QORSucceeded(m_pRepository->SaveRepository(nullptr))) FailSave();
}

void PartStore::CheckSaved() const {
  // Meant for after a save: unsaved changes left at that point mean it failed, while calling this
  // with edits still pending would throw as well.
  if (settings::HasUnsavedChanges(*m_pRepository, AdminLayer())) FailSave();
}

// Shared by Save, CheckSaved and EditAdminStore. The cause is whatever fault the repository
// reports for the session's own layer, and is left out of the sentence when there is none.
void PartStore::FailSave() const {
  const std::string fault = settings::StoreFault(*m_pRepository, AdminLayer());
  throw StoreError(std::string("cannot save the ") + StoreName() + " " + Quoted(OwnPath()) +
                   (fault.empty() ? std::string() : ": " + fault) + "; nothing was saved");
}

}  // namespace qoroptions
