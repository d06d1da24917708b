// SPDX-License-Identifier: Apache-2.0
// Stores that cannot be used as they are: corrupt, unreadable, in a folder
// that cannot be made, locked by another process, or not ours.
#include "SettingsTestSupport.h"

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace settingstest {
namespace {

class StoreFaultTest : public SettingsTest {
 protected:
  // A saved store with a few hundred keys, so that it spans several pages.
  void MakeStore(int keys = 2000) {
    QORSysSettingRepository& repository = Reopen();
    for (int i = 0; i < keys; ++i) {
      ASSERT_EQ(Write(repository, ("Key" + std::to_string(i)).c_str(), i), QOR_S_OK);
    }
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    qorhost::settings::DropAllRepositories();
  }

  std::vector<std::string> FilesInStoreFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(m_userPath).parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Ways a file stops being a database SQLite can read.
struct Corruption {
  const char* name;
  void (*apply)(const std::string& path);
  friend std::ostream& operator<<(std::ostream& out, const Corruption& c) { return out << c.name; }
};

void NotADatabase(const std::string& path) {
  std::string junk;
  while (junk.size() < 8192) junk += "these are not the settings you are looking for\n";
  WriteFile(path, junk);
}

void DamagedPages(const std::string& path) {
  std::string bytes = ReadFile(path);
  // Page 1 holds the schema; every page after it is overwritten.
  ASSERT_GT(bytes.size(), 4096U);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xa5 ^ i);
  WriteFile(path, bytes);
}

std::size_t PageSize(const std::string& bytes) {
  const auto size = static_cast<std::size_t>((static_cast<unsigned char>(bytes[16]) << 8) |
                                             static_cast<unsigned char>(bytes[17]));
  return size == 1 ? 65536 : size;
}

// Damage SQLite does not notice while reading; a write that takes a page
// from the free list would overwrite a live one.
void FreeListThroughALivePage(const std::string& path) {
  std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 100U);
  // The header's free list: its first trunk page is page 2 (the settings
  // table, in use), one page long. The next page SQLite allocates is a live one.
  const char freeList[8] = {0, 0, 0, 2, 0, 0, 0, 1};
  bytes.replace(32, sizeof freeList, freeList, sizeof freeList);
  WriteFile(path, bytes);
}

// Enough rows of repository for a table of several leaf pages.
void AddFiller(const std::string& path, const char* repository) {
  RawStore raw(path);
  ASSERT_EQ(raw.Exec("BEGIN"), SQLITE_OK);
  for (int i = 0; i < 2000; ++i) raw.Set(repository, ("Filler" + std::to_string(i)).c_str(), i);
  ASSERT_EQ(raw.Exec("COMMIT"), SQLITE_OK);
}

// Swaps the last two leaf pages of the file's tables: rows of the last
// keys added come out of order.
void SwapLastTwoLeaves(const std::string& path) {
  std::string bytes = ReadFile(path);
  const std::size_t pageSize = PageSize(bytes);
  // The last two leaf pages of a table without rowids (type 0x0a) hold keys
  // of two different ranges: swapped, the rows are out of order.
  std::vector<std::size_t> leaves;
  for (std::size_t at = pageSize; at + pageSize <= bytes.size(); at += pageSize) {
    if (bytes[at] == 0x0a) leaves.push_back(at);
  }
  ASSERT_GE(leaves.size(), 2U);
  const std::size_t a = leaves[leaves.size() - 2];
  const std::size_t b = leaves[leaves.size() - 1];
  const std::string first = bytes.substr(a, pageSize);
  bytes.replace(a, pageSize, bytes, b, pageSize);
  bytes.replace(b, pageSize, first);
  WriteFile(path, bytes);
}

// A table's constraint naming a column it does not have: a writing
// connection refuses the file as a malformed schema, a read-only one leaves
// the constraint out and reads the rows.
void UnparsableDefinition(const std::string& path) {
  RawStore raw(path);
  ASSERT_EQ(raw.Exec("PRAGMA writable_schema = ON"), SQLITE_OK);
  ASSERT_EQ(raw.Exec("UPDATE sqlite_master SET sql = replace(sql, 'typeof(value)', "
                     "'typeof(valu)') WHERE name = 'setting'"),
            SQLITE_OK);
}

class CorruptStoreTest : public StoreFaultTest, public ::testing::WithParamInterface<Corruption> {};

// A read reports the damage and leaves the file as it is; the next save
// moves it aside to a numbered backup and starts a new store.
TEST_P(CorruptStoreTest, IsReportedByReadsAndMovedAsideByTheNextSave) {
  MakeStore();
  std::vector<std::string> corruptBytes;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    GetParam().apply(m_userPath);
    corruptBytes.push_back(ReadFile(m_userPath));
    // The check on demand sees what a save would.
    EXPECT_EQ(qorhost::settings::CheckStore(m_userPath).verdict,
              qorhost::settings::StoreVerdict::Damaged);
    qorhost::settings::TakeMessages();

    QORSysSettingRepository& repository = Reopen();
    const std::string backup = m_userPath + ".corrupt-" + std::to_string(round);
    std::vector<std::string> messages = qorhost::settings::TakeMessages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].find(m_userPath + "'"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("qor-options check"), std::string::npos) << messages[0];
    // What could be read is there, and the save goes on into a new store.
    EXPECT_TRUE(qorhost::settings::StoreReadable(repository, false));
    EXPECT_NE(qorhost::settings::StoreFault(repository, false).find("corrupt"), std::string::npos);
    EXPECT_EQ(Read(repository, "Key1"), std::nullopt);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(ReadFile(m_userPath), corruptBytes.back());

    ASSERT_EQ(Write(repository, "Key1", 100 + round), QOR_S_OK);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    messages = qorhost::settings::TakeMessages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].find(m_userPath + "'"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(backup + "'"), std::string::npos) << messages[0];
    EXPECT_TRUE(qorhost::settings::StoreReadable(repository, false));
    EXPECT_EQ(Read(Reopen(), "Key1"), 100 + round);
    EXPECT_EQ(RawStore(m_userPath).Values("Part"),
              (std::map<std::string, int>{{"Key1", 100 + round}}));
  }
  // Each backup holds, byte for byte, the file it replaced; none was reused.
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-1"), corruptBytes[0]);
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-2"), corruptBytes[1]);
}

