// SPDX-License-Identifier: Apache-2.0
// Behaviour of one process's settings repository: the read rule over the two
// layers, locks, checkpoints, saving, resets, names, lifetime and trace.
#include "SettingsTestSupport.h"
#include "qortest/FreshProcess.h"

#include <array>
#include <string>

namespace settingstest {
namespace {

using qorhost::settings::Origin;

// Each row is one combination of user value, administrator value and lock under a key of its own,
// so all seven share one pair of stores. The user's part is saved first, the administrator's part
// is added next, and a user session then reads each key in three ways that must agree: a plain
// read, GetKeyState and GetInfo.
TEST_F(SettingsTest, ReadRuleOverUserAndAdministratorLayers) {
  struct Row {
    const char* key;
    std::optional<int> user = std::nullopt;
    std::optional<int> admin = std::nullopt;
    bool locked;
    // Left empty where no layer may give a value. For LockedWithoutAdminValue that holds although
    // the user stored 1: the lock hides the user's value and there is no administrator value to
    // take its place.
    std::optional<int> expected = std::nullopt;
    Origin origin;
  };
  const std::array<Row, 7> rows = {{
      {.key = "UserOnly", .user = 7, .locked = false, .expected = 7, .origin = Origin::User},
      {.key = "AdminOnly",
       .admin = 0,
       .locked = false,
       .expected = 0,
       .origin = Origin::Administrator},
      {.key = "UserOverAdmin",
       .user = 1,
       .admin = 0,
       .locked = false,
       .expected = 1,
       .origin = Origin::User},
      {.key = "LockedTakesAdmin",
       .user = 1,
       .admin = 0,
       .locked = true,
       .expected = 0,
       .origin = Origin::Administrator},
      {.key = "LockedWithoutAdminValue", .user = 1, .locked = true, .origin = Origin::Unset},
      {.key = "LockedAdminNoUser",
       .admin = 1,
       .locked = true,
       .expected = 1,
       .origin = Origin::Administrator},
      {.key = "Nothing", .locked = false, .origin = Origin::Unset},
  }};
  // The user's values are stored before the administrator locks, as a user
  // who chose something the administrator later decided for everyone.
  {
    QORSysSettingRepository& repository = Open();
    for (const Row& row : rows) {
      if (row.user) {
        ASSERT_EQ(Write(repository, row.key, *row.user), QOR_S_OK) << row.key;
      }
    }
    // Without the save the values would exist only in this repository's memory, and the rows with
    // a user value would test nothing once the stores are opened again.
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  }
  Administer([&](QORSysSettingRepository& repository) {
    for (const Row& row : rows) {
      // This asks whether a value is present, not whether it is non-zero: AdminOnly has an
      // administrator value of 0, which must be stored like any other.
      if (row.admin) {
        EXPECT_EQ(qorhost::settings::SetAdminValue(repository, row.key, *row.admin), 0);
      }
      // The lock is set apart from the value, so a key can be locked with no administrator value
      // behind it.
      if (row.locked) {
        EXPECT_EQ(qorhost::settings::SetLock(repository, row.key, true), 0);
      }
    }
  });

  QORSysSettingRepository& repository = Open();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(Read(repository, row.key), row.expected);
    const qorhost::settings::KeyState state = qorhost::settings::GetKeyState(repository, row.key);
    EXPECT_EQ(state.value, row.expected);
    EXPECT_EQ(state.origin, row.origin);
    EXPECT_EQ(state.locked, row.locked);

    QORSettingInfo info;
    // GetInfo succeeds and fills info even for the key Nothing, which no layer holds. An unknown
    // key is not an error, unlike a malformed one.
    ASSERT_EQ(repository.GetInfo(row.key, &info, 0), QOR_S_OK);
    EXPECT_TRUE(info.IsFilled());
    EXPECT_STREQ(info.GetKey(), row.key);
    EXPECT_STREQ(info.GetRepositoryName(), "Part");
    EXPECT_EQ(info.IsLocked(), row.locked);
    EXPECT_EQ(info.HasAdminValue(), row.admin.has_value());
    if (row.admin) {
      EXPECT_EQ(info.GetAdminValue(), *row.admin);
    }
    // The origin in info names the administrator's store whenever that store has a say, even if
    // the user's value wins. UserOverAdmin reads 1 with Origin::User, yet GetOrigin still gives
    // the administrator path.
    const bool decided = row.locked || row.admin.has_value();
    EXPECT_EQ(std::string(info.GetOrigin()), decided ? m_adminPath : "");
  }
  // ListKeys shows every key that any layer knows, and only those.
  std::vector<std::string> listed;
  // The key Nothing must be missing here although the loop above has just asked for it three
  // times: looking a key up must not create it. The expected list is in name order, not in the
  // order of the rows.
  for (const auto& state : qorhost::settings::ListKeys(repository)) listed.push_back(state.key);
  EXPECT_EQ(listed,
            (std::vector<std::string>{"AdminOnly", "LockedAdminNoUser", "LockedTakesAdmin",
                                      "LockedWithoutAdminValue", "UserOnly", "UserOverAdmin"}));
}

// Here the administrator layer is itself made of three stores. The first store in the cascade that
// locks a key decides it alone; without a lock the user's value wins, and after that the first
// store that has a value.
TEST_F(SettingsTest, ReadRuleOverTheAdministratorStoresCascade) {
  // The system store, then a site store, then a department store.
  const std::string site = m_dir + "/site/admin.sqlite";
  const std::string dept = m_dir + "/dept/admin.sqlite";
  // Value and lock are independent, so a cell can hold either, both or neither: {5} is a value
  // without a lock, {{}, true} a lock without a value.
  struct Cell {
    std::optional<int> value;
    bool locked = false;
  };
  struct Row {
    const char* key;
    std::optional<int> user = std::nullopt;
    Cell system = {};
    Cell site = {};
    Cell dept = {};
    std::optional<int> expected = std::nullopt;
    Origin origin;
    // These point at the path strings of this test, which must therefore outlive the rows. The
    // value store is null when the user's value wins, as in UserOverEveryValue, even though all
    // three administrator stores have a value there.
    const std::string* valueStore = nullptr;  // null: none
    const std::string* lockStore = nullptr;   // null: open
  };
  // A short name for the member, so that &sys in the rows points at the fixture's own path string
  // and not at a copy.
  const std::string& sys = m_systemPath;
  const std::vector<Row> rows = {
      {.key = "DeptValueOnly",
       .dept = {5},
       .expected = 5,
       .origin = Origin::Administrator,
       .valueStore = &dept},
      {.key = "SiteValueOverDept",
       .site = {1},
       .dept = {2},
       .expected = 1,
       .origin = Origin::Administrator,
       .valueStore = &site},
      {.key = "UserOverEveryValue",
       .user = 7,
       .system = {1},
       .site = {2},
       .dept = {3},
       .expected = 7,
       .origin = Origin::User},
      {.key = "DeptLockOverUser",
       .user = 7,
       .dept = {2, true},
       .expected = 2,
       .origin = Origin::Administrator,
       .valueStore = &dept,
       .lockStore = &dept},
      {.key = "FirstLockGivesTheValue",
       .system = {1, true},
       .site = {2, true},
       .expected = 1,
       .origin = Origin::Administrator,
       .valueStore = &sys,
       .lockStore = &sys},
      {.key = "LowerLockOverHigherValue",
       .user = 7,
       .system = {1},
       .dept = {3, true},
       .expected = 3,
       .origin = Origin::Administrator,
       .valueStore = &dept,
       .lockStore = &dept},
      {.key = "LockWithoutValue",
       .user = 7,
       .system = {4},
       .site = {{}, true},
       .origin = Origin::Unset,
       .lockStore = &site},
      {.key = "Nothing", .origin = Origin::Unset},
  };
  {
    QORSysSettingRepository& repository = Open();
    for (const Row& row : rows) {
      if (row.user) {
        ASSERT_EQ(Write(repository, row.key, *row.user), QOR_S_OK) << row.key;
      }
    }
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  }
  // Each store is paired with the member of Row that describes it, so one loop fills all three:
  // row.*cellOf is row.system in the first round, row.site in the second and row.dept in the
  // third.
  for (const auto& [path, cellOf] : std::vector<std::pair<std::string, Cell Row::*>>{
           {m_systemPath, &Row::system}, {site, &Row::site}, {dept, &Row::dept}}) {
    AdministerStore(path, [&](QORSysSettingRepository& repository) {
      for (const Row& row : rows) {
        const Cell& cell = row.*cellOf;
        // A cell without a value or a lock writes nothing, so a store holds just the keys for
        // which its column says something.
        if (cell.value) qorhost::settings::SetAdminValue(repository, row.key, *cell.value);
        if (cell.locked) qorhost::settings::SetLock(repository, row.key, true);
      }
    });
  }

  // The order in the joined string is the precedence: with site before dept, SiteValueOverDept
  // reads 1 and not 2. The system store has a field of its own and comes before both.
  qorhost::settings::SetStorePaths(StorePaths{m_userPath, site + ":" + dept, m_systemPath});
  QORSysSettingRepository& repository = Reopen();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(Read(repository, row.key), row.expected);
    const qorhost::settings::KeyState state = qorhost::settings::GetKeyState(repository, row.key);
    EXPECT_EQ(state.origin, row.origin);
    EXPECT_EQ(state.locked, row.lockStore != nullptr);
    // Value and lock must come from the same store when a lock decides. In
    // LowerLockOverHigherValue the system store offers 1, but dept locks the key at 3, so both
    // checks expect dept.
    EXPECT_EQ(state.valueStore, row.valueStore != nullptr ? *row.valueStore : "");
    EXPECT_EQ(state.lockStore, row.lockStore != nullptr ? *row.lockStore : "");
    EXPECT_EQ(state.lockReason, "");
    // This write comes after the reads because it changes the user's value of an open key to 9.
    // The checks on info below look only at the administrator's side, which a user's write does
    // not touch, so the state taken before it is still good to compare with.
    EXPECT_EQ(Write(repository, row.key, 9), row.lockStore != nullptr ? QOR_E_LOCKED : QOR_S_OK);

    // The lock shows the store that locks the key, else the one whose value
    // the administrator gives.
    QORSettingInfo info;
    ASSERT_EQ(repository.GetInfo(row.key, &info, 0), QOR_S_OK);
    EXPECT_EQ(info.IsLocked(), row.lockStore != nullptr);
    // state.valueStore would not do here, since it names no store when the user's value wins.
    // adminStore goes on naming the administrator's store in that case.
    EXPECT_EQ(std::string(info.GetOrigin()),
              row.lockStore != nullptr ? *row.lockStore : state.adminStore);
    EXPECT_EQ(info.HasAdminValue(), state.adminValue.has_value());
  }
}

