#include "PartStore.h"

#include "QORSysSettingRepository.h"
#include "qorhost/Host.h"
#include "settings/RepositoryPrivate.h"

#include <mutex>

namespace qoroptions {

namespace {

namespace settings = qorhost::settings;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The session's own layer: what it reads from and saves to.
bool AdminLayer() { return qorhost::IsAdminSession(); }

}  // namespace

PartStore::PartStore() {
  m_pRepository = QORSysSettingRepository::GetRepository(std::string(kPartRepository).c_str(), 0);
  if (m_pRepository == nullptr) {
    throw StoreError("cannot open the settings repository " + std::string(kPartRepository));
  }
  QORSysSettingRepository::Private& d = *m_pRepository->GetPrivate();
  std::lock_guard lock(d.mutex);
  // The repository has already said why on standard error; a store it could
  // not read is never written, so going on would show and save nothing real.
  const auto& own = AdminLayer() ? d.adminStore : d.userStore;
  if (!own.readable) {
    const std::string path = own.path;
    m_pRepository->Release();
    m_pRepository = nullptr;
    throw StoreError(std::string("cannot read the ") +
                     (AdminLayer() ? "administrator store " : "settings store ") + Quoted(path));
  }
}

PartStore::~PartStore() {
  if (m_pRepository != nullptr) m_pRepository->Release();
}

settings::KeyState PartStore::State(const PartOption& option) const {
  return settings::GetKeyState(*m_pRepository, std::string(option.key).c_str());
}

std::string PartStore::UserStorePath() const { return settings::CurrentStorePaths().user; }
std::string PartStore::AdminStorePath() const { return settings::CurrentStorePaths().admin; }

void PartStore::WriteUserValue(const PartOption& option, int value) {
  const std::string key(option.key);
  const QORResult r = m_pRepository->WriteAttr(key.c_str(), &value, 1);
  if (r == QOR_E_LOCKED) throw StoreError(key + " is locked by the administrator");
  if (!QORSucceeded(r)) throw StoreError("cannot write " + key + " (error " + std::to_string(r) + ")");
}

void PartStore::WriteAdminValue(const PartOption& option, int value) {
  const std::string key(option.key);
  const QORResult r = settings::SetAdminValue(*m_pRepository, key.c_str(), value);
  if (!QORSucceeded(r)) {
    throw StoreError("cannot set the administrator's value of " + key + " (error " +
                     std::to_string(r) + ")");
  }
}

void PartStore::SetAdminLock(const PartOption& option, bool locked) {
  const std::string key(option.key);
  const QORResult r = settings::SetLock(*m_pRepository, key.c_str(), locked);
  if (!QORSucceeded(r)) {
    throw StoreError(std::string("cannot ") + (locked ? "lock " : "unlock ") + key + " (error " +
                     std::to_string(r) + ")");
  }
}

void PartStore::CheckAdminWritable() {
  std::string reason;
  if (!settings::AdminStoreWritable(&reason)) {
    throw StoreError(reason.empty() ? std::string("the administrator store cannot be written")
                                    : reason);
  }
}

void PartStore::Checkpoint() { m_pRepository->Commit(0); }
void PartStore::Rollback() { m_pRepository->Rollback(); }

void PartStore::Save() {
  const QORResult r = m_pRepository->SaveRepository(nullptr);
  if (!QORSucceeded(r)) {
    const std::string path = AdminLayer() ? AdminStorePath() : UserStorePath();
    throw StoreError(std::string("cannot save the ") +
                     (AdminLayer() ? "administrator store " : "settings store ") + Quoted(path));
  }
}

void PartStore::CheckSaved() const {
  QORSysSettingRepository::Private& d = *m_pRepository->GetPrivate();
  std::lock_guard lock(d.mutex);
  const auto& layer = AdminLayer() ? d.admin : d.user;
  for (const auto& [key, entry] : layer.Entries()) {
    if (entry.work != entry.saved) {
      const auto& store = AdminLayer() ? d.adminStore : d.userStore;
      throw StoreError(std::string("cannot save the ") +
                       (AdminLayer() ? "administrator store " : "settings store ") +
                       Quoted(store.path));
    }
  }
}

}  // namespace qoroptions