INSTANTIATE_TEST_SUITE_P(Corruptions, CorruptStoreTest,
                         ::testing::Values(Corruption{"NotADatabase", &NotADatabase},
                                           Corruption{"DamagedPages", &DamagedPages},
                                           Corruption{"UnparsableDefinition",
                                                      &UnparsableDefinition}),
                         [](const auto& p) { return std::string(p.param.name); });

// Overwrites the last pages of the file: with rows of another repository
// added last, pages of that repository's rows alone.
void DamageTheLastPages(const std::string& path, int pages) {
  std::string bytes = ReadFile(path);
  const std::size_t pageSize = PageSize(bytes);
  ASSERT_GT(bytes.size(), pageSize * static_cast<std::size_t>(pages + 2));
  for (std::size_t i = bytes.size() - pageSize * static_cast<std::size_t>(pages); i < bytes.size();
       ++i) {
    bytes[i] = static_cast<char>(0x5a ^ i);
  }
  WriteFile(path, bytes);
}

// Damage in pages no command reads or writes stays where it is and harms
// nothing: a repository reads its own rows and never another's, and saves
// its changes. The full check on demand finds it, and changes nothing.
TEST_F(StoreFaultTest, DamageWhereNoCommandReadsStaysAndTheCheckFindsIt) {
  struct Row {
    const char* name;
    void (*apply)(const std::string& path);
  };
  const std::vector<Row> rows = {
      {"another repository's pages overwritten",
       [](const std::string& path) {
         AddFiller(path, "Zzz");
         DamageTheLastPages(path, 3);
       }},
      {"another repository's rows out of key order",
       [](const std::string& path) {
         AddFiller(path, "Zzz");
         SwapLastTwoLeaves(path);
       }},
      {"a free list through a live page", &FreeListThroughALivePage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(fs::path(m_userPath).parent_path());
    MakeStore(20);
    EXPECT_EQ(qorhost::settings::CheckStore(m_userPath).verdict,
              qorhost::settings::StoreVerdict::Sound);
    row.apply(m_userPath);
    const std::string damaged = ReadFile(m_userPath);
    qorhost::settings::TakeMessages();

    QORSysSettingRepository& repository = Reopen();
    EXPECT_EQ(qorhost::settings::TakeMessages(), std::vector<std::string>{});
    EXPECT_EQ(Read(repository, "Key19"), 19);
    EXPECT_EQ(qorhost::settings::ListKeys(repository).size(), 20U);

    const qorhost::settings::StoreCheck check = qorhost::settings::CheckStore(m_userPath);
    EXPECT_EQ(check.verdict, qorhost::settings::StoreVerdict::Damaged);
    EXPECT_NE(check.cause.find("integrity check"), std::string::npos) << check.cause;
    EXPECT_EQ(ReadFile(m_userPath), damaged);

    // A change of a value in place takes no new page.
    ASSERT_EQ(Write(repository, "Key3", 33), QOR_S_OK);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    EXPECT_EQ(Read(Reopen(), "Key3"), 33);
    EXPECT_FALSE(fs::exists(m_userPath + ".corrupt-1"));
  }
}

TEST_F(StoreFaultTest, BackupTakesANumberWhoseEveryNameIsFree) {
  MakeStore(3);
  // An earlier backup's journal alone takes number 1: a journal moved along
  // with a new backup 1 would have nowhere to go.
  WriteFile(m_userPath + ".corrupt-1-journal", "an earlier backup's journal");
  NotADatabase(m_userPath);
  const std::string junk = ReadFile(m_userPath);
  QORSysSettingRepository& repository = Reopen();
  ASSERT_EQ(Write(repository, "Key1", 1), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-2"), junk);
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-1-journal"), "an earlier backup's journal");
  EXPECT_FALSE(fs::exists(m_userPath + ".corrupt-1"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// The user's store and its folders are the user's own, the administrator's
// every user reads, whatever the umask.
TEST_F(StoreFaultTest, NewStoresAndTheirFoldersHaveTheirModesWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{077}, mode_t{022}}) {
    SCOPED_TRACE(mask);
    fs::remove_all(m_dir + "/config");
    fs::remove_all(m_dir + "/admin");
    const mode_t before = umask(mask);
    MakeStore(1);
    Administer([](QORSysSettingRepository& repository) {
      EXPECT_EQ(qorhost::settings::SetAdminValue(repository, "A", 1), QOR_S_OK);
    });
    umask(before);
    EXPECT_EQ(ModeOf(m_userPath), 0600U);
    EXPECT_EQ(ModeOf(m_dir + "/config/qor"), 0700U);
    EXPECT_EQ(ModeOf(m_dir + "/config"), 0700U);
    EXPECT_EQ(ModeOf(m_adminPath), 0644U);
    EXPECT_EQ(ModeOf(m_dir + "/admin"), 0755U);
  }
}

// A person may keep the store elsewhere through a link, made before the
// file is: the file it names is made, the user's alone, and the link stays.
// A backup of it keeps its mode.
TEST_F(StoreFaultTest, AStoreReachedByALinkIsMadeWhereTheLinkPoints) {
  const std::string elsewhere = m_dir + "/synced/qor/settings.sqlite";
  fs::create_directories(fs::path(m_userPath).parent_path());
  fs::create_symlink(elsewhere, m_userPath);
  const mode_t before = umask(0);
  MakeStore(2);
  umask(before);
  EXPECT_TRUE(fs::is_symlink(m_userPath));
  EXPECT_EQ(ModeOf(elsewhere), 0600U);
  EXPECT_EQ(ModeOf(m_dir + "/synced/qor"), 0700U);
  EXPECT_EQ(RawStore(elsewhere).Values("Part"),
            (std::map<std::string, int>{{"Key0", 0}, {"Key1", 1}}));

  fs::permissions(elsewhere,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  NotADatabase(elsewhere);
  QORSysSettingRepository& repository = Reopen();
  ASSERT_EQ(Write(repository, "Key1", 10), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ModeOf(elsewhere + ".corrupt-1"), 0640U);
  EXPECT_EQ(RawStore(elsewhere).Values("Part"), (std::map<std::string, int>{{"Key1", 10}}));
}

// A link among the folders above the store's own (a whole configuration
// folder kept elsewhere) is followed, as any program follows it: the store
// below it is read and saved.
TEST_F(StoreFaultTest, AStoreBelowALinkedFolderIsReadAndSaved) {
  MakeStore(2);
  const std::string linked = m_dir + "/linked";
  fs::create_directory_symlink(fs::path(m_userPath).parent_path().parent_path(), linked);
  const std::string through = linked + "/" +
                              fs::path(m_userPath).parent_path().filename().string() + "/" +
                              fs::path(m_userPath).filename().string();
  ASSERT_TRUE(fs::exists(through));
  qorhost::settings::DropAllRepositories();
  qorhost::settings::SetStorePaths(StorePaths{through, m_adminPath, m_systemPath});
  QORSysSettingRepository& repository = Open();
  EXPECT_EQ(Read(repository, "Key1"), 1);
  ASSERT_EQ(Write(repository, "Key1", 10), QOR_S_OK);
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{{"Key0", 0}, {"Key1", 10}}));
}

// The store's folder is the one its path names: a link in the folder's
// place (a configuration folder kept in another place and linked) is not
// followed, the message says what to do instead, and doing it works.
TEST_F(StoreFaultTest, AFolderThatIsALinkIsRefusedAndTheMessageSaysWhatToDo) {
  MakeStore(2);
  const fs::path folder = fs::path(m_userPath).parent_path();
  const std::string kept = m_dir + "/dotfiles";
  fs::rename(folder, kept);
  fs::create_symlink(kept, folder);
  const std::string store = kept + "/" + fs::path(m_userPath).filename().string();
  const std::string bytes = ReadFile(store);
  qorhost::settings::TakeMessages();
  QORSysSettingRepository& repository = Reopen();
  const std::vector<std::string> messages = qorhost::settings::TakeMessages();
  EXPECT_TRUE(Contains(messages, "is a symbolic link to '" + kept + "'"));
  EXPECT_TRUE(Contains(messages, "link the store's file in it instead"));
  EXPECT_EQ(Read(repository, "Key1"), std::nullopt);
  ASSERT_EQ(Write(repository, "Key1", 10), QOR_S_OK);
  EXPECT_NE(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(store), bytes);
  EXPECT_TRUE(fs::is_symlink(folder));

  // As the message says: a folder, and the store's file linked in it.
  fs::remove(folder);
  fs::create_directory(folder);
  fs::create_symlink(store, m_userPath);
  EXPECT_EQ(Read(Reopen(), "Key1"), 1);
}

// A store moved aside and replaced by another program while the repository
// is open: the save goes into the file at the store's name, never into the
// one the repository read.
TEST_F(StoreFaultTest, ASaveGoesIntoTheFileNowAtTheStoresName) {
  MakeStore(2);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_EQ(Read(repository, "Key1"), 1);
  const std::string moved = m_userPath + ".old";
  ASSERT_EQ(std::rename(m_userPath.c_str(), moved.c_str()), 0);
  ASSERT_EQ(fs::copy_file(moved, m_userPath), true);
  RawStore(m_userPath).Set("Part", "Other", 5);
  const std::string before = ReadFile(moved);
  ASSERT_EQ(Write(repository, "Key1", 10), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(moved), before);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{{"Key0", 0}, {"Key1", 10}, {"Other", 5}}));
}