// The test goes through three states of one key: locked at 1, still locked but changed to 0 by the
// administrator, and unlocked. The user's repository is opened again after each administrator
// step, so that every check sees the stores as that step left them.
TEST_F(SettingsTest, LockedKeyRefusesUserWritesAndKeepsItsValue) {
  Administer([](QORSysSettingRepository& repository) {
    EXPECT_EQ(qorhost::settings::SetAdminValue(repository, "PRT_Settings_Thread", 1), 0);
    EXPECT_EQ(qorhost::settings::SetLock(repository, "PRT_Settings_Thread", true), 0);
  });
  QORSysSettingRepository& repository = Open();
  // A refused write must leave no trace: the read after it still gives 1, and the user store saved
  // below holds the other key alone.
  EXPECT_EQ(Write(repository, "PRT_Settings_Thread", 0), QOR_E_LOCKED);
  EXPECT_EQ(Read(repository, "PRT_Settings_Thread"), 1);
  EXPECT_EQ(Write(repository, "PRT_Settings_Vid_Panel", 0), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{{"PRT_Settings_Vid_Panel", 0}}));

  // The administrator may change a locked key; the lock goes on holding.
  Administer([](QORSysSettingRepository& admin) {
    // The same call that the user was refused succeeds here, because in an administrator session
    // the lock belongs to the store being edited. A lock from a store above it would still refuse
    // the write.
    EXPECT_EQ(Write(admin, "PRT_Settings_Thread", 0), QOR_S_OK);
  });
  QORSysSettingRepository& again = Open();
  EXPECT_EQ(Read(again, "PRT_Settings_Thread"), 0);
  EXPECT_EQ(Write(again, "PRT_Settings_Thread", 1), QOR_E_LOCKED);

  // Once unlocked, the user's write is taken again.
  Administer([](QORSysSettingRepository& admin) {
    EXPECT_EQ(qorhost::settings::SetLock(admin, "PRT_Settings_Thread", false), 0);
  });
  QORSysSettingRepository& unlocked = Open();
  EXPECT_EQ(Write(unlocked, "PRT_Settings_Thread", 1), QOR_S_OK);
  EXPECT_EQ(Read(unlocked, "PRT_Settings_Thread"), 1);
}

