// SPDX-License-Identifier: Apache-2.0
// Several processes sharing one store: changes to different keys survive
// each other's saves, concurrent saves both succeed, and a process killed in
// the middle of saving never leaves a store that is damaged or half written.
#include "SettingsTestSupport.h"

#include <fcntl.h>
#include <algorithm>
#include <csignal>
#include <random>

namespace settingstest {
namespace {

TEST_F(SettingsTest, ProcessesSavingDifferentKeysInTurnKeepBothChanges) {
  // This process reads the store, then another one saves a key of its own.
  QORSysSettingRepository& repository = Open();
  ASSERT_EQ(Write(repository, "Mine", 1), QOR_S_OK);
  const StorePaths paths{m_userPath, m_adminPath, m_systemPath};
  const int code = InChild([&] {
    QORSysSettingRepository& other = OpenInChild(paths);
    int value = 2;
    if (other.WriteAttr("Theirs", &value, 1) != QOR_S_OK) return 1;
    return other.SaveRepository(nullptr) == QOR_S_OK ? 0 : 2;
  });
  ASSERT_EQ(code, 0);
  // Saving here must not take back what the other process stored.
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  QORSysSettingRepository& fresh = Reopen();
  EXPECT_EQ(Read(fresh, "Mine"), 1);
  EXPECT_EQ(Read(fresh, "Theirs"), 2);
}

TEST_F(SettingsTest, ProcessesSavingAtOnceBothSucceed) {
  constexpr int kSaves = 40;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const StorePaths paths{m_userPath, m_adminPath, m_systemPath};
  std::vector<pid_t> children;
  for (const char* key : {"First", "Second"}) {
    children.push_back(Spawn([&, key] {
      close(gate[1]);
      QORSysSettingRepository& repository = OpenInChild(paths);
      char go = 0;
      if (read(gate[0], &go, 1) != 1) return 1;
      for (int i = 1; i <= kSaves; ++i) {
        if (repository.WriteAttr(key, &i, 1) != QOR_S_OK) return 2;
        const QORResult saved = repository.SaveRepository(nullptr);
        if (saved != QOR_S_OK) {
          std::fprintf(stderr, "save %d of %s: %d\n", i, key, saved);
          return 3;
        }
      }
      return 0;
    }));
  }
  close(gate[0]);
  ASSERT_EQ(write(gate[1], "gg", 2), 2);
  close(gate[1]);
  for (pid_t child : children) EXPECT_EQ(WaitFor(child), 0);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_EQ(Read(repository, "First"), kSaves);
  EXPECT_EQ(Read(repository, "Second"), kSaves);
}

TEST_F(SettingsTest, ProcessesFindingOneCorruptStoreMoveItAsideOnceAndKeepEverySave) {
  constexpr int kTrials = 60;
  constexpr int kProcesses = 4;
  const StorePaths paths{m_userPath, "", m_systemPath};
  const std::string folder = fs::path(m_userPath).parent_path().string();
  std::string junk;
  while (junk.size() < 8192) junk += "not a settings store\n";
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(folder);
    fs::create_directories(folder);
    WriteFile(m_userPath, junk);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(Spawn([&, p] {
        close(gate[1]);
        char go = 0;
        if (read(gate[0], &go, 1) != 1) return 1;
        QORSysSettingRepository& repository = OpenInChild(paths);
        const std::string key = "Process" + std::to_string(p);
        int value = trial;
        if (repository.WriteAttr(key.c_str(), &value, 1) != QOR_S_OK) return 3;
        return repository.SaveRepository(nullptr) == QOR_S_OK ? 0 : 4;
      }));
    }
    close(gate[0]);
    ASSERT_EQ(write(gate[1], std::string(kProcesses, 'g').data(), kProcesses), kProcesses);
    close(gate[1]);
    for (pid_t child : children) EXPECT_EQ(WaitFor(child), 0);
    // One backup, of the corrupt file; every process's save is in the store.
    EXPECT_EQ(ReadFile(m_userPath + ".corrupt-1"), junk);
    ASSERT_FALSE(fs::exists(m_userPath + ".corrupt-2")) << "a sound store was moved aside";
    std::map<std::string, int> expected;
    for (int p = 0; p < kProcesses; ++p) expected["Process" + std::to_string(p)] = trial;
    ASSERT_EQ(RawStore(m_userPath).Values("Part"), expected);
  }
}