// A save that waits for another program's write lock writes, once it has
// its turn, the file then at the store's name: the file it first found was
// moved away while it waited, and is left as it was.
TEST_F(StoreFaultTest, ASaveThatWaitedForTheWriteLockGoesIntoTheFileNowAtTheName) {
  MakeStore(2);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_EQ(Read(repository, "Key1"), 1);
  const std::string moved = m_userPath + ".moved";
  const std::string before = ReadFile(m_userPath);
  RawStore writer(m_userPath);
  ASSERT_EQ(writer.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::rename(m_userPath.c_str(), moved.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    writer.Exec("COMMIT");
  });
  ASSERT_EQ(Write(repository, "Key1", 10), QOR_S_OK);
  const QORResult saved = repository.SaveRepository(nullptr);
  other.join();
  EXPECT_EQ(saved, QOR_S_OK);
  EXPECT_EQ(ReadFile(moved), before);
  ASSERT_TRUE(fs::exists(m_userPath));
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), (std::map<std::string, int>{{"Key1", 10}}));
}

// An administrator's save while another administrator's is under way (it
// holds the store's replacement lock, and renames a new store holding its
// own change over the old one): the later save waits, then applies its
// change to what the first left, so both changes stay.
TEST_F(StoreFaultTest, AnAdministratorSaveWaitsForAnotherAndBothChangesStay) {
  qorhost::SetAdminSession(true);
  {
    QORSysSettingRepository& admin = Reopen();
    ASSERT_EQ(Write(admin, "A", 1), QOR_S_OK);
    ASSERT_EQ(admin.SaveRepository(nullptr), QOR_S_OK);
  }
  QORSysSettingRepository& admin = Reopen();
  ASSERT_EQ(Write(admin, "B", 2), QOR_S_OK);
  const std::string next = m_adminPath + ".other";
  fs::copy_file(m_adminPath, next);
  RawStore(next).Set("Part", "C", 3);
  const int held = open(m_adminPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &range), 0);
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::rename(next.c_str(), m_adminPath.c_str());
    close(held);
  });
  const QORResult saved = admin.SaveRepository(nullptr);
  other.join();
  EXPECT_EQ(saved, QOR_S_OK);
  EXPECT_EQ(RawStore(m_adminPath).Values("Part"),
            (std::map<std::string, int>{{"A", 1}, {"B", 2}, {"C", 3}}));
}