// Commit, Rollback and SaveRepository share one checkpoint in memory. Rollback returns to it,
// Commit moves it without touching the store, and a save both writes the store and moves it.
TEST_F(SettingsTest, CommitRollbackAndSaveSequences) {
  QORSysSettingRepository& repository = Open();
  ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);
  ASSERT_EQ(repository.Commit(0), QOR_S_OK);
  ASSERT_EQ(Write(repository, "A", 2), QOR_S_OK);
  ASSERT_EQ(Write(repository, "New", 5), QOR_S_OK);
  // A goes from 2 back to the committed 1. New was first written after the checkpoint, so it
  // disappears and does not keep 5 or fall to 0.
  ASSERT_EQ(repository.Rollback(), QOR_S_OK);
  EXPECT_EQ(Read(repository, "A"), 1);
  EXPECT_EQ(Read(repository, "New"), std::nullopt);  // it did not exist at the checkpoint

  // A save sets the checkpoint: a rollback after it keeps what was saved.
  ASSERT_EQ(Write(repository, "B", 5), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  ASSERT_EQ(repository.Rollback(), QOR_S_OK);
  EXPECT_EQ(Read(repository, "B"), 5);
  EXPECT_EQ(Read(repository, "A"), 1);

  // Changed and rolled back: nothing differs from the store.
  ASSERT_EQ(Write(repository, "A", 3), QOR_S_OK);
  ASSERT_EQ(repository.Rollback(), QOR_S_OK);
  // QOR_S_FALSE is a success that says nothing had to be written. A went from 1 to 3 and back to
  // 1, which is what the store holds.
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_FALSE);

  // Committed but not saved: a new process does not see it.
  ASSERT_EQ(Write(repository, "A", 9), QOR_S_OK);
  ASSERT_EQ(repository.Commit(0), QOR_S_OK);
  // At this point memory holds a committed 9 for A while the last save stored 1, so the value read
  // next tells which of the two survived.
  QORSysSettingRepository& fresh = Reopen();
  EXPECT_EQ(Read(fresh, "A"), 1);
  EXPECT_EQ(Read(fresh, "B"), 5);
  EXPECT_EQ(Read(fresh, "New"), std::nullopt);

  // What the editor's cancel does: rollback, then commit of the rollback.
  ASSERT_EQ(Write(fresh, "A", 0), QOR_S_OK);
  ASSERT_EQ(fresh.Rollback(), QOR_S_OK);
  // The commit makes the rolled back state the new checkpoint, so the second rollback has nothing
  // to undo: A goes from 0 to 1 and stays at 1.
  ASSERT_EQ(fresh.Commit(0), QOR_S_OK);
  ASSERT_EQ(fresh.Rollback(), QOR_S_OK);
  EXPECT_EQ(Read(fresh, "A"), 1);
  EXPECT_EQ(fresh.Commit(1), QOR_E_INVALIDARG);
}

