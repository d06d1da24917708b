// SPDX-License-Identifier: Apache-2.0
// The record beside a large store of a state that passed the integrity
// check: a later process skips the check only on a file that is, byte for
// byte, the recorded one, and no record is taken on trust that does not
// plainly describe the file or that someone else could have put there.
#include "SettingsTestSupport.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

namespace settingstest {
namespace {

std::string RecordOf(const std::string& store) {
  const fs::path path(store);
  return (path.parent_path() / ("." + path.filename().string() + ".checked")).string();
}

std::uint32_t BigEndianAt(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4 && i < bytes.size(); ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

std::uint32_t CounterOf(const std::string& bytes) { return BigEndianAt(bytes, 24); }

// The numbers of the file's free pages, from its free list.
std::set<std::size_t> FreePages(const std::string& bytes, std::size_t pageSize) {
  std::set<std::size_t> free;
  for (std::size_t trunk = BigEndianAt(bytes, 32); trunk != 0 && free.insert(trunk).second;) {
    const std::size_t at = (trunk - 1) * pageSize;
    const std::size_t leaves = BigEndianAt(bytes, at + 4);
    for (std::size_t i = 0; i < leaves; ++i) free.insert(BigEndianAt(bytes, at + 8 + 4 * i));
    trunk = BigEndianAt(bytes, at);
  }
  return free;
}

// The record's line for bytes, with its fields as given. The file's hash is
// the hash of its 64 KiB chunks' hashes.
std::string RecordLine(std::size_t size, std::uint32_t counter, const std::string& bytes) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::string chunks;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical,
                             XXH3_128bits(bytes.data() + at, std::min(kChunk, bytes.size() - at)));
    chunks.append(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
  }
  const XXH128_hash_t hash = XXH3_128bits(chunks.data(), chunks.size());
  char line[128];
  std::snprintf(line, sizeof line, "qor-store-checked 1 %zu %u %016llx%016llx\n", size, counter,
                static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return line;
}

std::string RecordLine(const std::string& bytes) {
  return RecordLine(bytes.size(), CounterOf(bytes), bytes);
}

class CheckRecordTest : public SettingsTest {
 protected:
  // A store of the user's with three keys of "Part" and, before them in the
  // file's key order, many keys of another repository: large enough for a
  // record, written by a save whose check passed.
  void MakeLargeStore() {
    QORSysSettingRepository& repository = Reopen();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Write(repository, ("Key" + std::to_string(i)).c_str(), i), QOR_S_OK);
    }
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    // A small store gets no record.
    EXPECT_FALSE(fs::exists(RecordOf(m_userPath)));
    ASSERT_EQ(
        RawStore(m_userPath)
            .Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
                  " INSERT INTO setting(repository, name, value)"
                  " SELECT 'Other', 'Bulk_' || i, i FROM n"),
        SQLITE_OK);
    SaveOneKey("Key1", 10);
    ASSERT_TRUE(fs::exists(RecordOf(m_userPath)));
  }

  // A save of one changed key by a new process, which reads the store first.
  QORResult SaveOneKey(const char* key, int value) {
    QORSysSettingRepository& repository = Reopen();
    EXPECT_EQ(Write(repository, key, value), QOR_S_OK);
    const QORResult saved = repository.SaveRepository(nullptr);
    qorhost::settings::DropAllRepositories();
    return saved;
  }

  // Damage that neither reading "Part" nor a write of it notices: a byte of
  // a page of the other repository overwritten in place (the page's type),
  // the file's size and header as they were.
  static std::string DamageAnotherRepository(const std::string& path) {
    std::string bytes = ReadFile(path);
    constexpr std::size_t kPage = 4096;
    EXPECT_EQ(bytes[16] * 256 + bytes[17], static_cast<int>(kPage));
    const std::set<std::size_t> free = FreePages(bytes, kPage);
    std::vector<std::size_t> pages;
    for (std::size_t at = kPage; at + kPage <= bytes.size(); at += kPage) {
      const std::string_view page(bytes.data() + at, kPage);
      if (free.count(at / kPage + 1) == 0 && page[0] == 0x0a &&
          page.find("Bulk_") != std::string_view::npos &&
          page.find("Part") == std::string_view::npos) {
        pages.push_back(at);
      }
    }
    EXPECT_GT(pages.size(), 10U);
    if (pages.empty()) return bytes;
    bytes[pages[pages.size() / 2]] = 0x00;  // no page type
    WriteFile(path, bytes);
    return bytes;
  }

  // No store, backup or record left of an earlier case.
  void StartAfresh() const {
    qorhost::settings::DropAllRepositories();
    fs::remove_all(fs::path(m_userPath).parent_path());
  }

  std::string Backup() const { return m_userPath + ".corrupt-1"; }
};

