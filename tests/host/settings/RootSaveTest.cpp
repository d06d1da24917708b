// SPDX-License-Identifier: Apache-2.0
// Root's save of an administrator store: refused when a user other than root
// could change a folder on the store's path, judged on the descriptors of
// the very folders the save then writes through, so that a folder swapped
// for a link meanwhile leads nowhere else.
#include "SettingsTestSupport.h"

#include <atomic>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace settingstest {
namespace {

using qortest::kNobody;

std::string Joined(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) out += m + "\n";
  return out;
}

class RootSaveTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    m_base = fs::path(m_dir) / "paths";
    fs::create_directory(m_base);
    fs::permissions(m_base, fs::perms(0755));
  }

 public:
  // An administrator session saving one value into the store at path:
  // what the save returned, and its messages in *messages.
  QORResult SaveAdminStore(const std::string& path, int value,
                           std::vector<std::string>* messages = nullptr) const {
    qorhost::settings::DropAllRepositories();
    qorhost::settings::SetStorePaths(StorePaths{m_userPath, path, m_systemPath});
    qorhost::SetAdminSession(true);
    QORSysSettingRepository& repository = Open();
    QORResult saved = Write(repository, "Key", value);
    qorhost::settings::TakeMessages();
    if (saved == QOR_S_OK) saved = repository.SaveRepository(nullptr);
    std::vector<std::string> said = qorhost::settings::TakeMessages();
    if (messages != nullptr) *messages = std::move(said);
    qorhost::SetAdminSession(false);
    qorhost::settings::DropAllRepositories();
    qorhost::settings::SetStorePaths(StorePaths{m_userPath, m_adminPath, m_systemPath});
    return saved;
  }

  // A folder under the base, with its owner, group and mode.
  fs::path Folder(const std::string& name, mode_t mode, uid_t owner = 0, gid_t group = 0) const {
    const fs::path folder = m_base / name;
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, group), 0) << folder;
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
    return folder;
  }

  fs::path Link(const std::string& name, const fs::path& to, uid_t owner = 0) const {
    const fs::path link = m_base / name;
    fs::create_directory_symlink(to, link);
    EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0) << link;
    return link;
  }

  fs::path m_base;  // root's, 0755
};

TEST_F(RootSaveTest, RootRefusesAStoreBelowAFolderAnotherUserCanChange) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the folders are checked for root's saves alone, and the cases give folders "
                    "to another user";
  }
  struct Row {
    const char* name;
    // Makes the folders under the base; returns the store's path.
    std::function<fs::path(RootSaveTest& t)> make;
    const char* refused;  // the folder the message names, under the base; nullptr: saved
    const char* says;     // what else the message says of it
  };
  const std::vector<Row> rows{
      {"root's folders, made by the save",
       [](RootSaveTest&) { return fs::path("made/here/admin.sqlite"); }, nullptr, nullptr},
      {"a folder above of another user",
       [](RootSaveTest& t) {
         t.Folder("theirs", 0755, kNobody, kNobody);
         return fs::path("theirs/store/admin.sqlite");
       },
       "theirs", "is owned by uid 65534"},
      {"the store's folder of another user",
       [](RootSaveTest& t) {
         t.Folder("theirs", 0755, kNobody, kNobody);
         return fs::path("theirs/admin.sqlite");
       },
       "theirs", "is owned by uid 65534"},
      {"a folder above its group can write",
       [](RootSaveTest& t) {
         t.Folder("group", 0775, 0, 100);
         return fs::path("group/store/admin.sqlite");
       },
       "group", "can be written by users other than root (mode 0775, owner root)"},
      {"a folder above group root can write",
       [](RootSaveTest& t) {
         t.Folder("group", 0775, 0, 0);
         return fs::path("group/store/admin.sqlite");
       },
       nullptr, nullptr},
      {"a folder above anyone can write",
       [](RootSaveTest& t) {
         t.Folder("open", 0777);
         return fs::path("open/store/admin.sqlite");
       },
       "open", "can be written by users other than root (mode 0777, owner root)"},
      {"a sticky folder anyone can write above root's",
       [](RootSaveTest& t) {
         t.Folder("tmp", 01777);
         t.Folder("tmp/root", 0755);
         return fs::path("tmp/root/admin.sqlite");
       },
       nullptr, nullptr},
      {"a sticky folder anyone can write as the store's",
       [](RootSaveTest& t) {
         t.Folder("tmp", 01777);
         return fs::path("tmp/admin.sqlite");
       },
       "tmp", "(mode 1777, owner root) and is the store's own folder"},
      {"a sticky folder anyone can write above another user's",
       [](RootSaveTest& t) {
         t.Folder("tmp", 01777);
         t.Folder("tmp/theirs", 0755, kNobody, kNobody);
         return fs::path("tmp/theirs/admin.sqlite");
       },
       "tmp/theirs", "is owned by uid 65534"},
      {"another user's link in a sticky folder, to root's folder",
       [](RootSaveTest& t) {
         t.Folder("tmp", 01777);
         t.Link("tmp/link", t.Folder("root", 0755), kNobody);
         return fs::path("tmp/link/store/admin.sqlite");
       },
       "tmp", "in it is owned by uid 65534"},
      {"root's link to root's folder",
       [](RootSaveTest& t) {
         t.Link("link", t.Folder("root", 0755));
         return fs::path("link/store/admin.sqlite");
       },
       nullptr, nullptr},
      {"root's link to another user's folder",
       [](RootSaveTest& t) {
         t.Folder("theirs", 0755, kNobody, kNobody);
         t.Link("link", "theirs");
         return fs::path("link/store/admin.sqlite");
       },
       "theirs", "is owned by uid 65534"},
      {"the store's name a link into another user's folder",
       [](RootSaveTest& t) {
         t.Folder("root", 0755);
         t.Folder("theirs", 0755, kNobody, kNobody);
         fs::create_symlink("../theirs/admin.sqlite", t.m_base / "root" / "admin.sqlite");
         return fs::path("root/admin.sqlite");
       },
       "theirs", "is owned by uid 65534"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(m_base);
    fs::create_directory(m_base);
    fs::permissions(m_base, fs::perms(0755));
    const fs::path store = m_base / row.make(*this);
    std::vector<std::string> messages;
    const QORResult saved = SaveAdminStore(store.string(), 1, &messages);
    if (row.refused == nullptr) {
      EXPECT_EQ(saved, QOR_S_OK);
      EXPECT_TRUE(fs::is_regular_file(store));
      continue;
    }
    EXPECT_FALSE(QORSucceeded(saved)) << saved;
    EXPECT_FALSE(fs::exists(store));
    const std::string folder = (m_base / row.refused).string();
    EXPECT_TRUE(Contains(messages, "the folder '" + folder + "' ")) << Joined(messages);
    EXPECT_TRUE(Contains(messages, row.says)) << Joined(messages);
    EXPECT_TRUE(Contains(messages, "root saves an administrator store only below folders"))
        << Joined(messages);
  }
}