// The expected result rules out two wrong ways to save. Writing the whole repository would put B
// back from 7 to 1, and writing only values without deleting would leave C in the store.
TEST_F(SettingsTest, SaveWritesOnlyChangedKeysAndDeletesDroppedValues) {
  QORSysSettingRepository& repository = Open();
  ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);
  ASSERT_EQ(Write(repository, "B", 1), QOR_S_OK);
  ASSERT_EQ(Write(repository, "C", 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  {
    // Another program changes B behind this process's back.
    RawStore raw(m_userPath);
    // The block ends the life of this second handle on the file before the repository saves to it.
    raw.Set("Part", "B", 7);
  }
  ASSERT_EQ(Write(repository, "A", 2), QOR_S_OK);
  // ResetToAdminValues takes an array of pointers to non-const characters, so the key needs a
  // writable array and cannot be a string literal.
  char key[] = "C";
  char* keys[] = {key};
  // No administrator value exists for C, so the reset leaves the key without any value, and the
  // next save has to turn that into a deletion.
  ASSERT_EQ(repository.ResetToAdminValues(keys, 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), (std::map<std::string, int>{{"A", 2}, {"B", 7}}));
}

// Three ways of having nothing to save are tried: no write at all, a write of the stored value,
// and a change that is taken back. File time, folder time and bytes are all compared, because a
// rewrite with equal content would not show in the bytes alone.
TEST_F(SettingsTest, SaveWithNothingChangedLeavesTheFileAlone) {
  QORSysSettingRepository& repository = Open();
  ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  const std::string folder = fs::path(m_userPath).parent_path().string();
  const timespec fileTime = ModificationTime(m_userPath);
  const timespec folderTime = ModificationTime(folder);  // a journal would show here
  const std::string bytes = ReadFile(m_userPath);
  // File times are coarse: make sure a write now would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_FALSE);
  ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);  // the stored value again
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_FALSE);
  // A goes from 1 to 0 and back to 1 with a commit after it. The save must compare values with the
  // store; a mere mark that something was written or committed would make it write here.
  ASSERT_EQ(Write(repository, "A", 0), QOR_S_OK);
  ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);
  ASSERT_EQ(repository.Commit(0), QOR_S_OK);
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_FALSE);
  EXPECT_TRUE(SameTime(ModificationTime(m_userPath), fileTime));
  EXPECT_TRUE(SameTime(ModificationTime(folder), folderTime));
  EXPECT_EQ(ReadFile(m_userPath), bytes);

  // The check can fail: a real change does move the time.
  ASSERT_EQ(Write(repository, "A", 0), QOR_S_OK);
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_FALSE(SameTime(ModificationTime(m_userPath), fileTime));
}

// All three keys start with a user value of 1, and K1 and K3 also have an administrator value of
// 0. Resetting K1 and K2 thus shows both outcomes, a fall back to the administrator and no value
// at all, while K3 shows that an unlisted key is untouched.
TEST_F(SettingsTest, ResetDropsTheUserValueOfListedKeysOnly) {
  Administer([](QORSysSettingRepository& repository) {
    EXPECT_EQ(qorhost::settings::SetAdminValue(repository, "K1", 0), 0);
    EXPECT_EQ(qorhost::settings::SetAdminValue(repository, "K3", 0), 0);
  });
  QORSysSettingRepository& repository = Open();
  for (const char* key : {"K1", "K2", "K3"}) ASSERT_EQ(Write(repository, key, 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);

  char k1[] = "K1";
  char k2[] = "K2";
  char* keys[] = {k1, k2};
  ASSERT_EQ(repository.ResetToAdminValues(keys, 2), QOR_S_OK);
  EXPECT_EQ(Read(repository, "K1"), 0);             // the administrator's value
  EXPECT_EQ(Read(repository, "K2"), std::nullopt);  // nothing: the caller's -2 stays
  EXPECT_EQ(Read(repository, "K3"), 1);             // not listed
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), (std::map<std::string, int>{{"K3", 1}}));

  // A bad entry is an error of its own; the good ones are still reset.
  ASSERT_EQ(Write(repository, "K1", 1), QOR_S_OK);
  char bad[] = "K 1";
  // The good key stands last on purpose: the call has to go on past the null and the malformed
  // entry to reach it, and still report the error at the end.
  char* mixed[] = {nullptr, bad, k1};
  EXPECT_EQ(repository.ResetToAdminValues(mixed, 3), QOR_E_INVALIDARG);
  EXPECT_EQ(Read(repository, "K1"), 0);
  // A null list is refused when the count promises entries, and so is a negative count. A null
  // list with a count of 0 is simply an empty list and succeeds.
  EXPECT_EQ(repository.ResetToAdminValues(nullptr, 2), QOR_E_INVALIDARG);
  EXPECT_EQ(repository.ResetToAdminValues(keys, -1), QOR_E_INVALIDARG);
  EXPECT_EQ(repository.ResetToAdminValues(nullptr, 0), QOR_S_OK);
}