TEST_F(SettingsTest, ProcessKilledWhileSavingLeavesSomeCompletedSave) {
  constexpr int kKeys = 12;
  constexpr int kKills = 300;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  const StorePaths paths{m_userPath, m_adminPath, m_systemPath};
  std::vector<std::string> keys;
  for (int k = 0; k < kKeys; ++k) keys.push_back("Key" + std::to_string(k));
  std::mt19937 random(20261222);
  // Kills land within the first few saves of each child: the window starts
  // at 4 ms and follows the speed of this build and machine (a sanitizer
  // build under load saves many times slower), widening while no child
  // completes a save and narrowing while children complete many.
  int window = 4000;  // microseconds

  int known = 0;  // the value every key held after the last check (0: none yet)
  int kills = 0;
  int interrupted = 0;  // kills that left a save's journal behind
  for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
    SCOPED_TRACE("kill " + std::to_string(kills));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The child saves ever higher values under every key, telling each
    // completed save; it is killed somewhere along the way.
    const pid_t child = Spawn([&] {
      close(report[0]);
      QORSysSettingRepository& repository = OpenInChild(paths);
      int value = 0;
      repository.ReadAttr("Key0", &value, 1);
      if (write(report[1], "R", 1) != 1) return 1;
      for (int next = value + 1;; ++next) {
        for (const std::string& key : keys) repository.WriteAttr(key.c_str(), &next, 1);
        if (repository.SaveRepository(nullptr) != QOR_S_OK) return 2;
        if (write(report[1], &next, sizeof next) != sizeof next) return 3;
      }
    });
    ASSERT_GT(child, 0);
    close(report[1]);
    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, window)(random)));
    kill(child, SIGKILL);
    ASSERT_EQ(WaitFor(child), 128 + SIGKILL);
    if (fs::exists(m_userPath + "-journal")) ++interrupted;
    int reported = known;
    int value = 0;
    while (read(report[0], &value, sizeof value) == sizeof value) reported = value;
    close(report[0]);
    if (reported == known) window = std::min(window * 2, 1000000);
    if (reported > known + 4) window = std::max(window / 2, 1000);

    // The next process opens the store cleanly and finds one save whole: the
    // last one reported, or the one the kill interrupted right after it
    // committed.
    qorhost::settings::TakeMessages();
    QORSysSettingRepository& repository = Reopen();
    EXPECT_EQ(qorhost::settings::TakeMessages(), std::vector<std::string>{});
    std::optional<int> first = Read(repository, "Key0");
    const int found = first.value_or(0);
    EXPECT_TRUE(found == reported || found == reported + 1)
        << "found " << found << ", last reported " << reported;
    for (const std::string& key : keys) {
      ASSERT_EQ(Read(repository, key.c_str()), first) << key;
    }
    known = found;
    qorhost::settings::DropAllRepositories();
  }
  RecordProperty("kills", kills);
  RecordProperty("kills_inside_a_save", interrupted);
  EXPECT_GE(kills, 100) << "too few kills within the time bound";
  EXPECT_GT(interrupted, 0) << "no kill landed inside a save";
  EXPECT_GT(known, 0) << "no save ever completed";
  EXPECT_FALSE(fs::exists(m_userPath + ".corrupt-1"));
}

TEST_F(SettingsTest, AdministratorSaveKilledWhileUsersReadLeavesEveryReadWhole) {
  constexpr int kKeys = 8;
  constexpr int kKills = 150;
  constexpr int kReaders = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  // Readers run as an ordinary user, who may read the administrator store
  // but neither write it nor its folder.
  fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const std::string adminPath = m_adminPath;
  const std::string systemPath = m_systemPath;
  std::vector<std::string> keys;
  for (int k = 0; k < kKeys; ++k) keys.push_back("Key" + std::to_string(k));
  Administer([&](QORSysSettingRepository& repository) {
    for (const std::string& key : keys) {
      qorhost::settings::SetAdminValue(repository, key.c_str(), 0);
      qorhost::settings::SetLock(repository, key.c_str(), true);
    }
  });

  // Each reader opens the store afresh, over and over, until told to stop:
  // every read of it (here of every key at once: a listing) must find one
  // save's values under every key.
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(Spawn([&] {
      close(stop[1]);
      if (!BecomeUnprivileged()) return 10;
      fcntl(stop[0], F_SETFL, O_NONBLOCK);
      for (int reads = 0;; ++reads) {
        char byte = 0;
        if (read(stop[0], &byte, 1) == 0) return reads > 0 ? 0 : 11;
        QORSysSettingRepository& repository = OpenInChild(StorePaths{"", adminPath, systemPath});
        if (!qorhost::settings::StoreReadable(repository, true)) return 12;
        const std::vector<qorhost::settings::KeyState> listed =
            qorhost::settings::ListKeys(repository);
        if (listed.size() != keys.size()) return 13;
        std::optional<int> first;
        for (const qorhost::settings::KeyState& state : listed) {
          if (!state.locked || !state.adminValue.has_value()) return 13;
          if (first.has_value() && *first != *state.adminValue) return 14;
          first = state.adminValue;
        }
      }
    }));
  }
  close(stop[0]);

  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> delay(0, 6000);  // microseconds
  const StorePaths paths{"", m_adminPath, m_systemPath};
  int kills = 0;
  int interrupted = 0;  // kills that left a save's new file behind
  for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
    SCOPED_TRACE("kill " + std::to_string(kills));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t saver = Spawn([&] {
      close(ready[0]);
      qorhost::SetAdminSession(true);
      QORSysSettingRepository& repository = OpenInChild(paths);
      int value = 0;
      repository.ReadAttr("Key0", &value, 1);
      if (write(ready[1], "R", 1) != 1) return 1;
      for (int next = value + 1;; ++next) {
        for (const std::string& key : keys) {
          qorhost::settings::SetAdminValue(repository, key.c_str(), next);
        }
        if (repository.SaveRepository(nullptr) != QOR_S_OK) return 2;
      }
    });
    ASSERT_GT(saver, 0);
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(saver, SIGKILL);
    ASSERT_EQ(WaitFor(saver), 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(m_adminPath + "-journal"));
    for (const auto& entry : fs::directory_iterator(fs::path(m_adminPath).parent_path())) {
      if (entry.path() != fs::path(m_adminPath)) {
        ++interrupted;
        break;
      }
    }
  }
  close(stop[1]);
  for (pid_t reader : readers) EXPECT_EQ(WaitFor(reader), 0);
  RecordProperty("kills", kills);
  RecordProperty("kills_inside_a_save", interrupted);
  EXPECT_GE(kills, 50) << "too few kills within the time bound";
  EXPECT_GT(interrupted, 0) << "no kill landed inside a save";
  // What killed saves left beside the store goes with the next save.
  Administer([&](QORSysSettingRepository& repository) {
    qorhost::settings::SetAdminValue(repository, "Key0", -1);
  });
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fs::path(m_adminPath).parent_path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{fs::path(m_adminPath).filename().string()});
}

}  // namespace
}  // namespace settingstest