TEST_F(RootSaveTest, AnOrdinaryUsersSaveIsNotJudgedByWhoElseCanWriteItsFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "for a process that is not root's; run as an ordinary user";
  Folder("open", 0777, ::getuid(), ::getgid());
  const fs::path store = m_base / "open" / "store" / "admin.sqlite";
  EXPECT_EQ(SaveAdminStore(store.string(), 1), QOR_S_OK);
  EXPECT_TRUE(fs::is_regular_file(store));
}

// The swap the check is for: a user who owns a folder on the store's path
// exchanges a folder below it with a link to root's folder, as fast as it
// can, while root saves. Root's store there is never touched.
TEST_F(RootSaveTest, AFolderSwappedForALinkWhileRootSavesLeadsNowhereElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's saves alone; the swapper is another user";
  Folder("root", 0755);
  const fs::path target = Folder("root/store", 0755);
  const fs::path rootStore = target / "admin.sqlite";
  // A value no save below tries: a save that finds it, read through the
  // link, would have nothing to write and succeed.
  ASSERT_EQ(SaveAdminStore(rootStore.string(), -7), QOR_S_OK);
  const std::string bytes = ReadFile(rootStore.string());
  struct stat before {};
  ASSERT_EQ(::stat(rootStore.c_str(), &before), 0);
  const auto names = [&target] {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(target)) out.insert(entry.path().filename());
    return out;
  };
  const std::set<std::string> namesBefore = names();

  const fs::path theirs = Folder("theirs", 0755, kNobody, kNobody);
  Folder("theirs/swapped", 0755, kNobody, kNobody);
  Folder("theirs/swapped/store", 0755, kNobody, kNobody);
  Link("theirs/link", m_base / "root", kNobody);
  // Opened here: the swapper, no longer root, need not reach it by its path.
  const int theirsFd = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(theirsFd, 0);

  // The number of swaps made, shared with the child.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* swaps = new (shared) std::atomic<long>(0);
  const pid_t swapper = Spawn([&] {
    if (!qortest::DropTo(kNobody)) return 90;
    for (;;) {
      if (::renameat2(theirsFd, "swapped", theirsFd, "link", RENAME_EXCHANGE) == 0) {
        swaps->fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  qorhost::settings::SetReportToStandardError(false);  // a refusal a save
  int saves = 0;
  int refused = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    const QORResult saved =
        SaveAdminStore((theirs / "swapped" / "store" / "admin.sqlite").string(), ++saves);
    if (!QORSucceeded(saved)) ++refused;
  }
  qorhost::settings::SetReportToStandardError(true);
  ::kill(swapper, SIGKILL);
  WaitFor(swapper);
  ::close(theirsFd);
  const long swapped = swaps->load();
  ::munmap(shared, sizeof(std::atomic<long>));

  EXPECT_GT(swapped, 0) << "the swapper never ran";
  EXPECT_EQ(refused, saves) << "every save below another user's folder is refused";
  EXPECT_TRUE(ReadFile(rootStore.string()) == bytes) << "root's store was replaced";
  struct stat after {};
  ASSERT_EQ(::stat(rootStore.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0U);
  EXPECT_EQ(names(), namesBefore);
}

}  // namespace
}  // namespace settingstest