TEST_F(SettingsTest, BadNamesAndKeysAreRefusedAndNeverStored) {
  // One character over each limit: names may have up to 64 characters and keys up to 128. The
  // longest allowed ones are tried further down, so both sides of each limit are covered.
  const std::string longName(65, 'n');
  const std::string longKey(129, 'k');
  const std::array<const char*, 9> badNames{nullptr,
                                            "",
                                            longName.c_str(),
                                            "a/b",
                                            "../Part",
                                            "Part'; DROP TABLE setting; --",
                                            "a b",
                                            "caf\xc3\xa9",
                                            "line\nbreak"};
  for (const char* name : badNames) {
    SCOPED_TRACE(name == nullptr ? "(null)" : name);
    // Emptying the messages first makes the count below belong to this name alone: each refusal is
    // reported exactly once.
    qorhost::settings::TakeMessages();
    EXPECT_EQ(QORSysSettingRepository::GetRepository(name, 0), nullptr);
    EXPECT_EQ(qorhost::settings::TakeMessages().size(), 1U);
  }
  const std::string longestName(64, 'n');
  EXPECT_NE(QORSysSettingRepository::GetRepository(longestName.c_str(), 0), nullptr);
  // Letters, digits, underscore, dot and hyphen are accepted in one name. The refused names above
  // contain a slash, a quote, a space, a byte outside ASCII or a line break.
  EXPECT_NE(QORSysSettingRepository::GetRepository("Az09_.-", 0), nullptr);
  // The name is good here; it is the second argument of 1 that is refused.
  EXPECT_EQ(QORSysSettingRepository::GetRepository("Part", 1), nullptr);

  QORSysSettingRepository& repository = Open();
  const std::array<const char*, 6> badKeys{nullptr, "", longKey.c_str(), "k'--", "a/b", "x y"};
  for (const char* key : badKeys) {
    SCOPED_TRACE(key == nullptr ? "(null)" : key);
    int value = 5;
    EXPECT_EQ(repository.WriteAttr(key, &value, 1), QOR_E_INVALIDARG);
    EXPECT_EQ(repository.ReadAttr(key, &value, 1), QOR_E_INVALIDARG);
    // A refused read must leave the caller's variable as it was, since callers put their default
    // there before they ask.
    EXPECT_EQ(value, 5);
    QORSettingInfo info;
    EXPECT_EQ(repository.GetInfo(key, &info, 0), QOR_E_INVALIDARG);
    EXPECT_FALSE(info.IsFilled());
  }
  // Malformed calls with a good key.
  int value = 3;
  EXPECT_EQ(repository.WriteAttr("A", nullptr, 1), QOR_E_INVALIDARG);
  // The last argument has to be 1 for these calls: 2 is refused for a write here and 0 for a read
  // on the next line.
  EXPECT_EQ(repository.WriteAttr("A", &value, 2), QOR_E_INVALIDARG);
  EXPECT_EQ(repository.ReadAttr("A", &value, 0), QOR_E_INVALIDARG);
  EXPECT_EQ(repository.GetInfo("A", nullptr, 0), QOR_E_INVALIDARG);
  EXPECT_EQ(repository.SaveRepository(""), QOR_E_INVALIDARG);
  EXPECT_EQ(value, 3);

  const std::string longestKey(128, 'k');
  ASSERT_EQ(Write(repository, longestKey.c_str(), 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  // Nothing but the good key reached the store, and no file was made of a name.
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), (std::map<std::string, int>{{longestKey, 1}}));
  std::vector<std::string> files;
  // The walk covers the whole test folder, so a file created under any of the refused names in it
  // would show up. Comparing with a list of one path also fails if the store itself is missing.
  for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{m_userPath});
}

// The host keeps a reference of its own beside those of the callers, which is why callers cannot
// end a repository by releasing it.
TEST_F(SettingsTest, EveryOpeningReachesOneRepositoryThatLivesUntilShutdown) {
  QORSysSettingRepository* editor = QORSysSettingRepository::GetRepository("Part", 0);
  QORSysSettingRepository* page = QORSysSettingRepository::GetRepository("Part", 0);
  QORSysSettingRepository* other = QORSysSettingRepository::GetRepository("Other", 0);
  ASSERT_NE(editor, nullptr);
  // Two openings under one name give the same object, so the value written through page below is
  // seen through editor at once, without a save. A different name has values of its own.
  EXPECT_EQ(editor, page);
  EXPECT_NE(editor, other);
  EXPECT_EQ(qorhost::settings::ReferenceCount("Part"), 3);  // the host's and two callers'
  EXPECT_STREQ(editor->IsA(), "QORSysSettingRepository");

  ASSERT_EQ(Write(*page, "A", 1), QOR_S_OK);
  EXPECT_EQ(Read(*editor, "A"), 1);
  EXPECT_EQ(Read(*other, "A"), std::nullopt);

  // Release returns the count that is left: 3 becomes 2, then 1. It stops at 1, because the last
  // reference is the host's and a surplus call must not take it.
  EXPECT_EQ(editor->Release(), 2U);
  EXPECT_EQ(page->Release(), 1U);
  // Released by everyone (and once too often): still there for the page.
  EXPECT_EQ(page->Release(), 1U);
  EXPECT_EQ(Read(*page, "A"), 1);

  // Shutdown gives up the host's references too, so the counts fall to 0 and the pointers obtained
  // above must not be used after this line.
  qorhost::Shutdown();
  EXPECT_EQ(qorhost::settings::ReferenceCount("Part"), 0);
  EXPECT_EQ(qorhost::settings::ReferenceCount("Other"), 0);
  // Reopened after shut-down: a new repository, from the store (unsaved A is gone).
  QORSysSettingRepository& reopened = Open();
  EXPECT_EQ(Read(reopened, "A"), std::nullopt);
}

TEST_F(SettingsTest, FaultInjectionHidesRepositoriesButDoesNotCountThem) {
  qorhost::fault::SetRepositoryUnavailable(true);
  EXPECT_EQ(QORSysSettingRepository::GetRepository("Part", 0), nullptr);
  // The failed opening must not have created the repository behind the caller's back. This also
  // means that the opening further down really has to build it.
  EXPECT_EQ(qorhost::settings::ReferenceCount("Part"), 0);
  qorhost::fault::SetRepositoryUnavailable(false);

  // A repository lives until shut-down: it must not show as a component
  // left alive, nor take a place in an allocation sweep.
  const long live = qorhost::fault::LiveAllocations();
  const long asked = qorhost::fault::AllocationCount();
  // The very next counted allocation is set to fail. The opening still succeeds because the memory
  // of a repository is not counted, and both counters stay where they were.
  qorhost::fault::FailNthAllocation(1);
  EXPECT_NE(QORSysSettingRepository::GetRepository("Part", 0), nullptr);
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
  EXPECT_EQ(qorhost::fault::AllocationCount(), asked);
}

