// Fixture and helpers of the settings tests: a fresh temporary folder with the
// user's and the administrator's stores in it, direct SQLite access to look
// at what a store holds, and child processes.
#pragma once

#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"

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

#include <grp.h>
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
    std::string pattern = (fs::temp_directory_path() / "qor-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_userPath = m_dir + "/config/qor/settings.sqlite";
    m_adminPath = m_dir + "/admin/settings.sqlite";
    qorhost::settings::DropAllRepositories();
    qorhost::settings::SetStorePaths(StorePaths{m_userPath, m_adminPath});
    qorhost::settings::SetBusyTimeout(5000);
    qorhost::SetAdminSession(false);
    qorhost::settings::TakeMessages();
  }

  void TearDown() override {
    qorhost::trace::Stop();
    qorhost::fault::Reset();
    qorhost::settings::DropAllRepositories();
    qorhost::SetAdminSession(false);
    std::error_code ignored;
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_dir, ignored);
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

  std::string m_dir;
  std::string m_userPath;
  std::string m_adminPath;
};

// Starts body in a child process, which leaves with body's result through
// _exit, so nothing of the test runner runs twice.
inline pid_t Spawn(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(code);
  }
  return pid;
}

// The exit code of a child (or 128 + the signal that ended it; -1 on error).
inline int WaitFor(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

inline int InChild(const std::function<int()>& body) { return WaitFor(Spawn(body)); }

// A fresh start for a forked child: what the parent had open is not its own.
inline QORSysSettingRepository& OpenInChild(const StorePaths& paths, const char* name = "Part") {
  qorhost::settings::DropAllRepositories();
  qorhost::settings::SetStorePaths(paths);
  QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository(name, 0);
  if (repository == nullptr) _exit(90);
  return *repository;
}

// Drops root's power to read everything, so permissions hold in the child.
inline bool BecomeUnprivileged() {
  if (geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

}  // namespace settings_test
