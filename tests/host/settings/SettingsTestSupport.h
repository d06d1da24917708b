// SPDX-License-Identifier: Apache-2.0
// Fixture and helpers of the settings tests: a fresh temporary folder with the
// user's and the administrator's stores in it, whole files and direct SQLite
// access to what a store holds (all from tests/support), and a forked
// child's opening.
#pragma once

#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "qortest/ChildProcess.h"
#include "qortest/Files.h"
#include "qortest/RawStore.h"
#include "qortest/TemporaryStores.h"
#include "qortest/Unprivileged.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace settingstest {

namespace fs = std::filesystem;
using qorhost::settings::StorePaths;
using qortest::RawStore;
using qortest::ReadFile;
using qortest::WriteFile;

inline timespec ModificationTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return timespec{-1, -1};
  return st.st_mtim;
}

inline bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool Contains(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& m : messages) {
    if (m.find(part) != std::string::npos) return true;
  }
  return false;
}

// Every test gets its own folder and stores, a user session, and no
// repository left from an earlier test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_stores.emplace("qor-settings", qortest::StoreFiles{.user = "config/qor/settings.sqlite",
                                                         .admin = "admin/settings.sqlite"});
    m_dir = m_stores->Directory().string();
    m_userPath = m_stores->UserStore();
    m_adminPath = m_stores->AdminStore();
    m_systemPath = m_stores->SystemStore();
    qorhost::settings::DropAllRepositories();
    qorhost::settings::SetStorePaths(m_stores->Paths());
    qorhost::settings::SetBusyTimeout(5000);
    qorhost::SetAdminSession(false);
    qorhost::settings::TakeMessages();
  }

  void TearDown() override {
    qorhost::trace::Stop();
    qorhost::fault::Reset();
    qorhost::settings::DropAllRepositories();
    qorhost::SetAdminSession(false);
    m_stores.reset();
  }

  // The repository, opened as the page opens it (the reference is kept by
  // the host until DropAllRepositories).
  static QORSysSettingRepository& Open(const char* name = "Part") {
    QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository(name, 0);
    if (repository == nullptr) throw std::runtime_error("no repository");
    return *repository;
  }

  // What a fresh process would see: every repository dropped and read again.
  static QORSysSettingRepository& Reopen(const char* name = "Part") {
    qorhost::settings::DropAllRepositories();
    return Open(name);
  }

  // The value ReadAttr gives, or none (then the caller's -2 must be intact).
  static std::optional<int> Read(QORSysSettingRepository& repository, const char* key) {
    int value = -2;
    const QORResult result = repository.ReadAttr(key, &value, 1);
    if (result == QOR_E_NOTFOUND) {
      EXPECT_EQ(value, -2) << key;
      return std::nullopt;
    }
    EXPECT_EQ(result, QOR_S_OK) << key;
    return value;
  }

  static QORResult Write(QORSysSettingRepository& repository, const char* key, int value) {
    return repository.WriteAttr(key, &value, 1);
  }

  // Runs change in an administrator session and saves the administrator
  // store; afterwards the process is back in a user session with nothing open.
  static void Administer(const std::function<void(QORSysSettingRepository&)>& change,
                         const char* name = "Part") {
    qorhost::SetAdminSession(true);
    QORSysSettingRepository& repository = Reopen(name);
    change(repository);
    const QORResult saved = repository.SaveRepository(nullptr);
    EXPECT_TRUE(saved == QOR_S_OK || saved == QOR_S_FALSE) << saved;
    qorhost::SetAdminSession(false);
    qorhost::settings::DropAllRepositories();
  }

  // Administer, on the administrator store at path (m_systemPath: the
  // system store, which an administrator session writes when none is named).
  void AdministerStore(const std::string& path,
                       const std::function<void(QORSysSettingRepository&)>& change) const {
    const std::string named = path == m_systemPath ? "" : path;
    qorhost::settings::DropAllRepositories();
    qorhost::settings::SetStorePaths(StorePaths{m_userPath, named, m_systemPath});
    Administer(change);
    qorhost::settings::SetStorePaths(StorePaths{m_userPath, m_adminPath, m_systemPath});
  }

  // The stores are set with SetStorePaths, not through the environment.
  std::optional<qortest::TemporaryStores> m_stores;
  std::string m_dir;
  std::string m_userPath;
  std::string m_adminPath;
  std::string m_systemPath;  // the system administrator store, above m_adminPath
};

using qortest::BecomeUnprivileged;
using qortest::InChild;
using qortest::Spawn;
using qortest::WaitFor;

// A fresh start for a forked child: what the parent had open is not its own.
inline QORSysSettingRepository& OpenInChild(const StorePaths& paths, const char* name = "Part") {
  qorhost::settings::DropAllRepositories();
  qorhost::settings::SetStorePaths(paths);
  QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository(name, 0);
  if (repository == nullptr) _exit(90);
  return *repository;
}

}  // namespace settingstest