// Each operation is called once, GetInfo twice, and the trace must list them in the order of the
// calls with the arguments as they were passed.
TEST_F(SettingsTest, TraceShowsEveryOperationAsCalled) {
  qorhost::trace::StartInMemory();
  QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository("Part", 0);
  ASSERT_NE(repository, nullptr);
  // The value passed in belongs to the trace as well: the entry for ReadAttr has to show this -2.
  int value = -2;
  repository->ReadAttr("PRT_Settings_Thread", &value, 1);
  value = 1;
  repository->WriteAttr("PRT_Settings_Thread", &value, 1);
  QORSettingInfo info;
  repository->GetInfo("PRT_Settings_Thread", &info, 0);
  repository->GetInfo("PRT_Settings_Vid_Panel", &info, 0);  // info was filled for the first key
  char k1[] = "PRT_Settings_Thread";
  char k2[] = "PRT_Settings_Surface_IWO";
  char* keys[] = {k1, k2};
  repository->ResetToAdminValues(keys, 2);
  repository->Rollback();
  repository->Commit(0);
  repository->SaveRepository(nullptr);
  repository->Release();
  // The entries are taken only after Release, since that call is traced too and is the last one
  // expected.
  std::vector<nlohmann::json> entries = qorhost::trace::TakeEntries();

  using nlohmann::json;
  const char* kRepo = "QORSysSettingRepository::";
  const std::vector<std::pair<std::string, json>> expected{
      {"GetRepository", json::array({"Part", 0})},
      {"ReadAttr", json::array({"PRT_Settings_Thread", -2, 1})},
      {"WriteAttr", json::array({"PRT_Settings_Thread", 1, 1})},
      {"GetInfo", json::array({"PRT_Settings_Thread", nullptr, 0})},
      {"GetInfo", json::array({"PRT_Settings_Vid_Panel", "PRT_Settings_Thread", 0})},
      {"ResetToAdminValues",
       json::array({json::array({"PRT_Settings_Thread", "PRT_Settings_Surface_IWO"}), 2})},
      {"Rollback", json::array()},
      {"Commit", json::array({0})},
      {"SaveRepository", json::array({nullptr})},
      {"Release", json::array()},
  };
  // This has to stop the test when the counts differ, because the loop below indexes both lists
  // with the same i.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(entries[i].dump());
    EXPECT_EQ(entries[i]["call"], kRepo + expected[i].first);
    EXPECT_EQ(entries[i]["args"], expected[i].second);
    // GetRepository is a static call with no object behind it, so its entry has no self. The
    // others name the repository they were called on.
    if (i == 0) {
      EXPECT_FALSE(entries[i].contains("self"));
    } else {
      EXPECT_EQ(entries[i]["self"], "Part");
    }
  }
}

// A user store, then an administrator session, then a user session again: each session may change
// its own store only, which is checked by comparing the other store's bytes or file time.
TEST_F(SettingsTest, AdministratorSessionWritesTheAdministratorStoreOnly) {
  {
    QORSysSettingRepository& user = Open();
    ASSERT_EQ(Write(user, "A", 1), QOR_S_OK);
    ASSERT_EQ(user.SaveRepository(nullptr), QOR_S_OK);
  }
  const std::string userBytes = ReadFile(m_userPath);
  std::string why;
  // Besides the answer, the call gives the reason in words, so that a host can tell the user why
  // the administrator's store cannot be changed.
  EXPECT_FALSE(qorhost::settings::AdminStoreWritable(&why));
  EXPECT_NE(why.find("user session"), std::string::npos) << why;

  qorhost::SetAdminSession(true);
  QORSysSettingRepository& admin = Reopen();
  EXPECT_TRUE(qorhost::settings::AdminStoreWritable(&why)) << why;
  EXPECT_EQ(Read(admin, "A"), std::nullopt);  // an administrator sees the administrator layer
  ASSERT_EQ(Write(admin, "A", 0), QOR_S_OK);
  ASSERT_EQ(qorhost::settings::SetLock(admin, "A", true), QOR_S_OK);
  ASSERT_EQ(Write(admin, "B", 1), QOR_S_OK);
  // Nothing was committed in this session yet, so all three changes go, the lock included. A and
  // its lock are therefore set again below, while B is not, and the saved store holds A alone.
  ASSERT_EQ(admin.Rollback(), QOR_S_OK);  // B and the lock on A are rolled back too
  EXPECT_EQ(Read(admin, "B"), std::nullopt);
  ASSERT_EQ(Write(admin, "A", 0), QOR_S_OK);
  ASSERT_EQ(qorhost::settings::SetLock(admin, "A", true), QOR_S_OK);
  ASSERT_EQ(admin.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(m_userPath), userBytes);
  EXPECT_EQ(RawStore(m_adminPath).Values("Part"), (std::map<std::string, int>{{"A", 0}}));

  // Back in a user session: locked, and the administrator commands refused.
  qorhost::SetAdminSession(false);
  QORSysSettingRepository& user = Reopen();
  EXPECT_EQ(Read(user, "A"), 0);
  EXPECT_EQ(Write(user, "A", 1), QOR_E_LOCKED);
  const timespec adminTime = ModificationTime(m_adminPath);
  // The administrator commands fail with QOR_E_READONLY because of the kind of session, whereas
  // the plain write above fails with QOR_E_LOCKED because of the key.
  EXPECT_EQ(qorhost::settings::SetAdminValue(user, "A", 1), QOR_E_READONLY);
  EXPECT_EQ(qorhost::settings::SetLock(user, "A", false), QOR_E_READONLY);
  EXPECT_EQ(qorhost::settings::ClearAdminValue(user, "A"), QOR_E_READONLY);
  // The refused commands must not leave a pending change in memory, so this save finds nothing to
  // write.
  EXPECT_EQ(user.SaveRepository(nullptr), QOR_S_FALSE);
  EXPECT_TRUE(SameTime(ModificationTime(m_adminPath), adminTime));
  EXPECT_EQ(Read(user, "A"), 0);
}