// The bytes changed, the size and counter not: the hash tells.
TEST_F(CheckRecordTest, DamageAfterARecordedSaveIsFoundByTheNextProcesssSave) {
  MakeLargeStore();
  const std::string damaged = DamageAnotherRepository(m_userPath);
  // Reading "Part" does not reach the damaged page; the save's check does.
  EXPECT_EQ(Read(Reopen(), "Key1"), 10);
  EXPECT_FALSE(fs::exists(Backup()));
  EXPECT_EQ(SaveOneKey("Key2", 20), QOR_S_OK);
  EXPECT_EQ(ReadFile(Backup()), damaged);
  EXPECT_EQ(RawStore(m_userPath).Values("Part"),
            (std::map<std::string, int>{{"Key0", 0}, {"Key1", 10}, {"Key2", 20}}));
  // The record of the file moved aside went with it; the new, small store has none.
  EXPECT_FALSE(fs::exists(RecordOf(m_userPath)));
}

// A record describing the damaged bytes exactly is taken (so the check is
// what finds the damage); one that differs in any field, is cut short, is
// reached through a link or could be written by others is not.
TEST_F(CheckRecordTest, OnlyARecordOfExactlyTheseBytesSkipsTheCheck) {
  struct Row {
    const char* name;
    std::function<void(const std::string& record, const std::string& bytes)> put;
    bool trusted;
  };
  const std::vector<Row> rows = {
      {"matching",
       [](const std::string& record, const std::string& bytes) {
         WriteFile(record, RecordLine(bytes));
       },
       true},
      {"wrong hash",
       [](const std::string& record, const std::string& bytes) {
         std::string other = bytes;
         other[bytes.size() - 1] = static_cast<char>(other[bytes.size() - 1] ^ 1);
         WriteFile(record, RecordLine(bytes.size(), CounterOf(bytes), other));
       },
       false},
      {"wrong size",
       [](const std::string& record, const std::string& bytes) {
         WriteFile(record, RecordLine(bytes.size() + 4096, CounterOf(bytes), bytes));
       },
       false},
      {"wrong counter",
       [](const std::string& record, const std::string& bytes) {
         WriteFile(record, RecordLine(bytes.size(), CounterOf(bytes) + 1, bytes));
       },
       false},
      {"cut short",
       [](const std::string& record, const std::string& bytes) {
         const std::string line = RecordLine(bytes);
         WriteFile(record, line.substr(0, line.size() - 2));
       },
       false},
      {"followed by more",
       [](const std::string& record, const std::string& bytes) {
         WriteFile(record, RecordLine(bytes) + RecordLine(bytes));
       },
       false},
      {"symbolic link",
       [](const std::string& record, const std::string& bytes) {
         WriteFile(record + "-target", RecordLine(bytes));
         fs::create_symlink(fs::path(record + "-target").filename(), record);
       },
       false},
      {"writable by others",
       [](const std::string& record, const std::string& bytes) {
         WriteFile(record, RecordLine(bytes));
         fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_write | fs::perms::others_write);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartAfresh();
    MakeLargeStore();
    const std::string damaged = DamageAnotherRepository(m_userPath);
    fs::remove(RecordOf(m_userPath));
    row.put(RecordOf(m_userPath), damaged);
    EXPECT_EQ(SaveOneKey("Key2", 20), QOR_S_OK);
    EXPECT_EQ(fs::exists(Backup()), !row.trusted);
    if (!row.trusted) {
      EXPECT_EQ(ReadFile(Backup()), damaged);
    }
  }
}

// The read checks the whole file when it has a free list; the record of
// these bytes spares it that, and a stale one does not.
TEST_F(CheckRecordTest, AReadOfAStoreWithAFreeListTakesTheRecordOfTheseBytesOnly) {
  for (const bool matching : {true, false}) {
    SCOPED_TRACE(matching ? "matching record" : "record of the file before the damage");
    StartAfresh();
    MakeLargeStore();
    ASSERT_EQ(RawStore(m_userPath).Exec("DELETE FROM setting WHERE name LIKE 'Bulk_1%'"),
              SQLITE_OK);
    SaveOneKey("Key1", 11);  // checked whole; recorded
    const std::string damaged = DamageAnotherRepository(m_userPath);
    if (matching) WriteFile(RecordOf(m_userPath), RecordLine(damaged));
    EXPECT_EQ(Read(Reopen(), "Key1"), matching ? std::optional<int>(11) : std::nullopt);
    EXPECT_EQ(fs::exists(Backup()), !matching);
  }
}

// The record is written only when the state is this save's: not when
// another connection committed between the save's commit and its record.
std::string g_committer;
void CommitAnotherRow(const std::string& path) {
  if (path == g_committer) RawStore(path).Set("Other", "Between", 1);
}

TEST_F(CheckRecordTest, NoRecordIsWrittenWhenAnotherCommitCameBetween) {
  MakeLargeStore();
  fs::remove(RecordOf(m_userPath));
  g_committer = m_userPath;
  qorhost::fault::SetAfterStoreCommit(&CommitAnotherRow);
  EXPECT_EQ(SaveOneKey("Key1", 30), QOR_S_OK);
  qorhost::fault::SetAfterStoreCommit(nullptr);
  EXPECT_EQ(RawStore(m_userPath).Values("Other").count("Between"), 1U);
  EXPECT_FALSE(fs::exists(RecordOf(m_userPath)));
  // The next save, with nobody in between, records the file it leaves.
  EXPECT_EQ(SaveOneKey("Key1", 31), QOR_S_OK);
  EXPECT_EQ(ReadFile(RecordOf(m_userPath)), RecordLine(ReadFile(m_userPath)));
}

// A save that hashed the file before it wrote hashes again only what its
// commit wrote: the record still holds the hash of the whole file as it is,
// after saves of one process in a row, one that grows the file by many
// pages, and one of a new process.
TEST_F(CheckRecordTest, EverySaveRecordsTheWholeFileItLeaves) {
  MakeLargeStore();
  const std::string record = RecordOf(m_userPath);
  QORSysSettingRepository& repository = Reopen();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int keys = round == 1 ? 6000 : 1;
    for (int i = 0; i < keys; ++i) {
      ASSERT_EQ(Write(repository, ("Round" + std::to_string(i)).c_str(), round), QOR_S_OK);
    }
    const auto sizeBefore = fs::file_size(m_userPath);
    ASSERT_EQ(repository.SaveRepository(nullptr), QOR_S_OK);
    if (round == 1) {
      EXPECT_GT(fs::file_size(m_userPath), sizeBefore + 64 * 1024);
    }
    EXPECT_EQ(ReadFile(record), RecordLine(ReadFile(m_userPath)));
  }
  EXPECT_EQ(SaveOneKey("Key1", 50), QOR_S_OK);
  EXPECT_EQ(ReadFile(record), RecordLine(ReadFile(m_userPath)));
}

// A link at the record's name, symbolic or hard, is replaced by the
// record, never written through; the record is the user's alone.
TEST_F(CheckRecordTest, RecordReplacesALinkAtItsNameAndIsTheUsersAlone) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    StartAfresh();
    MakeLargeStore();
    const std::string record = RecordOf(m_userPath);
    const std::string elsewhere = m_dir + "/elsewhere";
    WriteFile(elsewhere, "not a record");
    fs::remove(record);
    if (symbolic) {
      fs::create_symlink(elsewhere, record);
    } else {
      fs::create_hard_link(elsewhere, record);
    }
    EXPECT_EQ(SaveOneKey("Key1", 40), QOR_S_OK);
    EXPECT_EQ(ReadFile(elsewhere), "not a record");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
    EXPECT_EQ(fs::hard_link_count(record), 1U);
    EXPECT_EQ(ReadFile(record), RecordLine(ReadFile(m_userPath)));
    EXPECT_EQ(fs::status(record).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
}  // namespace settingstest
