// SPDX-License-Identifier: Apache-2.0
// A repository reads its rows from each store whole when it is opened, and
// again only when asked to: every operation sees, saves, lists and copies
// what the stores held then, and a save writes the changes alone.
#include "SettingsTestSupport.h"

#include <algorithm>

namespace settingstest {
namespace {

namespace settings = qorhost::settings;

std::string Bulk(int i) { return "Bulk_" + std::to_string(i); }

class StoreReadTest : public SettingsTest {
 protected:
  // A user store of "Part" holding PRT_Settings_Thread = 1 and count more
  // keys Bulk_i = i, written behind the host's back.
  void MakeLargeStore(int count) {
    QORSysSettingRepository& repository = Reopen();
    ASSERT_EQ(Write(repository, "PRT_Settings_Thread", 1), QOR_S_OK);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    settings::DropAllRepositories();
    RawStore raw(m_userPath);
    ASSERT_EQ(raw.Exec("BEGIN"), SQLITE_OK);
    for (int i = 0; i < count; ++i) raw.Set("Part", Bulk(i).c_str(), i);
    ASSERT_EQ(raw.Exec("COMMIT"), SQLITE_OK);
  }

  static std::map<std::string, int> LargeStoreValues(int count) {
    std::map<std::string, int> values{{"PRT_Settings_Thread", 1}};
    for (int i = 0; i < count; ++i) values[Bulk(i)] = i;
    return values;
  }

  static std::optional<int> ListedValue(const std::vector<settings::KeyState>& listed,
                                        const std::string& key) {
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const settings::KeyState& s) { return s.key == key; });
    return it == listed.end() ? std::nullopt : it->value;
  }
};

TEST_F(StoreReadTest, EveryKeyIsReadWrittenResetListedAndCopied) {
  constexpr int kKeys = 3000;
  MakeLargeStore(kKeys);
  Administer([](QORSysSettingRepository& repository) {
    EXPECT_EQ(settings::SetAdminValue(repository, "Bulk_7", 70), QOR_S_OK);
    EXPECT_EQ(settings::SetLock(repository, "Bulk_7", true), QOR_S_OK);
    EXPECT_EQ(settings::SetAdminValue(repository, "Bulk_9", 1), QOR_S_OK);
  });
  QORSysSettingRepository& repository = Reopen();
  EXPECT_EQ(Write(repository, "Bulk_7", 1), QOR_E_LOCKED);
  EXPECT_EQ(Read(repository, "Bulk_17"), 17);
  EXPECT_EQ(Read(repository, "Bulk_7"), 70);
  EXPECT_EQ(settings::GetKeyState(repository, "Bulk_8").value, 8);
  // The save decision weighs a value against what the store holds: the
  // administrator's value over a stored value of the user's is a change.
  ASSERT_EQ(Write(repository, "Bulk_9", 1), QOR_S_OK);
  ASSERT_EQ(Write(repository, "Bulk_5", 500), QOR_S_OK);
  // A reset deletes the stored value.
  std::string reset = "Bulk_3";
  char* keys[] = {reset.data()};
  ASSERT_EQ(repository.ResetToAdminValues(keys, 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);

  std::map<std::string, int> expected = LargeStoreValues(kKeys);
  expected["Bulk_9"] = 1;
  expected["Bulk_5"] = 500;
  expected.erase("Bulk_3");
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), expected);
  // A listing and a copy take every key.
  const std::vector<settings::KeyState> listed = settings::ListKeys(repository);
  EXPECT_EQ(listed.size(), expected.size());
  EXPECT_EQ(ListedValue(listed, Bulk(kKeys - 1)), kKeys - 1);
  EXPECT_EQ(ListedValue(listed, "Bulk_7"), 70);
  EXPECT_EQ(ListedValue(listed, "Bulk_3"), std::nullopt);
  const std::string copy = m_dir + "/copy.sqlite";
  ASSERT_EQ(repository.SaveRepository(copy.c_str()), QOR_S_OK);
  EXPECT_EQ(RawStore(copy).Values("Part"), expected);
}

// Another process saves after the opening: what the process sees stays
// what it read until the stores are read again, and nothing read becomes a
// write of its own.
TEST_F(StoreReadTest, WhatWasReadStaysUntilTheStoresAreReadAgain) {
  constexpr int kKeys = 100;
  MakeLargeStore(kKeys);
  QORSysSettingRepository& repository = Reopen();
  {
    RawStore other(m_userPath);
    other.Set("Part", "Bulk_1", 10);
    other.Set("Part", "Bulk_2", 20);
    other.Set("Part", "PRT_Settings_Thread", 0);
  }
  EXPECT_EQ(Read(repository, "Bulk_1"), 1);
  EXPECT_EQ(Read(repository, "PRT_Settings_Thread"), 1);
  EXPECT_EQ(ListedValue(settings::ListKeys(repository), "Bulk_2"), 2);
  EXPECT_FALSE(settings::HasUnsavedChanges(repository, false));

  ASSERT_EQ(Write(repository, "Bulk_4", 40), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  std::map<std::string, int> expected = LargeStoreValues(kKeys);
  expected["Bulk_1"] = 10;
  expected["Bulk_2"] = 20;
  expected["Bulk_4"] = 40;
  expected["PRT_Settings_Thread"] = 0;
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), expected);

  EXPECT_TRUE(settings::ReloadStores(repository, {}).empty());
  EXPECT_EQ(Read(repository, "Bulk_1"), 10);
  EXPECT_EQ(Read(repository, "PRT_Settings_Thread"), 0);
}

}  // namespace
}  // namespace settingstest
