// Fixture and helpers of the settings tests: a fresh temporary folder with the
// user's and the administrator's stores in it (from tests/support), direct
// SQLite access to look at what a store holds, and a forked child's opening.
#pragma once

#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "qortest/ChildProcess.h"
#include "qortest/TemporaryStores.h"
#include "qortest/Unprivileged.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace settings_test {

namespace fs = std::filesystem;
using qorhost::settings::StorePaths;

inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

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

// A store as SQLite sees it, bypassing the repository.
class RawStore {
 public:
  explicit RawStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  RawStore(const RawStore&) = delete;
  RawStore& operator=(const RawStore&) = delete;
  ~RawStore() { sqlite3_close_v2(m_db); }

  int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

  std::map<std::string, int> Values(const char* repository) {
    std::map<std::string, int> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, value FROM setting WHERE repository = ?1", -1, &stmt,
                           nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(m_db);
      return out;
    }
    sqlite3_bind_text(stmt, 1, repository, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
          sqlite3_column_int(stmt, 1);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  void Set(const char* repository, const char* key, int value) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(m_db,
                                 "INSERT OR REPLACE INTO setting(repository, name, value)"
                                 " VALUES (?1, ?2, ?3)",
                                 -1, &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(m_db);
    sqlite3_bind_text(stmt, 1, repository, -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, key, -1, SQLITE_STATIC);
    sqlite3_bind_int(stmt, 3, value);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
  }

 private:
  sqlite3* m_db = nullptr;
};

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

}  // namespace settings_test
