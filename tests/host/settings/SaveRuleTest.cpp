// SPDX-License-Identifier: Apache-2.0
// What a save writes: only real changes. A key without a user value in the
// store whose working value is what it reads as anyway (the administrator's
// value, else what the repository's schema says it shows with nothing
// stored) stays without one; inside the process nothing of this shows.
#include "SettingsTestSupport.h"

#include <array>
#include <string>

namespace settingstest {
namespace {

TEST_F(SettingsTest, OnlyRealChangesReachTheStore) {
  struct Row {
    const char* what;
    const char* key;
    std::optional<int> stored = std::nullopt;  // the user's value in the store beforehand
    std::optional<int> admin = std::nullopt;   // the administrator's unlocked value
    int written;
    std::optional<int> saved = std::nullopt;  // the user's value in the store afterwards
  };
  const std::array<Row, 9> rows = {{
      {.what = "equals-one key, off as shown", .key = "PRT_Settings_Surface_IWO", .written = 0},
      {.what = "non-zero key, on as shown", .key = "PRT_Settings_Thread_Standard", .written = 1},
      {.what = "the not-set value", .key = "PRT_Settings_Thread", .written = -2},
      {.what = "the administrator's value over the shown one",
       .key = "PRT_Settings_SurfaceBased_Color",
       .admin = 0,
       .written = 0},
      {.what = "shown with nothing stored, but not the administrator's",
       .key = "PRT_Settings_NonManifold_Warning",
       .admin = 1,
       .written = 0,
       .saved = 0},
      {.what = "a real change", .key = "PRT_Settings_Vid_Panel", .written = 0, .saved = 0},
      {.what = "an existing user value is updated",
       .key = "PRT_Settings_Technological_Result_Parms",
       .stored = 1,
       .written = 0,
       .saved = 0},
      {.what = "a key the schema does not know",
       .key = "PRT_Settings_Other",
       .written = -2,
       .saved = -2},
      {.what = "an existing value of another key stays",
       .key = "Kept",
       .stored = 7,
       .written = 7,
       .saved = 7},
  }};
  QORSysSettingRepository& first = Open();
  for (const Row& row : rows) {
    if (row.stored) {
      ASSERT_EQ(Write(first, row.key, *row.stored), QOR_S_OK) << row.key;
    }
  }
  ASSERT_EQ(first.SaveRepository(nullptr), QOR_S_OK);
  Administer([&](QORSysSettingRepository& repository) {
    for (const Row& row : rows) {
      if (row.admin) {
        EXPECT_EQ(qorhost::settings::SetAdminValue(repository, row.key, *row.admin), 0);
      }
    }
  });

  QORSysSettingRepository& repository = Open();
  for (const Row& row : rows) ASSERT_EQ(Write(repository, row.key, row.written), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  const std::map<std::string, int> stored = RawStore(m_userPath).Values("Part");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto it = stored.find(row.key);
    EXPECT_EQ(it == stored.end() ? std::nullopt : std::optional<int>(it->second), row.saved);
    // Inside the process a read gives what was written, saved or not.
    EXPECT_EQ(Read(repository, row.key), row.written);
  }
  // What was left out is nothing left to save: a second save touches nothing.
  EXPECT_FALSE(qorhost::settings::HasUnsavedChanges(repository, false));
  const timespec before = ModificationTime(m_userPath);
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_FALSE);
  EXPECT_TRUE(SameTime(ModificationTime(m_userPath), before));
  // Checkpoints behave as before: a rollback returns to what was written.
  ASSERT_EQ(Write(repository, "PRT_Settings_Surface_IWO", 1), QOR_S_OK);
  EXPECT_TRUE(qorhost::settings::HasUnsavedChanges(repository, false));
  ASSERT_EQ(repository.Rollback(), QOR_S_OK);
  EXPECT_EQ(Read(repository, "PRT_Settings_Surface_IWO"), 0);
  EXPECT_FALSE(qorhost::settings::HasUnsavedChanges(repository, false));