TEST_F(SettingsTest, AdministratorSessionWithoutAdministratorStore) {
  // Only the user store has a path, so an administrator session has nowhere to save.
  qorhost::settings::SetStorePaths(StorePaths{m_userPath, "", ""});
  qorhost::SetAdminSession(true);
  QORSysSettingRepository& admin = Reopen();
  EXPECT_FALSE(qorhost::settings::AdminStoreWritable());
  // The write is accepted because it only changes memory; the missing store is reported when
  // saving.
  ASSERT_EQ(Write(admin, "A", 1), QOR_S_OK);
  qorhost::settings::TakeMessages();
  EXPECT_EQ(admin.SaveRepository(nullptr), QOR_E_FAIL);
  EXPECT_TRUE(Contains(qorhost::settings::TakeMessages(), "no administrator store"));
  EXPECT_EQ(Read(admin, "A"), 1);  // kept in memory
  // A failed administrator save must not fall back to the user's store, which would turn a setting
  // meant for everyone into a personal one.
  EXPECT_FALSE(fs::exists(m_userPath));
}

TEST_F(SettingsTest, SaveToAnotherFileCopiesTheRepository) {
  QORSysSettingRepository& repository = Open();
  ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);
  ASSERT_EQ(Write(repository, "B", 0), QOR_S_OK);
  // What the option shows anyway: no value of the user's, in a copy either.
  ASSERT_EQ(Write(repository, "PRT_Settings_Surface_IWO", 0), QOR_S_OK);
  const std::string copy = m_dir + "/copy/part.sqlite";
  ASSERT_EQ(repository.SaveRepository(copy.c_str()), QOR_S_OK);
  // Three keys were written but two are copied: the third was given the value its option shows
  // anyway, which does not count as a value of the user's.
  EXPECT_EQ(RawStore(copy).Values("Part"), (std::map<std::string, int>{{"A", 1}, {"B", 0}}));
  EXPECT_FALSE(fs::exists(m_userPath));
  // The own store still has everything to save.
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part").size(), 2U);
}

// The rows follow the order of choice for the user store: the explicit variable, then
// XDG_CONFIG_HOME, then .config under HOME. A relative XDG path is ignored and HOME is used, while
// a relative explicit path is kept and made absolute from the current folder.
TEST_F(SettingsTest, StorePathsComeFromTheEnvironmentAtFirstOpening) {
  struct Row {
    const char* user = nullptr;  // null: the variable is not set
    const char* xdg = nullptr;
    const char* home;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {.user = "/explicit/store.sqlite",
       .xdg = "/xdg",
       .home = "/home/u",
       .expected = "/explicit/store.sqlite"},
      {.xdg = "/xdg", .home = "/home/u", .expected = "/xdg/qor/settings.sqlite"},
      {.xdg = "relative/xdg", .home = "/home/u", .expected = "/home/u/.config/qor/settings.sqlite"},
      {.home = "/home/u", .expected = "/home/u/.config/qor/settings.sqlite"},
      {.user = "rel/store.sqlite",
       .home = "/home/u",
       .expected = (fs::current_path() / "rel/store.sqlite").string()},
  };
  // A null value removes the variable instead of skipping it. Otherwise a row without one would
  // inherit it from the row before and expect the wrong path.
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // Copied into a string because the pointer from getenv may no longer be valid once the variable
  // is set again below.
  const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  qorhost::settings::UseEnvironmentPaths();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    set("QOR_USER_SETTINGS", row.user);
    set("XDG_CONFIG_HOME", row.xdg);
    set("HOME", row.home);
    set("QOR_ADMIN_SETTINGS", "/site/admin.sqlite::dept/admin.sqlite");
    // The paths are read from the environment once and then kept. Dropping the repositories makes
    // the next question read them again, without which each later row would see the paths of the
    // first.
    qorhost::settings::DropAllRepositories();
    const StorePaths paths = qorhost::settings::CurrentStorePaths();
    EXPECT_EQ(paths.user, row.expected);
    // The variable holds two colons in a row: the empty entry between them is left out, and the
    // relative entry after them is made absolute.
    EXPECT_EQ(paths.admin,
              "/site/admin.sqlite:" + (fs::current_path() / "dept/admin.sqlite").string());
    // The system store comes from the build, never from the environment.
    EXPECT_EQ(paths.system, qorhost::settings::SystemAdminStore());
    // The system store goes in front of the stores named by the environment, so a user who sets
    // the variable can add stores below it but not above it.
    EXPECT_EQ(qorhost::settings::AdminStoreCascade(paths),
              (std::vector<std::string>{qorhost::settings::SystemAdminStore(), "/site/admin.sqlite",
                                        (fs::current_path() / "dept/admin.sqlite").string()}));
  }
  // Read once: a change of the environment does not move open repositories.
  set("QOR_USER_SETTINGS", (m_dir + "/a.sqlite").c_str());
  qorhost::settings::DropAllRepositories();
  // This opening fixes the path to a.sqlite, so the change to b.sqlite that follows comes too
  // late.
  Open();
  set("QOR_USER_SETTINGS", (m_dir + "/b.sqlite").c_str());
  EXPECT_EQ(qorhost::settings::CurrentStorePaths().user, m_dir + "/a.sqlite");
  for (const char* name : {"QOR_USER_SETTINGS", "XDG_CONFIG_HOME", "QOR_ADMIN_SETTINGS"}) {
    unsetenv(name);
  }
  set("HOME", savedHome.c_str());
}