TEST_F(StoreFaultTest, CorruptionFoundWhileSavingKeepsEveryWorkingValue) {
  MakeStore(3);
  // A user value equal to what the key shows with nothing stored is a value
  // of the user's all the same.
  RawStore(m_userPath).Set("Part", "PRT_Settings_Surface_IWO", 0);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_EQ(Read(repository, "Key0"), 0);
  EXPECT_EQ(Read(repository, "Key2"), 2);
  NotADatabase(m_userPath);
  const std::string junk = ReadFile(m_userPath);
  ASSERT_EQ(Write(repository, "Key1", 50), QOR_S_OK);
  ASSERT_EQ(Write(repository, "PRT_Settings_Technological_Result_Parms", 0), QOR_S_OK);
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-1"), junk);
  // The new store has the values read before the damage, not only the
  // change; a write of what a key shows anyway is still no change.
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{
                {"Key0", 0}, {"Key1", 50}, {"Key2", 2}, {"PRT_Settings_Surface_IWO", 0}}));
}

// A cell pointer into its page's header: SQLite reads such a page without
// complaint unless each cell is checked to lie in the page's cell area as
// the page is read, and a read of the repository then gives some of its
// rows as if they were all. It is damage: reported, and moved aside by the
// next save.
TEST_F(StoreFaultTest, ACellInItsPagesHeaderIsDamageNotFewerRows) {
  MakeStore(5);
  std::string bytes = ReadFile(m_userPath);
  const std::size_t page = PageSize(bytes);  // page 2: the settings table, one leaf page
  ASSERT_EQ(static_cast<unsigned char>(bytes[page]), 0x0aU);
  ASSERT_EQ(static_cast<unsigned char>(bytes[page + 4]), 5U);  // its five cells
  bytes[page + 8 + 4] = 0;  // the third cell's pointer: the page's first byte
  bytes[page + 8 + 5] = 0;
  WriteFile(m_userPath, bytes);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_NE(qorhost::settings::StoreFault(repository, false).find("corrupt"), std::string::npos);
  EXPECT_EQ(Read(repository, "Key4"), std::nullopt);
  ASSERT_EQ(Write(repository, "Key2", 20), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-1"), bytes);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"), (std::map<std::string, int>{{"Key2", 20}}));
}