  // Another process reads the keys left out as it would without a user
  // value: the administrator's where there is one.
  QORSysSettingRepository& fresh = Reopen();
  EXPECT_EQ(Read(fresh, "PRT_Settings_SurfaceBased_Color"), 0);
  EXPECT_EQ(qorhost::settings::GetKeyState(fresh, "PRT_Settings_SurfaceBased_Color").origin,
            qorhost::settings::Origin::Administrator);
  EXPECT_EQ(Read(fresh, "PRT_Settings_Surface_IWO"), std::nullopt);
}

// The page's reset drops the user's values; the page then writes every
// option again on the next click, each as it shows now. Those writes are
// no values of the user's: the save drops what the store held, and the keys
// go on following the administrator. A cancel takes the reset back.
TEST_F(SettingsTest, KeysResetBeforeTheNextClickAreDroppedFromTheStore) {
  const char* kThread = "PRT_Settings_Thread";  // shows off with nothing stored
  const char* kVid = "PRT_Settings_Vid_Panel";  // the administrator's 1
  const char* kIwo = "PRT_Settings_Surface_IWO";
  const char* kColor = "PRT_Settings_SurfaceBased_Color";
  const char* kStd = "PRT_Settings_Thread_Standard";  // shows on with nothing stored
  // The user's values, each one a real change when it was made.
  const auto prepare = [&] {
    QORSysSettingRepository& repository = Reopen();
    ASSERT_EQ(Write(repository, kThread, 1), QOR_S_OK);
    ASSERT_EQ(Write(repository, kVid, 0), QOR_S_OK);
    ASSERT_EQ(Write(repository, kColor, 0), QOR_S_OK);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    qorhost::settings::DropAllRepositories();
    // A user value equal to what the key shows with nothing stored.
    RawStore(m_userPath).Set("Part", kStd, 1);
  };
  prepare();
  Administer([&](QORSysSettingRepository& repository) {
    EXPECT_EQ(qorhost::settings::SetAdminValue(repository, kVid, 1), 0);
  });
  std::array<char*, 4> keys{const_cast<char*>(kThread), const_cast<char*>(kVid),
                            const_cast<char*>(kColor), const_cast<char*>(kStd)};

  // Reset, then a click: every option written as it shows, one changed.
  QORSysSettingRepository& repository = Open();
  ASSERT_EQ(repository.ResetToAdminValues(keys.data(), static_cast<int>(keys.size())), QOR_S_OK);
  ASSERT_EQ(Write(repository, kThread, 0), QOR_S_OK);
  ASSERT_EQ(Write(repository, kVid, 1), QOR_S_OK);
  ASSERT_EQ(Write(repository, kColor, 0), QOR_S_OK);  // a real value: it shows on reset
  ASSERT_EQ(Write(repository, kStd, 1), QOR_S_OK);
  ASSERT_EQ(Write(repository, kIwo, 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{{kColor, 0}, {kIwo, 1}}));
  EXPECT_EQ(Read(repository, kThread), 0);
  EXPECT_EQ(Read(repository, kVid), 1);
  EXPECT_FALSE(qorhost::settings::HasUnsavedChanges(repository, false));
  QORSysSettingRepository& fresh = Reopen();
  EXPECT_EQ(qorhost::settings::GetKeyState(fresh, kVid).origin,
            qorhost::settings::Origin::Administrator);
  EXPECT_EQ(Read(fresh, kThread), std::nullopt);
  EXPECT_EQ(Read(fresh, kStd), std::nullopt);

  // Reset, click, cancel: the checkpoint holds the user's values again, and
  // so does the store after the next save.
  prepare();
  QORSysSettingRepository& cancelled = Reopen();
  ASSERT_EQ(cancelled.ResetToAdminValues(keys.data(), static_cast<int>(keys.size())), QOR_S_OK);
  ASSERT_EQ(Write(cancelled, kThread, 0), QOR_S_OK);
  ASSERT_EQ(cancelled.Rollback(), QOR_S_OK);
  ASSERT_EQ(cancelled.Commit(0), QOR_S_OK);
  ASSERT_EQ(Write(cancelled, kThread, 0), QOR_S_OK);
  ASSERT_EQ(Write(cancelled, kIwo, 1), QOR_S_OK);
  ASSERT_EQ(cancelled.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(
      RawStore(m_userPath).Values("Part"),
      (std::map<std::string, int>{{kThread, 0}, {kVid, 0}, {kColor, 0}, {kStd, 1}, {kIwo, 1}}));

  // The stores read again while the page is open (another program saved):
  // a reset key that is kept stays reset, even where the store's value
  // changed meanwhile; one that is not kept takes the store's value back.
  const struct {
    const char* kept;
    std::optional<int> otherProgramsStd;
    std::map<std::string, int> after;
  } reloads[] = {
      {kThread, {}, {{kVid, 0}, {kColor, 0}, {kStd, 1}, {kIwo, 1}}},
      {kStd, 0, {{kThread, 1}, {kVid, 0}, {kColor, 0}, {kIwo, 1}}},
  };
  for (const auto& r : reloads) {
    SCOPED_TRACE(r.kept);
    prepare();
    QORSysSettingRepository& reloaded = Reopen();
    ASSERT_EQ(reloaded.ResetToAdminValues(keys.data(), static_cast<int>(keys.size())), QOR_S_OK);
    ASSERT_EQ(Write(reloaded, kStd, 1), QOR_S_OK);
    ASSERT_EQ(Write(reloaded, kThread, 0), QOR_S_OK);
    if (r.otherProgramsStd) RawStore(m_userPath).Set("Part", kStd, *r.otherProgramsStd);
    EXPECT_EQ(qorhost::settings::ReloadStores(reloaded, {r.kept}), std::vector<std::string>{});
    ASSERT_EQ(reloaded.SaveRepository(nullptr), QOR_S_OK);
    EXPECT_EQ(RawStore(m_userPath).Values("Part"), r.after);
  }
}

TEST_F(SettingsTest, ARepositoryWithoutASchemaStoresEveryChangedValue) {
  QORSysSettingRepository& repository = Open("Other");
  ASSERT_EQ(Write(repository, "PRT_Settings_Surface_IWO", 0), QOR_S_OK);
  ASSERT_EQ(Write(repository, "PRT_Settings_Thread", -2), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(
      RawStore(m_userPath).Values("Other"),
      (std::map<std::string, int>{{"PRT_Settings_Surface_IWO", 0}, {"PRT_Settings_Thread", -2}}));
}

}  // namespace
}  // namespace settingstest
