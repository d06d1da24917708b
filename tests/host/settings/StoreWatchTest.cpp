// SPDX-License-Identifier: Apache-2.0
// The store-watching service: what it notices of stores changed on disk
// (saves by the repository, a store replaced by a rename, a store whose
// folders are made later), what it ignores, and how a wait ends.
#include "SettingsTestSupport.h"
#include "qorhost/StoreWatch.h"

#include <poll.h>

#include <atomic>
#include <csignal>

namespace settingstest {
namespace {

using qorhost::StoreWatcher;
using Changes = std::vector<std::string>;

// Seconds are far more than inotify needs; the limit only keeps a broken
// watcher from hanging the suite.
constexpr int kPatience = 5000;

TEST_F(SettingsTest, WatcherSeesSavesAndReplacementsOfTheStoresItWatches) {
  // Both stores exist before the watch starts.
  {
    QORSysSettingRepository& repository = Open();
    ASSERT_EQ(Write(repository, "Key", 1), QOR_S_OK);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  }
  Administer([](QORSysSettingRepository& r) { qorhost::settings::SetAdminValue(r, "Key", 0); });
  StoreWatcher watcher({m_userPath, m_adminPath});
  EXPECT_EQ(watcher.Wait(50), Changes{}) << "nothing changed yet";

  // A save by the repository (in this process; another process's save is the
  // same thing on disk).
  QORSysSettingRepository& repository = Reopen();
  ASSERT_EQ(Write(repository, "Key", 0), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(watcher.Wait(kPatience), Changes{m_userPath});
  qorhost::settings::DropAllRepositories();
  while (!watcher.Wait(50).empty()) {
  }

  // Other files in the same folders are not the stores.
  WriteFile(m_dir + "/admin/notes.txt", "x");
  WriteFile(m_userPath + "-journal", "x");
  EXPECT_EQ(watcher.Wait(50), Changes{});

  // A new file renamed over the administrator store.
  const std::string replacement = m_dir + "/admin/.new";
  WriteFile(replacement, "");
  while (!watcher.Wait(50).empty()) {
  }
  ASSERT_EQ(std::rename(replacement.c_str(), m_adminPath.c_str()), 0);
  EXPECT_EQ(watcher.Wait(kPatience), Changes{m_adminPath});
  EXPECT_EQ(watcher.TakeChanges(), Changes{}) << "one report per change";
}

TEST_F(SettingsTest, WatcherSeesAStoreWhoseFoldersAreMadeLater) {
  // Neither config/ nor config/qor/ exists: the watch starts at the test folder.
  StoreWatcher watcher({m_userPath});
  fs::create_directories(m_dir + "/unrelated");
  EXPECT_EQ(watcher.Wait(50), Changes{});

  // The folders, then the store, as the first save makes them.
  {
    QORSysSettingRepository& repository = Open();
    ASSERT_EQ(Write(repository, "Key", 1), QOR_S_OK);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  }
  EXPECT_EQ(watcher.Wait(kPatience), Changes{m_userPath});
  while (!watcher.Wait(50).empty()) {
  }
  // From now on the store's own folder is watched.
  WriteFile(m_userPath, "changed");
  EXPECT_EQ(watcher.Wait(kPatience), Changes{m_userPath});

  // The folder removed and made again: still watched.
  fs::remove_all(m_dir + "/config");
  while (!watcher.Wait(50).empty()) {
  }
  fs::create_directories(m_dir + "/config/qor");
  while (!watcher.Wait(50).empty()) {
  }
  WriteFile(m_userPath, "again");
  EXPECT_EQ(watcher.Wait(kPatience), Changes{m_userPath});
}

TEST_F(SettingsTest, WatcherFileDescriptorIsReadableOnlyAfterAChange) {
  fs::create_directories(m_dir + "/admin");
  StoreWatcher watcher({m_adminPath});
  pollfd fd{watcher.FileDescriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 50), 0) << "idle: nothing to read";
  WriteFile(m_adminPath, "x");
  ASSERT_EQ(::poll(&fd, 1, kPatience), 1);
  EXPECT_EQ(watcher.TakeChanges(), Changes{m_adminPath});
  EXPECT_EQ(::poll(&fd, 1, 0), 0) << "drained";
}

StoreWatcher* g_watcher = nullptr;
extern "C" void InterruptWatcher(int) { g_watcher->Interrupt(); }

TEST_F(SettingsTest, InterruptEndsAWaitFromAnotherThreadOrASignal) {
  {
    StoreWatcher watcher({m_userPath});
    std::thread other([&watcher] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      watcher.Interrupt();
    });
    EXPECT_EQ(watcher.Wait(), Changes{});
    other.join();
    EXPECT_TRUE(watcher.Interrupted());
    EXPECT_EQ(watcher.Wait(), Changes{}) << "an interrupted watcher waits no more";
  }
  StoreWatcher watcher({m_userPath});
  g_watcher = &watcher;
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = InterruptWatcher;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  ASSERT_EQ(std::raise(SIGUSR1), 0);
  EXPECT_EQ(watcher.Wait(), Changes{});
  EXPECT_TRUE(watcher.Interrupted());
  sigaction(SIGUSR1, &previous, nullptr);
  g_watcher = nullptr;
}

}  // namespace
}  // namespace settingstest