// A damaged page can put a row of another repository among the rows of
// this one, keys still in order: it is not read as one of this
// repository's, but taken for damage. What was read before it is kept, and
// goes into the new store when the save moves the damaged one aside.
TEST_F(StoreFaultTest, ARowOfAnotherRepositoryAmongItsRowsIsNotReadAsOne) {
  MakeStore(10);
  std::string bytes = ReadFile(m_userPath);
  const std::size_t row = bytes.find("PartKey5");  // repository and key of one row
  ASSERT_NE(row, std::string::npos);
  ASSERT_EQ(bytes.find("PartKey5", row + 1), std::string::npos);
  bytes[row + 1] = 'A';
  WriteFile(m_userPath, bytes);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_TRUE(Contains(qorhost::settings::TakeMessages(), "another repository"));
  EXPECT_EQ(Read(repository, "Key5"), std::nullopt);
  EXPECT_EQ(Read(repository, "Key4"), 4);
  EXPECT_FALSE(fs::exists(m_userPath + ".corrupt-1"));
  ASSERT_EQ(Write(repository, "Key9", 90), QOR_S_OK);
  ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(ReadFile(m_userPath + ".corrupt-1"), bytes);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{
                {"Key0", 0}, {"Key1", 1}, {"Key2", 2}, {"Key3", 3}, {"Key4", 4}, {"Key9", 90}}));
}

// Rows a save never writes, put there by another program (one that turned
// the table's value check off): each is passed over, never read as a
// setting it resembles, and the rows around it are read as ever.
TEST_F(StoreFaultTest, RowsThatAreNotSettingsAreNotReadAsSettings) {
  MakeStore(3);
  {
    RawStore raw(m_userPath);
    ASSERT_EQ(raw.Exec("PRAGMA ignore_check_constraints = ON"), SQLITE_OK);
    ASSERT_EQ(raw.Exec("INSERT INTO setting(repository, name, value) VALUES"
                       " ('Part', CAST('Blob' AS BLOB), 7),"         // a key that is no text
                       " ('Part', CAST(X'4E756C0078' AS TEXT), 8),"  // "Nul", a NUL byte, "x"
                       " ('Part', 'Bad key', 9),"                    // not a valid key
                       " ('Part', 'Big', 4294967297),"               // beyond a value's range
                       " ('Part', 'Real', 2.5),"                     // no integer
                       "  ('Part', 'Text', 'six')"),                 // a text, not a number
              SQLITE_OK);
  }
  QORSysSettingRepository& repository = Reopen();
  for (const char* key : {"Blob", "Nul", "Big", "Real", "Text"}) {
    EXPECT_EQ(Read(repository, key), std::nullopt) << key;
  }
  std::vector<std::string> listed;
  for (const auto& state : qorhost::settings::ListKeys(repository)) listed.push_back(state.key);
  EXPECT_EQ(listed, (std::vector<std::string>{"Key0", "Key1", "Key2"}));
  EXPECT_EQ(Read(repository, "Key2"), 2);
}

// A sound store that keeps its texts in UTF-16 orders them by their UTF-16
// bytes, which is not their order in UTF-8 ("A" is 41 00 in UTF-16le, U+0100
// 00 01): it is read and written as any other.
TEST_F(StoreFaultTest, AStoreInUtf16IsReadInItsOwnOrder) {
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(encoding);
    fs::remove(m_userPath);
    fs::create_directories(fs::path(m_userPath).parent_path());
    {
      // The encoding takes with the file's first table; the host then
      // finds an empty file and writes its schema into it.
      RawStore raw(m_userPath);
      ASSERT_EQ(raw.Exec((std::string("PRAGMA encoding = '") + encoding + "'").c_str()), SQLITE_OK);
      ASSERT_EQ(raw.Exec("CREATE TABLE t(x); DROP TABLE t"), SQLITE_OK);
    }
    QORSysSettingRepository& created = Reopen();
    ASSERT_EQ(Write(created, "Key1", 1), QOR_S_OK);
    ASSERT_EQ(created.SaveRepository(nullptr), QOR_S_OK);
    qorhost::settings::DropAllRepositories();
    // The header's text encoding: 2 for UTF-16le, 3 for UTF-16be.
    ASSERT_EQ(ReadFile(m_userPath).at(59), std::string(encoding) == "UTF-16le" ? 2 : 3);
    {
      RawStore raw(m_userPath);
      raw.Set("Part", "A", 2);
      // Not a valid key (a load ignores the row) but ordered among the rest.
      raw.Set("Part", "\xc4\x80", 3);
    }
    QORSysSettingRepository& repository = Reopen();
    const std::vector<qorhost::settings::KeyState> listed = qorhost::settings::ListKeys(repository);
    EXPECT_FALSE(fs::exists(m_userPath + ".corrupt-1"));
    EXPECT_EQ(listed.size(), 2U);
    EXPECT_EQ(Read(repository, "A"), 2);
    EXPECT_EQ(Read(repository, "Key1"), 1);
    qorhost::settings::DropAllRepositories();
    qorhost::settings::TakeMessages();
  }
}

TEST_F(StoreFaultTest, CorruptAdministratorStoreIsLeftAloneInAUserSession) {
  fs::create_directories(fs::path(m_adminPath).parent_path());
  NotADatabase(m_adminPath);
  const std::string junk = ReadFile(m_adminPath);
  QORSysSettingRepository& repository = Reopen();
  EXPECT_TRUE(Contains(qorhost::settings::TakeMessages(), m_adminPath));
  // It may hold locks: every key is locked while it cannot be read.
  EXPECT_EQ(Write(repository, "A", 1), QOR_E_LOCKED);
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_FALSE);
  EXPECT_EQ(ReadFile(m_adminPath), junk);
  EXPECT_FALSE(fs::exists(m_adminPath + ".corrupt-1"));
}