// Every thread writes a key of its own, while all of them also read Key0 and save the one shared
// repository. A lost or mixed up write would show as a final value other than 300.
TEST_F(SettingsTest, CallsFromManyThreadsAreSerialised) {
  constexpr int kThreads = 6;
  constexpr int kWrites = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository("Part", 0);
      // A thread that gets no repository ends quietly; the check at the end then fails, because
      // its key was never stored.
      if (repository == nullptr) return;
      const std::string key = "Key" + std::to_string(t);
      for (int i = 1; i <= kWrites; ++i) {
        int value = i;
        repository->WriteAttr(key.c_str(), &value, 1);
        // The read puts the value of Key0 into the same variable, so each round has to start again
        // from i and not from value.
        repository->ReadAttr("Key0", &value, 1);
        // Each thread saves at 100, 200 and 300. The last save falls on the last write, which is
        // why no save follows the loop; kWrites must stay a multiple of 100 for this to hold.
        if (i % 100 == 0) repository->SaveRepository(nullptr);
      }
      repository->Release();
    });
  }
  // All threads have to be finished before the repository is reopened, since they hold pointers to
  // the one being dropped.
  for (std::thread& thread : threads) thread.join();
  QORSysSettingRepository& repository = Reopen();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(Read(repository, ("Key" + std::to_string(t)).c_str()), kWrites);
  }
}

// An administrator session may edit its own store but stands below the stores that come before it
// in the cascade. A is decided above the session's store and B is not, so each check on A has its
// counterpart on B.
TEST_F(SettingsTest, AnAdministratorSessionOfALowerStoreKeepsTheLocksAboveIt) {
  // The system store locks A at 0 and leaves B open; the lower store (one a
  // user may own) tries to say otherwise of both.
  AdministerStore(m_systemPath, [](QORSysSettingRepository& r) {
    ASSERT_EQ(Write(r, "A", 0), QOR_S_OK);
    ASSERT_EQ(qorhost::settings::SetLock(r, "A", true), QOR_S_OK);
  });
  qorhost::SetAdminSession(true);
  QORSysSettingRepository& admin = Reopen();
  // The page of the session: A as the system store says, refused; B its own.
  EXPECT_EQ(Read(admin, "A"), 0);
  // All four ways to change A are refused with QOR_E_LOCKED: the session has the right to use the
  // administrator commands, but the key is held by a store above its own.
  EXPECT_EQ(Write(admin, "A", 1), QOR_E_LOCKED);
  EXPECT_EQ(qorhost::settings::SetAdminValue(admin, "A", 1), QOR_E_LOCKED);
  EXPECT_EQ(qorhost::settings::SetLock(admin, "A", false), QOR_E_LOCKED);
  EXPECT_EQ(qorhost::settings::ClearAdminValue(admin, "A"), QOR_E_LOCKED);
  QORSettingInfo info;
  ASSERT_EQ(admin.GetInfo("A", &info, 0), QOR_S_OK);
  EXPECT_TRUE(info.IsLocked());
  EXPECT_EQ(std::string(info.GetOrigin()), m_systemPath);
  // IsLocked alone cannot tell whether this session may change the key. LockHoldsInSession is true
  // only for a lock that binds the session, as here, and false for B below, which the session
  // locked itself and can unlock.
  EXPECT_TRUE(QORSysSettingRepository::LockHoldsInSession(info));
  ASSERT_EQ(Write(admin, "B", 1), QOR_S_OK);
  ASSERT_EQ(qorhost::settings::SetLock(admin, "B", true), QOR_S_OK);
  ASSERT_EQ(admin.GetInfo("B", &info, 0), QOR_S_OK);
  EXPECT_TRUE(info.IsLocked());
  EXPECT_FALSE(QORSysSettingRepository::LockHoldsInSession(info));  // its own lock
  // What a host reads in this session is the whole cascade.
  const qorhost::settings::KeyState a = qorhost::settings::GetKeyState(admin, "A");
  EXPECT_EQ(a.value, 0);
  EXPECT_EQ(a.lockStore, m_systemPath);
  ASSERT_EQ(admin.SaveRepository(nullptr), QOR_S_OK);
  // A is absent: the refused calls left nothing pending that this save could have carried into the
  // lower store.
  EXPECT_EQ(RawStore(m_adminPath).Values("Part"), (std::map<std::string, int>{{"B", 1}}));
  // This lists what the session's own store holds, so A is missing, although GetKeyState has just
  // found it through the whole cascade.
  const std::vector<qorhost::settings::KeyState> own = qorhost::settings::SessionStoreKeys(admin);
  ASSERT_EQ(own.size(), 1U);
  EXPECT_EQ(own[0].key, "B");
  EXPECT_EQ(RawStore(m_systemPath).Values("Part"), (std::map<std::string, int>{{"A", 0}}));
}

// A plain function, because the test below passes its address to be run in a fresh process. There
// no earlier test has chosen a kind of session, and the variable set here does not reach the other
// tests.
void TheEnvironmentMakesNoAdministratorSession() {
  ::setenv("QOR_ADMIN_MODE", "1", 1);
  EXPECT_FALSE(qorhost::IsAdminSession());
}

// The settings fixture is not used, since the check needs no stores and the work is done in
// another process.
TEST(AdministratorSession, IsNeverTakenFromTheEnvironment) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&TheEnvironmentMakesNoAdministratorSession);
}

}  // namespace
}  // namespace settingstest