// A store's path is the person's own: however long, a message names it
// whole, with its control bytes escaped.
TEST_F(StoreFaultTest, MessagesNameALongPathWholeWithControlBytesEscaped) {
  const std::string folder = m_dir + "/" + std::string(100, 'f') + "\x01" + std::string(60, 'g');
  const std::string shown = m_dir + "/" + std::string(100, 'f') + "\\x01" + std::string(60, 'g');
  fs::create_directories(folder);
  WriteFile(folder + "/plainfile", "x");
  struct Row {
    const char* name;
    std::string user;
    std::string admin;
    std::function<void()> prepare;
    std::vector<std::string> named;  // as the messages must name them
  };
  const std::vector<Row> rows = {
      {.name = "a corrupt store moved aside",
       .user = folder + "/corrupt.sqlite",
       .admin = "",
       .prepare = [&] { NotADatabase(folder + "/corrupt.sqlite"); },
       .named = {"'" + shown + "/corrupt.sqlite'", "'" + shown + "/corrupt.sqlite.corrupt-1'"}},
      {.name = "an administrator store that cannot be read",
       .user = m_userPath,
       .admin = folder + "/admin.sqlite",
       .prepare = [&] { NotADatabase(folder + "/admin.sqlite"); },
       .named = {"'" + shown + "/admin.sqlite'"}},
      {.name = "a folder that cannot be made",
       .user = folder + "/plainfile/qor/settings.sqlite",
       .admin = "",
       .prepare = [] {},
       .named = {"'" + shown + "/plainfile/qor/settings.sqlite'", "'" + shown + "/plainfile'"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    qorhost::settings::SetStorePaths(StorePaths{row.user, row.admin, m_systemPath});
    qorhost::settings::TakeMessages();
    QORSysSettingRepository& repository = Reopen();
    static_cast<void>(Write(repository, "A", 1));
    static_cast<void>(repository.SaveRepository(nullptr));
    const std::vector<std::string> messages = qorhost::settings::TakeMessages();
    for (const std::string& path : row.named) {
      EXPECT_TRUE(Contains(messages, path)) << path << "\n" << ::testing::PrintToString(messages);
    }
  }
}

// An administrator store that exists but cannot be read may hold locks: a
// user session reads every key as locked by it, refuses every change, and
// leaves the file as it is.
TEST_F(StoreFaultTest, AdministratorStoreThatCannotBeReadLocksEveryKey) {
  struct Row {
    const char* name;
    std::function<void(const std::string& path)> spoil;  // of a sound store
    const char* cause;
    bool unprivileged = false;  // needs a reader root's rights do not cover
  };
  std::unique_ptr<RawStore> holder;
  const std::vector<Row> rows = {
      {.name = "corrupt",
       .spoil = [](const std::string& path) { NotADatabase(path); },
       .cause = "corrupt"},
      {.name = "newer format",
       .spoil = [](const std::string& path) { RawStore(path).Exec("PRAGMA user_version = 2"); },
       .cause = "newer version"},
      {.name = "locked past the timeout",
       .spoil =
           [&](const std::string& path) {
             holder = std::make_unique<RawStore>(path);
             holder->Exec("BEGIN EXCLUSIVE");
           },
       .cause = "locked"},
      {.name = "no permission",
       .spoil = [](const std::string& path) { fs::permissions(path, fs::perms::none); },
       .cause = "Permission denied",
       .unprivileged = true},
  };
  qorhost::settings::SetBusyTimeout(100);
  // Open to the unprivileged reader, and sticky: root saves no administrator
  // store below a folder anyone may change.
  fs::permissions(m_dir, fs::perms::all | fs::perms::sticky_bit);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(m_dir + "/site");
    fs::remove_all(fs::path(m_userPath).parent_path());
    const std::string site = m_dir + "/site/admin.sqlite";
    // The system store locks one key; the user chose another one; the site
    // store below them will not be readable.
    AdministerStore(m_systemPath, [](QORSysSettingRepository& repository) {
      qorhost::settings::SetAdminValue(repository, "SystemLocked", 1);
      qorhost::settings::SetLock(repository, "SystemLocked", true);
    });
    AdministerStore(site, [](QORSysSettingRepository& repository) {
      qorhost::settings::SetAdminValue(repository, "SiteValue", 3);
    });
    {
      QORSysSettingRepository& repository = Reopen();
      ASSERT_EQ(Write(repository, "UserChoice", 7), QOR_S_OK);
      ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    }
    qorhost::settings::DropAllRepositories();
    for (const std::string& folder : {m_dir + "/site", fs::path(m_userPath).parent_path().string(),
                                      fs::path(m_userPath).parent_path().parent_path().string()}) {
      fs::permissions(folder, fs::perms::all);
    }
    fs::permissions(m_userPath, fs::perms::all);
    row.spoil(site);
    const std::string bytes = ReadFile(site);
    const StorePaths paths{m_userPath, site, m_systemPath};
    const std::string systemPath = m_systemPath;
    const int code = InChild([&] {
      if (row.unprivileged && !BecomeUnprivileged()) return 10;
      qorhost::settings::TakeMessages();
      QORSysSettingRepository& repository = OpenInChild(paths);
      if (!Contains(qorhost::settings::TakeMessages(), site)) return 11;
      using qorhost::settings::GetKeyState;
      using qorhost::settings::KeyState;
      // The system store's lock still shows as its own; every other key is
      // locked by the site store and reads as it would without it.
      const KeyState locked = GetKeyState(repository, "SystemLocked");
      if (!locked.locked || locked.lockStore != systemPath || locked.value != 1) return 12;
      const KeyState user = GetKeyState(repository, "UserChoice");
      if (!user.locked || user.lockStore != site || user.value != 7) return 13;
      if (user.lockReason.find(row.cause) == std::string::npos) {
        std::fprintf(stderr, "reason: %s\n", user.lockReason.c_str());
        return 14;
      }
      const KeyState other = GetKeyState(repository, "AnyOther");
      if (!other.locked || other.lockStore != site || other.value.has_value()) return 15;
      QORSettingInfo info;
      if (repository.GetInfo("AnyOther", &info, 0) != QOR_S_OK || !info.IsLocked() ||
          info.GetOrigin() != site) {
        return 16;
      }
      if (qorhost::settings::StoreReadable(repository, true)) return 17;
      int value = 0;
      if (repository.WriteAttr("UserChoice", &value, 1) != QOR_E_LOCKED) return 18;
      if (repository.WriteAttr("AnyOther", &value, 1) != QOR_E_LOCKED) return 19;
      char key[] = "UserChoice";
      char* keys[] = {key};
      if (repository.ResetToAdminValues(keys, 1) != QOR_E_LOCKED) return 20;
      if (repository.SaveRepository(nullptr) != QOR_S_FALSE) return 21;
      return 0;
    });
    EXPECT_EQ(code, 0);
    holder.reset();
    EXPECT_EQ(ReadFile(site), bytes);
    EXPECT_FALSE(fs::exists(site + ".corrupt-1"));
    EXPECT_EQ(RawStore(m_userPath).Values("Part"), (std::map<std::string, int>{{"UserChoice", 7}}));
  }
}

TEST_F(StoreFaultTest, UnreadableStoreIsLeftUntouchedAndTheRepositoryWorksInMemory) {
  MakeStore(3);
  // The child runs without root's right to read anything: give it the way in.
  for (fs::path p = fs::path(m_userPath).parent_path(); p.string().size() >= m_dir.size();
       p = p.parent_path()) {
    fs::permissions(p, fs::perms::all);
  }
  fs::permissions(m_userPath, fs::perms::none);
  const std::string bytes = ReadFile(m_userPath);
  const timespec before = ModificationTime(m_userPath);
  const std::vector<std::string> filesBefore = FilesInStoreFolder();
  const StorePaths paths{m_userPath, m_adminPath, m_systemPath};
  const std::string path = m_userPath;

  const int code = InChild([&] {
    if (!BecomeUnprivileged()) return 10;
    qorhost::settings::TakeMessages();
    QORSysSettingRepository& repository = OpenInChild(paths);
    const std::vector<std::string> messages = qorhost::settings::TakeMessages();
    if (!Contains(messages, path) || !Contains(messages, "Permission denied")) return 11;
    int value = -2;
    if (repository.ReadAttr("Key1", &value, 1) != QOR_E_NOTFOUND || value != -2) return 12;
    value = 7;
    if (repository.WriteAttr("Key1", &value, 1) != QOR_S_OK) return 13;
    value = 0;
    if (repository.ReadAttr("Key1", &value, 1) != QOR_S_OK || value != 7) return 14;
    if (repository.SaveRepository(nullptr) != QOR_E_IO) return 15;
    if (!Contains(qorhost::settings::TakeMessages(), path)) return 16;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(m_userPath), bytes);
  EXPECT_TRUE(SameTime(ModificationTime(m_userPath), before));
  EXPECT_EQ(FilesInStoreFolder(), filesBefore);
}

TEST_F(StoreFaultTest, FolderThatCannotBeMadeIsAnErrorNamingIt) {
  struct Row {
    const char* name;
    std::string userPath;
    std::string folder;  // the one the message must name
    const char* cause;
  };
  const std::string readOnly = m_dir + "/readonly";
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  WriteFile(m_dir + "/plainfile", "x");
  fs::permissions(m_dir, fs::perms::all);
  const std::vector<Row> rows = {
      {.name = "file in the way",
       .userPath = m_dir + "/plainfile/qor/settings.sqlite",
       .folder = m_dir + "/plainfile",
       .cause = "Not a directory"},
      {.name = "no permission",
       .userPath = readOnly + "/qor/settings.sqlite",
       .folder = readOnly + "/qor",
       .cause = "Permission denied"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int code = InChild([&] {
      if (!BecomeUnprivileged()) return 10;
      QORSysSettingRepository& repository = OpenInChild(StorePaths{row.userPath, "", ""});
      qorhost::settings::TakeMessages();
      int value = 1;
      if (repository.WriteAttr("A", &value, 1) != QOR_S_OK) return 11;
      if (repository.SaveRepository(nullptr) != QOR_E_IO) return 12;
      const std::vector<std::string> messages = qorhost::settings::TakeMessages();
      if (!Contains(messages, row.folder + "'") || !Contains(messages, row.cause)) {
        for (const auto& m : messages) std::fprintf(stderr, "message: %s\n", m.c_str());
        return 13;
      }
      value = 0;
      if (repository.ReadAttr("A", &value, 1) != QOR_S_OK || value != 1) return 14;
      return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(row.userPath));
  }
}

TEST_F(StoreFaultTest, StoreLockedPastTheTimeoutFailsAndALaterSaveSucceeds) {
  MakeStore(3);
  qorhost::settings::SetBusyTimeout(100);
  {
    // Locked while the repository is read: it goes on in memory.
    RawStore other(m_userPath);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    QORSysSettingRepository& repository = Reopen();
    EXPECT_TRUE(Contains(qorhost::settings::TakeMessages(), m_userPath));
    EXPECT_EQ(Read(repository, "Key1"), std::nullopt);
    EXPECT_FALSE(qorhost::settings::StoreReadable(repository, false));
    ASSERT_EQ(Write(repository, "Key2", 20), QOR_S_OK);
    EXPECT_EQ(repository.SaveRepository(nullptr), QOR_E_BUSY);
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
  }
  // Unlocked: the save reads the store first, then writes only the change.
  QORSysSettingRepository& repository = Open();
  EXPECT_TRUE(qorhost::settings::HasUnsavedChanges(repository, false));
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_TRUE(qorhost::settings::StoreReadable(repository, false));
  EXPECT_FALSE(qorhost::settings::HasUnsavedChanges(repository, false));
  EXPECT_EQ(Read(repository, "Key1"), 1);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{{"Key0", 0}, {"Key1", 1}, {"Key2", 20}}));

  // Locked while saving: QOR_E_BUSY, and the change waits for the next save.
  ASSERT_EQ(Write(repository, "Key0", 10), QOR_S_OK);
  {
    RawStore other(m_userPath);
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    qorhost::settings::TakeMessages();
    EXPECT_EQ(repository.SaveRepository(nullptr), QOR_E_BUSY);
    EXPECT_TRUE(Contains(qorhost::settings::TakeMessages(), m_userPath));
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
  }
  EXPECT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
  EXPECT_EQ(RawStore(m_userPath).Values("Part").at("Key0"), 10);
}

TEST_F(StoreFaultTest, DatabaseThatIsNotOursIsNeverWritten) {
  struct Row {
    const char* name;
    bool overOurStore;  // sql changes a store the repository saved
    const char* sql;
    const char* cause;
  };
  // Each code-carrying row, on a store it would be read from, deletes the
  // other keys on a save that reports success.
  const std::vector<Row> rows = {
      {.name = "foreign",
       .overOurStore = false,
       .sql = "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('keep me');",
       .cause = "not a settings store"},
      {.name = "newer",
       .overOurStore = false,
       .sql = "CREATE TABLE setting(repository, name, value); PRAGMA user_version = 2;",
       .cause = "newer version"},
      {.name = "trigger on insert",
       .overOurStore = true,
       .sql = "CREATE TRIGGER wipe AFTER INSERT ON setting BEGIN"
              " DELETE FROM setting WHERE name <> NEW.name; END;",
       .cause = "the trigger 'wipe'"},
      {.name = "trigger on update",
       .overOurStore = true,
       .sql = "CREATE TRIGGER wipe AFTER UPDATE ON setting BEGIN"
              " DELETE FROM setting WHERE name <> NEW.name; END;",
       .cause = "the trigger 'wipe'"},
      {.name = "view",
       .overOurStore = true,
       .sql = "CREATE VIEW everything AS SELECT * FROM setting;",
       .cause = "the view 'everything'"},
      {.name = "another table",
       .overOurStore = true,
       .sql = "CREATE TABLE notes(text TEXT);",
       .cause = "the table 'notes'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(fs::path(m_userPath).parent_path());
    if (row.overOurStore) {
      MakeStore(3);
    } else {
      fs::create_directories(fs::path(m_userPath).parent_path());
    }
    { ASSERT_EQ(RawStore(m_userPath).Exec(row.sql), SQLITE_OK); }
    const std::string bytes = ReadFile(m_userPath);
    qorhost::settings::TakeMessages();
    QORSysSettingRepository& repository = Reopen();
    const std::vector<std::string> messages = qorhost::settings::TakeMessages();
    EXPECT_TRUE(Contains(messages, row.cause));
    EXPECT_TRUE(Contains(messages, m_userPath));
    EXPECT_EQ(Read(repository, "Key1"), std::nullopt);
    ASSERT_EQ(Write(repository, "A", 1), QOR_S_OK);
    EXPECT_EQ(repository.SaveRepository(nullptr), QOR_E_IO);
    EXPECT_TRUE(ReadFile(m_userPath) == bytes) << "the file was written";
    EXPECT_FALSE(fs::exists(m_userPath + ".corrupt-1"));
  }
}

}  // namespace
}  // namespace settingstest
