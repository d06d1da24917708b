// SPDX-License-Identifier: Apache-2.0
#include "Store.h"

#include "CheckRecord.h"
#include "Diagnostics.h"
#include "WriteLog.h"
#include "qorhost/Fault.h"

#include <sqlite3.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorhost::settings::detail {

namespace {

constexpr int kSchemaVersion = 1;

constexpr const char* kCreateSchema =
    "CREATE TABLE setting("
    " repository TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " value INTEGER NOT NULL"
    "  CHECK (typeof(value) = 'integer' AND value BETWEEN -2147483648 AND 2147483647),"
    " PRIMARY KEY (repository, name)) WITHOUT ROWID;"
    "CREATE TABLE setting_lock("
    " repository TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " PRIMARY KEY (repository, name)) WITHOUT ROWID;"
    "PRAGMA user_version = 1;";

// A failed SQLite call, carried to the function's boundary.
struct SqlFailure {
  int code;  // extended result code
  std::string cause;
};

std::string CauseOf(sqlite3* db, int code) {
  std::string cause = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
  if (systemError != 0) {
    cause += " (";
    cause += ErrorText(systemError);
    cause += ")";
  }
  return cause;
}

[[noreturn]] void Fail(sqlite3* db, int code) { throw SqlFailure{code, CauseOf(db, code)}; }

void Check(sqlite3* db, int code) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) Fail(db, code);
}

class Statement;

class Connection {
 public:
  Connection(const std::string& path, int flags, int busyMilliseconds) {
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, WriteLogVfs());
    if (rc != SQLITE_OK) {
      // The handle of a failed open still carries the message.
      std::string cause = CauseOf(m_db, rc);
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      throw SqlFailure{rc, std::move(cause)};
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyMilliseconds);
    // A store's file may have been written by anyone: this connection runs
    // no code its schema brings along (triggers, views, functions with side
    // effects) and cannot be talked into damaging the file. The schema check
    // refuses such a file as well; this holds even where it would not.
    try {
      Configure(SQLITE_DBCONFIG_ENABLE_TRIGGER, 0);
      Configure(SQLITE_DBCONFIG_ENABLE_VIEW, 0);
      Configure(SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
      Configure(SQLITE_DBCONFIG_DEFENSIVE, 1);
    } catch (...) {
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      throw;
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* Handle() const noexcept { return m_db; }

  // Sets an on/off option of the connection, and checks that it took.
  void Configure(int option, int on) {
    int now = -1;
    Check(m_db, sqlite3_db_config(m_db, option, on, &now));
    if (now != on) {
      throw SqlFailure{SQLITE_ERROR, "SQLite refused a safety setting of the connection"};
    }
  }

  void Begin(const char* sql) {
    Check(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
    m_inTransaction = true;
  }
  void Commit() {
    Check(m_db, sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr));
    m_inTransaction = false;
  }
  void Exec(const char* sql) { Check(m_db, sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)); }
  void BusyTimeout(int milliseconds) noexcept { sqlite3_busy_timeout(m_db, milliseconds); }
  void RollbackIfOpen() noexcept {
    if (!m_inTransaction) return;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
  }

  // The statement of sql (one of the constants below: it is told apart by
  // its address), prepared on its first use and kept while the connection
  // lives.
  Statement& Kept(const char* sql);

  // Gives back the pages this connection holds in memory, so the next
  // transaction reads every page it needs from the file again: a file
  // changed in place by anyone but SQLite is never read from a stale copy.
  void DropCachedPages() noexcept { sqlite3_db_release_memory(m_db); }

 private:
  sqlite3* m_db = nullptr;
  bool m_inTransaction = false;
  std::vector<std::pair<const char*, std::unique_ptr<Statement>>> m_kept;
};

class Statement {
 public:
  Statement(const Connection& connection, const char* sql) : m_db(connection.Handle()) {
    Check(m_db, sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr));
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(m_stmt); }

  void BindText(int index, std::string_view text) {
    Check(m_db, sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_STATIC));
  }
  void BindInt(int index, int value) { Check(m_db, sqlite3_bind_int(m_stmt, index, value)); }
  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(m_db, rc);
  }
  void Run() {
    while (Step()) {
    }
    Check(m_db, sqlite3_reset(m_stmt));
  }
  sqlite3_stmt* Handle() const noexcept { return m_stmt; }
  // Ends what a step began (a statement left stepping keeps its read of the
  // file open) and forgets the bound values.
  void Reset() noexcept {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }

 private:
  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

Connection::~Connection() {
  m_kept.clear();  // every statement is finalized before the handle closes
  if (m_inTransaction) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(m_db);
}

Statement& Connection::Kept(const char* sql) {
  for (auto& [text, statement] : m_kept) {
    if (text == sql) return *statement;
  }
  m_kept.reserve(m_kept.size() + 1);
  auto statement = std::make_unique<Statement>(*this, sql);
  m_kept.emplace_back(sql, std::move(statement));
  return *m_kept.back().second;
}

// A kept statement in use: reset when the use ends, however it ends.
class Use {
 public:
  Use(Connection& connection, const char* sql) : m_statement(connection.Kept(sql)) {}
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  ~Use() { m_statement.Reset(); }
  Statement* operator->() const noexcept { return &m_statement; }

 private:
  Statement& m_statement;
};

// A transaction of a kept connection, rolled back unless committed.
class Transaction {
 public:
  Transaction(Connection& connection, const char* begin) : m_connection(connection) {
    m_connection.Begin(begin);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { m_connection.RollbackIfOpen(); }
  void Commit() { m_connection.Commit(); }

 private:
  Connection& m_connection;
};

// The statements of a store, each prepared once per connection.
constexpr const char* kUserVersion = "PRAGMA user_version";
constexpr const char* kObjects = "SELECT type, name FROM sqlite_master";
constexpr const char* kFreePages = "PRAGMA freelist_count";
constexpr const char* kPageCount = "PRAGMA page_count";
constexpr const char* kPageSize = "PRAGMA page_size";
constexpr const char* kIntegrityCheck = "PRAGMA integrity_check(1)";
constexpr const char* kEncoding = "PRAGMA encoding";
constexpr const char* kDataVersion = "PRAGMA data_version";
constexpr const char* kValues =
    "SELECT name, value, repository FROM setting WHERE repository = ?1 ORDER BY name";
constexpr const char* kLocks =
    "SELECT name, repository FROM setting_lock WHERE repository = ?1 ORDER BY name";
constexpr const char* kValueOf =
    "SELECT name, value FROM setting WHERE repository = ?1 AND name = ?2";
constexpr const char* kLockOf = "SELECT name FROM setting_lock WHERE repository = ?1 AND name = ?2";
constexpr const char* kClearValues = "DELETE FROM setting WHERE repository = ?1";
constexpr const char* kClearLocks = "DELETE FROM setting_lock WHERE repository = ?1";
constexpr const char* kUpsert =
    "INSERT INTO setting(repository, name, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT(repository, name) DO UPDATE SET value = excluded.value";
constexpr const char* kRemove = "DELETE FROM setting WHERE repository = ?1 AND name = ?2";
constexpr const char* kLock =
    "INSERT OR IGNORE INTO setting_lock(repository, name) VALUES (?1, ?2)";
constexpr const char* kUnlock = "DELETE FROM setting_lock WHERE repository = ?1 AND name = ?2";
constexpr const char* kCreateLockTable =
    "CREATE TABLE setting_lock(repository TEXT NOT NULL, name TEXT NOT NULL,"
    " PRIMARY KEY (repository, name)) WITHOUT ROWID";

enum class Schema { Empty, Current };

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// SQLite reads some damaged files without an error (a free list through
// pages in use, rows out of key order), and a write to such a file may
// destroy rows or add a second row under a key while it reports success.
// Its integrity check finds both; the quick check misses the order of rows
// in a table without rowids, which is what a store's tables are. It costs a
// pass over the whole file, every repository's keys.
void CheckIntegrity(Connection& connection) {
  const Use check(connection, kIntegrityCheck);
  std::string verdict = check->Step() ? Text(check->Handle(), 0) : "no answer";
  if (verdict == "ok") return;
  // The first problem, on one line, for the message.
  constexpr std::string_view kBanner = "*** in database main ***\n";
  if (verdict.starts_with(kBanner)) verdict.erase(0, kBanner.size());
  if (const auto end = verdict.find('\n'); end != std::string::npos) verdict.resize(end);
  throw SqlFailure{SQLITE_CORRUPT, "SQLite's integrity check found: " + verdict};
}

sqlite3_int64 PragmaNumber(Connection& connection, const char* sql) {
  const Use pragma(connection, sql);
  return pragma->Step() ? sqlite3_column_int64(pragma->Handle(), 0) : -1;
}

// SQLite's own handle of the connection's file, or none. Reads of the
// file go through it: opening and closing the file here would give back
// SQLite's locks on it.
sqlite3_file* FileOf(Connection& connection) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
          SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return nullptr;
  }
  return file;
}

// The change counter in the header of the connection's file, which every
// commit of a file in rollback-journal mode (a store's mode) adds one to;
// none for a file in another mode, or one too short to have a header.
std::optional<std::uint32_t> ChangeCounter(Connection& connection) {
  sqlite3_file* file = FileOf(connection);
  if (file == nullptr) return std::nullopt;
  unsigned char header[28] = {};
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return std::nullopt;
  // The file format's read and write versions: 1 is the rollback journal.
  if (header[18] != 1 || header[19] != 1) return std::nullopt;
  return (std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) |
         (std::uint32_t{header[26]} << 8) | std::uint32_t{header[27]};
}

// A file of at most this many bytes is checked whole each time, with no
// record of its state: the stores most users have (a few pages) get no file
// beside them, and the check costs at most about a millisecond there. What a
// recorded save costs instead is a hash of the whole file before it writes,
// and after the commit a hash of what it wrote and the record's write;
// measured, the check against those: 0.17 against about 0.2 ms at 36 KiB,
// 1.3 against 0.25 ms at 124 KiB, 26 against about 1 ms at 2.4 MiB (100,000
// keys).
constexpr std::int64_t kRecordedSize = std::int64_t{128} * 1024;

// The hash of a file: a 128-bit hash of each chunk of it, and the file's
// hash a hash of those in order. A save that hashed the file before it wrote
// hashes again only the chunks its commit wrote.
constexpr std::int64_t kHashChunk = std::int64_t{64} * 1024;
static_assert(sizeof(decltype(FileHashes::chunks)::value_type) == sizeof(XXH128_canonical_t));

// Brings hashes up to the file of size bytes, read through SQLite's handle:
// every chunk when hashes are of no file yet or written is none (or says the
// file was truncated), else the chunks written touched and those the size
// moved. False when the file cannot be read (hashes are then of no file).
bool UpdateHashes(sqlite3_file* file, std::int64_t size, const WrittenParts* written,
                  FileHashes* hashes) {
  const auto count = static_cast<std::size_t>((size + kHashChunk - 1) / kHashChunk);
  std::vector<bool> stale(count, true);
  if (hashes->size >= 0 && written != nullptr && !written->truncated) {
    std::fill(stale.begin(), stale.end(), false);
    for (const auto& [offset, length] : written->ranges) {
      if (offset < 0 || length <= 0) continue;
      const auto first = static_cast<std::size_t>(offset / kHashChunk);
      const auto last = static_cast<std::size_t>((offset + length - 1) / kHashChunk);
      for (std::size_t i = first; i <= last && i < count; ++i) stale[i] = true;
    }
    // A size that moved changes the last chunk, and any after it.
    if (hashes->size != size) {
      const auto from = static_cast<std::size_t>(std::min(hashes->size, size) / kHashChunk);
      for (std::size_t i = from; i < count; ++i) stale[i] = true;
    }
  }
  hashes->chunks.resize(count);
  hashes->size = -1;
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min(kHashChunk, size)));
  for (std::size_t i = 0; i < count; ++i) {
    if (!stale[i]) continue;
    const std::int64_t at = static_cast<std::int64_t>(i) * kHashChunk;
    const int length = static_cast<int>(std::min(kHashChunk, size - at));
    if (file->pMethods->xRead(file, chunk.data(), length, at) != SQLITE_OK) return false;
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical,
                             XXH3_128bits(chunk.data(), static_cast<std::size_t>(length)));
    std::memcpy(hashes->chunks[i].data(), canonical.digest, sizeof canonical.digest);
  }
  hashes->size = size;
  return true;
}

// The size and the counter of the connection's file and, when the file is
// larger than kRecordedSize and in rollback-journal mode, its hash, read
// inside a transaction of the connection (the bytes SQLite sees, with no
// commit of another process going on), hashes kept up to it as
// UpdateHashes keeps them. None otherwise, or when the file cannot be read.
// expected: the hash is left out (zero) unless the size and the counter are
// expected's.
std::optional<CheckedState> StateOf(Connection& connection, const CheckedState* expected,
                                    const WrittenParts* written, FileHashes* hashes) {
  sqlite3_file* file = FileOf(connection);
  sqlite3_int64 size = 0;
  if (file == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK ||
      size <= kRecordedSize) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> counter = ChangeCounter(connection);
  if (!counter.has_value()) return std::nullopt;
  CheckedState state;
  state.size = size;
  state.counter = *counter;
  if (expected != nullptr && (expected->size != state.size || expected->counter != state.counter)) {
    return state;
  }
  if (!UpdateHashes(file, size, written, hashes)) return std::nullopt;
  const XXH128_hash_t hash =
      XXH3_128bits(hashes->chunks.data(), hashes->chunks.size() * sizeof(hashes->chunks[0]));
  state.hashHigh = hash.high64;
  state.hashLow = hash.low64;
  return state;
}

// Whether the connection's file is, byte for byte, the one the record
// beside path says a check passed; hashes are then the file's. Call inside a
// transaction.
bool MatchesCheckRecord(Connection& connection, const std::string& path, FileHashes* hashes) {
  sqlite3_file* file = FileOf(connection);
  sqlite3_int64 size = 0;
  if (file == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK ||
      size <= kRecordedSize) {
    return false;
  }
  const std::optional<CheckedState> record = ReadCheckRecord(path);
  if (!record.has_value()) return false;
  *hashes = FileHashes{};
  const std::optional<CheckedState> now = StateOf(connection, &*record, nullptr, hashes);
  if (now.has_value() && *now == *record) return true;
  *hashes = FileHashes{};
  return false;
}

// The check a store gets when it is read, at a cost that does not grow with
// the keys of other repositories (a save checks the whole file). A write
// takes new pages from the free list, else from the end of the file: with an
// empty free list and a file that is exactly its pages, no write can land on
// a page in use, so damage elsewhere in the file cannot spread into what this
// host reads or writes. Otherwise the whole file is checked, unless the
// record beside it says a check passed on these very bytes. The order of
// this repository's own rows is checked while they are read (RowOrder). Call
// inside a transaction, so that no other process commits between the check
// and what follows.
void CheckPages(Connection& connection, const std::string& path) {
  const sqlite3_int64 free = PragmaNumber(connection, kFreePages);
  const sqlite3_int64 pages = PragmaNumber(connection, kPageCount);
  const sqlite3_int64 pageSize = PragmaNumber(connection, kPageSize);
  struct stat st {};
  const bool whole =
      stat(path.c_str(), &st) == 0 && pages >= 0 && pageSize > 0 && st.st_size == pages * pageSize;
  FileHashes hashes;
  if ((free != 0 || !whole) && !MatchesCheckRecord(connection, path, &hashes)) {
    CheckIntegrity(connection);
  }
}

// Rows of one repository come in key order when read by its primary key; a
// row that does not follow the one before it means the table is damaged
// where this host reads and writes, and a save could add a second row under
// a key. The order is SQLite's: numbers, then texts, then blobs, texts and
// blobs byte by byte, texts in the file's own encoding (in a UTF-16 file,
// its UTF-16 bytes, which order other texts otherwise than UTF-8 does).
class RowOrder {
 public:
  enum class Encoding { Utf8, Utf16le, Utf16be };

  explicit RowOrder(Encoding encoding) : m_encoding(encoding) {}

  // Takes the key in column of the current row. Call before anything else
  // reads that column (reading it as text converts it).
  void Next(sqlite3_stmt* row, int column) {
    Key now;
    now.type = sqlite3_column_type(row, column);
    if (now.type == SQLITE_INTEGER) {
      now.integer = sqlite3_column_int64(row, column);
    } else if (now.type == SQLITE_FLOAT) {
      now.real = sqlite3_column_double(row, column);
    } else if (now.type == SQLITE_TEXT && m_encoding != Encoding::Utf8) {
      TakeUtf16(row, column, &now.bytes);
    } else if (now.type == SQLITE_TEXT || now.type == SQLITE_BLOB) {
      const void* bytes = now.type == SQLITE_TEXT
                              ? static_cast<const void*>(sqlite3_column_text(row, column))
                              : sqlite3_column_blob(row, column);
      const int size = sqlite3_column_bytes(row, column);
      if (bytes != nullptr && size > 0) {
        now.bytes.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
      }
    }
    if (m_any && !Before(m_last, now)) {
      throw SqlFailure{SQLITE_CORRUPT, "the rows of the repository are out of key order"};
    }
    m_last = std::move(now);
    m_any = true;
  }

 private:
  struct Key {
    int type = SQLITE_NULL;
    sqlite3_int64 integer = 0;
    double real = 0;
    std::string bytes;
  };
  static int Rank(int type) {
    switch (type) {
      case SQLITE_NULL:
        return 0;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return 1;
      case SQLITE_TEXT:
        return 2;
      default:
        return 3;
    }
  }
  static double Real(const Key& k) {
    return k.type == SQLITE_INTEGER ? static_cast<double>(k.integer) : k.real;
  }
  static bool Before(const Key& a, const Key& b) {
    if (Rank(a.type) != Rank(b.type)) return Rank(a.type) < Rank(b.type);
    switch (Rank(a.type)) {
      case 0:
        return false;  // two NULL keys
      case 1:
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) return a.integer < b.integer;
        return Real(a) < Real(b);
      default:
        return a.bytes < b.bytes;  // memcmp order, then length
    }
  }

  // The text in column as the file holds it: SQLite gives UTF-16 in this
  // machine's byte order, the file's may be the other.
  void TakeUtf16(sqlite3_stmt* row, int column, std::string* out) const {
    const void* text = sqlite3_column_text16(row, column);
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes16(row, column));
    if (text == nullptr) return;
    std::vector<char16_t> units(size / 2);
    std::memcpy(units.data(), text, units.size() * 2);
    out->reserve(units.size() * 2);
    const bool little = m_encoding == Encoding::Utf16le;
    for (const char16_t unit : units) {
      const auto high = static_cast<char>(unit >> 8);
      const auto low = static_cast<char>(unit & 0xff);
      out->push_back(little ? low : high);
      out->push_back(little ? high : low);
    }
  }

  Encoding m_encoding;
  Key m_last;
  bool m_any = false;
};

// The encoding of the connection's file, for RowOrder.
RowOrder::Encoding EncodingOf(Connection& connection) {
  const Use pragma(connection, kEncoding);
  const std::string name = pragma->Step() ? Text(pragma->Handle(), 0) : "UTF-8";
  if (name == "UTF-16le") return RowOrder::Encoding::Utf16le;
  if (name == "UTF-16be") return RowOrder::Encoding::Utf16be;
  return RowOrder::Encoding::Utf8;
}

// Tells what the open file is. An empty file (no tables, version 0) is a
// store nobody has written yet. A store holds the two tables of the schema
// above and nothing else: a file with other objects (a trigger that would
// run on every save, a view, a table of someone else's) is not adopted, and
// so never written.
Schema CheckSchema(Connection& connection, bool* hasLocks) {
  int version = 0;
  {
    const Use pragma(connection, kUserVersion);
    if (pragma->Step()) version = sqlite3_column_int(pragma->Handle(), 0);
  }
  bool hasSettings = false;
  bool hasLockTable = false;
  bool anyObject = false;
  std::string foreign;  // the first object the schema does not define
  {
    const Use objects(connection, kObjects);
    while (objects->Step()) {
      anyObject = true;
      const std::string type = Text(objects->Handle(), 0);
      const std::string name = Text(objects->Handle(), 1);
      if (type == "table" && name == "setting") {
        hasSettings = true;
      } else if (type == "table" && name == "setting_lock") {
        hasLockTable = true;
      } else if ((type == "table" || type == "index") && name.starts_with("sqlite_")) {
        // SQLite's own: a primary key's index, statistics.
      } else if (foreign.empty()) {
        foreign = "the " + type + " " + Printable(name);
      }
    }
  }
  if (version == 0 && !anyObject) return Schema::Empty;
  if (version > kSchemaVersion) {
    throw SqlFailure{SQLITE_ERROR, "it was written by a newer version of the host (format " +
                                       std::to_string(version) + ")"};
  }
  if (version != kSchemaVersion || !hasSettings) {
    throw SqlFailure{SQLITE_ERROR, "it is an SQLite database but not a settings store"};
  }
  if (!foreign.empty()) {
    throw SqlFailure{SQLITE_ERROR, "it is not a settings store as this host writes one: it holds " +
                                       foreign + ", which a settings store does not have"};
  }
  *hasLocks = hasLockTable;
  return Schema::Current;
}

QORResult ResultOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return QOR_E_BUSY;
    case SQLITE_READONLY:
      return QOR_E_READONLY;
    case SQLITE_NOMEM:
      return QOR_E_OUTOFMEMORY;
    default:
      return QOR_E_IO;
  }
}

bool IsCorrupt(int code) {
  return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

// Creates the missing folders of path's parent, each with mode.
bool MakeParentFolders(const std::string& path, mode_t mode, std::string* cause) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = path.substr(0, slash);
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), mode) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    *cause = "cannot create the folder " + PrintablePath(part) + ": " +
             ErrorText(error == EEXIST ? ENOTDIR : error);
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive lock on a store's folder, held while this process decides
// what becomes of the store's file there (moving a corrupt one aside). It
// is a lock of its own, apart from SQLite's locks on the file, so taking
// and giving it back never disturbs a connection of this process.
class FolderLock {
 public:
  // Exclusive: renaming files of the folder (moving a store aside, putting
  // a replacement in place). Shared: a transaction on the file at a path,
  // which SQLite pairs with the journal of that name: while it runs, no
  // other process moves the file away and puts another one, with a live
  // journal of its own, under the same name.
  enum class Mode { Exclusive, Shared };

  explicit FolderLock(const std::string& path, Mode mode = Mode::Exclusive) {
    const std::string folder = FolderOf(path);
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = errno;
      m_cause = "cannot open its folder " + PrintablePath(folder) + ": " + ErrorText(m_error);
      return;
    }
    while (flock(m_fd, mode == Mode::Shared ? LOCK_SH : LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      m_error = errno;
      m_cause = "cannot lock its folder " + PrintablePath(folder) + ": " + ErrorText(m_error);
      ::close(m_fd);
      m_fd = -1;
      return;
    }
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing gives the lock back
  }
  bool Held() const noexcept { return m_fd >= 0; }
  // A transaction goes on without its shared lock where the folder may not
  // be listed: nobody who may not list it can move a file of it aside
  // either, since that takes the lock.
  bool MayGoOnWithout() const noexcept { return Held() || m_error == EACCES; }
  const std::string& Cause() const noexcept { return m_cause; }
  int Fd() const noexcept { return m_fd; }

 private:
  int m_fd = -1;
  int m_error = 0;
  std::string m_cause;
};

// Renames from to to unless to exists. 0, or an errno value.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // Folders that cannot rename without replacing: a hard link never replaces.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  if (unlink(from.c_str()) != 0) return errno;
  return 0;
}

}  // namespace

namespace {

// The identity of the file at path now, or none.
std::optional<FileId> CurrentId(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

void FailWith(const SqlFailure& failure, StoreStatus* status, QORResult* result,
              std::string* cause) {
  *status = IsCorrupt(failure.code) ? StoreStatus::Corrupt : StoreStatus::Failed;
  *result = ResultOf(failure.code);
  *cause = failure.cause;
}

// The key in column of the current row, or null when it is not a valid
// key: a text, a valid name all through. (A blob or a text with a NUL byte
// inside would read as another key than the one a lookup by key finds.)
const char* KeyOfRow(sqlite3_stmt* row, int column) {
  if (sqlite3_column_type(row, column) != SQLITE_TEXT) return nullptr;
  const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
  if (!IsValidName(key, kMaxKey)) return nullptr;
  const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
  return std::strlen(key) == bytes ? key : nullptr;
}

// Takes the value of the current row of a settings query (key in column 0,
// value in column 1) into out, or counts it ignored.
void TakeValueRow(sqlite3_stmt* row, LoadOutcome* out) {
  const char* key = KeyOfRow(row, 0);
  const sqlite3_int64 value = sqlite3_column_int64(row, 1);
  if (key == nullptr || sqlite3_column_type(row, 1) != SQLITE_INTEGER ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    ++out->ignored;
    return;
  }
  out->values.emplace_back(key, static_cast<int>(value));
}

void TakeLockRow(sqlite3_stmt* row, LoadOutcome* out) {
  const char* key = KeyOfRow(row, 0);
  if (key == nullptr) {
    ++out->ignored;
    return;
  }
  out->locks.emplace_back(key);
}

// Whether the text in column of the current row is text, byte for byte.
bool IsText(sqlite3_stmt* row, int column, std::string_view text) {
  if (sqlite3_column_type(row, column) != SQLITE_TEXT) return false;
  const auto* bytes = sqlite3_column_text(row, column);
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
  return size == text.size() && (size == 0 || std::memcmp(bytes, text.data(), size) == 0);
}

// A row a scan of the repository's range gives is the repository's: SQLite
// walks the range from its first key to its last and does not look at the
// repository column again, so a row of another repository among them (a
// damaged page) would be read as one of this repository's.
void CheckRepositoryOf(sqlite3_stmt* row, int column, std::string_view repository) {
  if (!IsText(row, column, repository)) {
    throw SqlFailure{SQLITE_CORRUPT, "the rows of the repository are out of key order"};
  }
}

// Every row sql gives of repository (bound as ?1, its name in column
// repositoryColumn, the key in column 0), each checked to be the
// repository's and to follow the one before it, taken into out by take.
void ReadRows(Connection& connection, const char* sql, int repositoryColumn,
              std::string_view repository, RowOrder::Encoding encoding,
              void (*take)(sqlite3_stmt*, LoadOutcome*), LoadOutcome* out) {
  const Use rows(connection, sql);
  rows->BindText(1, repository);
  RowOrder order(encoding);
  while (rows->Step()) {
    CheckRepositoryOf(rows->Handle(), repositoryColumn, repository);
    order.Next(rows->Handle(), 0);
    take(rows->Handle(), out);
  }
}

// Every row of repository: its values and, with locks, its locks.
void ReadRepository(Connection& connection, std::string_view repository, bool locks,
                    LoadOutcome* out) {
  const RowOrder::Encoding encoding = EncodingOf(connection);
  ReadRows(connection, kValues, 2, repository, encoding, &TakeValueRow, out);
  if (locks) ReadRows(connection, kLocks, 1, repository, encoding, &TakeLockRow, out);
}

// A row a lookup by key gives is that key's (SQLite compares the whole key
// there; this is the check that it did).
void CheckKeyOf(sqlite3_stmt* row, std::string_view key) {
  if (!IsText(row, 0, key)) {
    throw SqlFailure{SQLITE_CORRUPT, "a lookup by key found another key's row"};
  }
}

// The rows of keys, each looked up by its key.
void ReadKeys(Connection& connection, std::string_view repository,
              const std::vector<std::string>& keys, bool locks, LoadOutcome* out) {
  for (const std::string& key : keys) {
    {
      const Use value(connection, kValueOf);
      value->BindText(1, repository);
      value->BindText(2, key);
      if (value->Step()) {
        CheckKeyOf(value->Handle(), key);
        TakeValueRow(value->Handle(), out);
      }
    }
    if (!locks) continue;
    const Use lock(connection, kLockOf);
    lock->BindText(1, repository);
    lock->BindText(2, key);
    if (lock->Step()) {
      CheckKeyOf(lock->Handle(), key);
      TakeLockRow(lock->Handle(), out);
    }
  }
}

// Makes the store's file, with its own mode (and its missing folders), when
// there is none, before SQLite makes one with its default; SQLite gives the
// journal the mode of the file. False with out filled when it cannot.
bool MakeStoreFile(const std::string& path, StoreModes modes, SaveOutcome* out) {
  if (Exists(path)) return true;
  if (!MakeParentFolders(path, modes.folder, &out->cause)) {
    out->status = StoreStatus::Failed;
    out->result = QOR_E_IO;
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modes.file);
  if (fd >= 0) {
    static_cast<void>(::fchmod(fd, modes.file));  // whatever the umask took away
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return true;
  const int error = errno;
  out->status = StoreStatus::Failed;
  out->result = error == EACCES || error == EROFS ? QOR_E_READONLY : QOR_E_IO;
  out->cause = "cannot create it: " + ErrorText(error);
  return false;
}

// Gives a file nobody has written yet the schema, and a store read only for
// values so far its lock table when locks are to be written.
void CompleteSchema(Connection& connection, bool withLocks) {
  bool hasLocks = false;
  if (CheckSchema(connection, &hasLocks) == Schema::Empty) {
    connection.Exec(kCreateSchema);
    hasLocks = true;
  }
  if (withLocks && !hasLocks) connection.Exec(kCreateLockTable);
}

void ClearRepository(Connection& connection, std::string_view repository, bool withLocks) {
  {
    const Use clear(connection, kClearValues);
    clear->BindText(1, repository);
    clear->Run();
  }
  if (!withLocks) return;
  const Use clear(connection, kClearLocks);
  clear->BindText(1, repository);
  clear->Run();
}

// Writes each change's value (a row deleted for none; after replaceAll no
// row is left to delete) and, withLocks, its lock.
void WriteChanges(Connection& connection, std::string_view repository,
                  const std::vector<StoreChange>& changes, bool replaceAll, bool withLocks) {
  for (const StoreChange& change : changes) {
    if (change.value.has_value()) {
      const Use upsert(connection, kUpsert);
      upsert->BindText(1, repository);
      upsert->BindText(2, change.key);
      upsert->BindInt(3, *change.value);
      upsert->Run();
    } else if (!replaceAll) {
      const Use remove(connection, kRemove);
      remove->BindText(1, repository);
      remove->BindText(2, change.key);
      remove->Run();
    }
    if (!withLocks || (!change.locked && replaceAll)) continue;
    const Use lock(connection, change.locked ? kLock : kUnlock);
    lock->BindText(1, repository);
    lock->BindText(2, change.key);
    lock->Run();
  }
}

std::atomic<void (*)(const std::string&)> g_afterCommit{nullptr};

// After a save's commit: the change counter the commit left, when no other
// connection has committed since (version: the data version the save's
// transaction read, which only another connection's commit changes), and
// none when one has or this cannot be told. A file large enough for a record
// gets one (see kRecordedSize); hashes, of the file as the save found it
// (or of no file), are brought up to the file as it left it, the commit's
// writes told by written (none: not known). Read in a transaction of its
// own, so that no other commit comes between what is read and the record;
// one that would have to wait for another process's write is given up (the
// save is done already, and the other commit would make the state no longer
// this save's).
std::optional<std::uint32_t> RecordSaved(Connection& connection, const std::string& path,
                                         sqlite3_int64 version, int busyMilliseconds,
                                         const WrittenParts* written, FileHashes* hashes) noexcept {
  std::optional<std::uint32_t> counter;
  connection.BusyTimeout(0);
  try {
    Transaction read(connection, "BEGIN");
    if (PragmaNumber(connection, kDataVersion) == version) {
      counter = ChangeCounter(connection);
      if (counter.has_value()) {
        if (const std::optional<CheckedState> state =
                StateOf(connection, nullptr, written, hashes)) {
          static_cast<void>(WriteCheckRecord(path, *state));
        } else {
          *hashes = FileHashes{};
        }
      }
    }
    read.Commit();
  } catch (const SqlFailure&) {
    counter.reset();
  } catch (const std::exception&) {
    counter.reset();
  }
  connection.BusyTimeout(busyMilliseconds);
  if (!counter.has_value()) *hashes = FileHashes{};
  return counter;
}

}  // namespace

// The open connection of a StoreConnection and what it knows of its file.
struct StoreConnection::Open {
  Open(const std::string& path, int flags, int busyMilliseconds, const FileId& id)
      : connection(path, flags, busyMilliseconds), file(id), pid(::getpid()) {}
  Connection connection;
  FileId file;  // the file it has open
  pid_t pid;    // the process that opened it
  bool writable = false;
};

StoreConnection::StoreConnection(std::string path, std::string repository, bool withLocks,
                                 int busyMilliseconds)
    : m_path(std::move(path)),
      m_repository(std::move(repository)),
      m_withLocks(withLocks),
      m_busyMilliseconds(busyMilliseconds) {}

StoreConnection::~StoreConnection() { Close(); }

void StoreConnection::Close() noexcept {
  // A connection opened before this process was forked is the parent's:
  // closing it here could give back the parent's locks on the file.
  if (m_open != nullptr && m_open->pid != ::getpid()) static_cast<void>(m_open.release());
  m_open.reset();
}

StoreConnection::Open& StoreConnection::Connect(const FileId& file, bool writable, bool create) {
  if (m_open != nullptr &&
      (m_open->pid != ::getpid() || m_open->file != file || (writable && !m_open->writable))) {
    Close();
  }
  if (m_open == nullptr) {
    const int flags =
        writable ? SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) : SQLITE_OPEN_READONLY;
    m_open = std::make_unique<Open>(m_path, flags, m_busyMilliseconds, file);
    m_open->writable = writable;
  }
  m_open->connection.DropCachedPages();
  return *m_open;
}

LoadOutcome StoreConnection::LoadOnce(bool writable, const std::vector<std::string>* keys,
                                      bool checkPages) {
  LoadOutcome out;
  struct stat st {};
  if (stat(m_path.c_str(), &st) != 0) {
    const int error = errno;
    // ENOTDIR: a file stands where a folder of the path should be; saving
    // will say so when it tries to make the folder.
    if (error == ENOENT || error == ENOTDIR) {
      out.status = StoreStatus::Missing;
      return out;
    }
    out.status = StoreStatus::Failed;
    out.result = QOR_E_IO;
    out.cause = ErrorText(error);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.status = StoreStatus::Failed;
    out.result = QOR_E_IO;
    out.cause = "it is not a regular file";
    return out;
  }
  const FolderLock shared(m_path, FolderLock::Mode::Shared);
  if (!shared.MayGoOnWithout()) {
    out.status = StoreStatus::Failed;
    out.result = QOR_E_IO;
    out.cause = shared.Cause();
    return out;
  }
  const std::optional<FileId> now = CurrentId(m_path);
  if (!now.has_value()) {
    out.status = StoreStatus::Missing;
    return out;
  }
  out.file = *now;
  try {
    Connection& connection = Connect(out.file, writable, false).connection;
    Transaction transaction(connection, "BEGIN");
    if (checkPages) CheckPages(connection, m_path);
    bool hasLocks = false;
    if (CheckSchema(connection, &hasLocks) != Schema::Empty) {
      if (keys != nullptr) {
        ReadKeys(connection, m_repository, *keys, m_withLocks && hasLocks, &out);
      } else {
        ReadRepository(connection, m_repository, m_withLocks && hasLocks, &out);
      }
    }
    transaction.Commit();
  } catch (const SqlFailure& failure) {
    Close();  // the next call opens the file afresh
    out.values.clear();
    out.locks.clear();
    FailWith(failure, &out.status, &out.result, &out.cause);
  }
  return out;
}

LoadOutcome StoreConnection::Load(bool writable) { return LoadFile(writable, nullptr, true); }

LoadOutcome StoreConnection::LoadKeys(bool writable, const std::vector<std::string>& keys) {
  return LoadFile(writable, &keys, true);
}

LoadOutcome StoreConnection::Salvage(bool writable) { return LoadFile(writable, nullptr, false); }

LoadOutcome StoreConnection::LoadFile(bool writable, const std::vector<std::string>* keys,
                                      bool checkPages) {
  // A file renamed over the path while it was read is read again, so the
  // outcome and its identity are those of one file. (The store's own moves
  // and replacements wait for the folder lock a read holds; this covers a
  // read without it, and renames by other programs.)
  constexpr int kAttempts = 4;
  LoadOutcome out;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    out = LoadOnce(writable, keys, checkPages);
    if (out.file == FileId{} && out.status != StoreStatus::Missing) return out;  // never opened
    // The file read is the one there now; or, where there was none, there
    // still is none. (Opening a file moved away in between fails too.)
    const std::optional<FileId> now = CurrentId(m_path);
    if (out.status == StoreStatus::Missing ? !now.has_value() : now == out.file) return out;
  }
  return out;
}

SaveOutcome StoreConnection::Save(const std::vector<StoreChange>& changes, bool replaceAll,
                                  StoreModes modes) {
  SaveOutcome out;
  if (!MakeStoreFile(m_path, modes, &out)) return out;
  const FolderLock shared(m_path, FolderLock::Mode::Shared);
  if (!shared.MayGoOnWithout()) {
    out.status = StoreStatus::Failed;
    out.result = QOR_E_IO;
    out.cause = shared.Cause();
    return out;
  }
  if (const auto id = CurrentId(m_path); id.has_value()) out.file = *id;
  try {
    Connection& connection = Connect(out.file, true, true).connection;
    {
      // IMMEDIATE takes the write lock up front, so a second saving process
      // waits in the busy handler instead of failing on a lock upgrade.
      Transaction transaction(connection, "BEGIN IMMEDIATE");
      // No write goes into a damaged file. The whole file is checked here,
      // in the write transaction (another process may have written it since
      // it was read, and no other process commits until this one is done):
      // what damage lies outside this repository's rows a write may still
      // reach, through a page that two parts of the file share. The check is
      // skipped when the file is one a check passed: the one this process's
      // last save left (no other commit since), or, by the record beside
      // it, byte for byte one a save of any process left.
      const std::optional<std::uint32_t> before = ChangeCounter(connection);
      const bool unchanged = m_checked.has_value() && m_checked->pid == ::getpid() &&
                             m_checked->file == out.file && before == m_checked->counter;
      // The hashes of the file as it is now, when they are known.
      FileHashes hashes;
      if (unchanged) {
        hashes = std::move(m_checked->hashes);
      } else if (!MatchesCheckRecord(connection, m_path, &hashes)) {
        CheckIntegrity(connection);
      }
      m_checked.reset();
      const sqlite3_int64 version = PragmaNumber(connection, kDataVersion);
      const sqlite3_int64 changesBefore = sqlite3_total_changes64(connection.Handle());
      sqlite3_file* const file = FileOf(connection);
      StartWriteLog(file);
      CompleteSchema(connection, m_withLocks);
      if (replaceAll) ClearRepository(connection, m_repository, m_withLocks);
      WriteChanges(connection, m_repository, changes, replaceAll, m_withLocks);
      transaction.Commit();
      WrittenParts written;
      const bool logged = TakeWriteLog(file, &written);
      if (const auto hook = g_afterCommit.load()) hook(m_path);
      std::optional<std::uint32_t> after;
      sqlite3_int64 size = 0;
      if (file != nullptr && file->pMethods->xFileSize(file, &size) == SQLITE_OK &&
          size > kRecordedSize) {
        after = RecordSaved(connection, m_path, version, m_busyMilliseconds,
                            logged ? &written : nullptr, &hashes);
      } else {
        // A file too small for a record gets no transaction of its own
        // either: a commit that changed rows added exactly one to the
        // counter (none of another process came before it: this one held
        // the write lock since it read before), so any other figure is
        // another commit come after. One that changed no row may have left
        // the counter as it was, and is not told apart from another's.
        const std::optional<std::uint32_t> now = ChangeCounter(connection);
        if (before.has_value() && now.has_value() && *now == *before + 1 &&
            sqlite3_total_changes64(connection.Handle()) > changesBefore) {
          after = now;
        }
      }
      if (after.has_value()) m_checked = Checked{::getpid(), out.file, *after, std::move(hashes)};
    }
    // No file stays open once written: a process that watches the store's
    // folder sees it go or come back as it would without this process. (The
    // transaction above is gone before its connection.)
    Close();
  } catch (const SqlFailure& failure) {
    Close();
    FailWith(failure, &out.status, &out.result, &out.cause);
  }
  return out;
}

LoadOutcome LoadStore(const std::string& path, std::string_view repository, bool writable,
                      bool withLocks, int busyMilliseconds) {
  StoreConnection store(path, std::string(repository), withLocks, busyMilliseconds);
  return store.Load(writable);
}

SaveOutcome SaveStore(const std::string& path, std::string_view repository,
                      const std::vector<StoreChange>& changes, bool replaceAll, bool withLocks,
                      int busyMilliseconds, StoreModes modes) {
  StoreConnection store(path, std::string(repository), withLocks, busyMilliseconds);
  return store.Save(changes, replaceAll, modes);
}

namespace {

using RowKey = std::pair<std::string, std::string>;  // repository, name

// Everything a store holds, of every repository.
struct Contents {
  std::map<RowKey, int> values;
  std::set<RowKey> locks;
};

void ReadContents(Connection& connection, Contents* out) {
  bool hasLocks = false;
  if (CheckSchema(connection, &hasLocks) == Schema::Empty) return;
  Statement values(connection, "SELECT repository, name, value FROM setting");
  while (values.Step()) {
    sqlite3_stmt* row = values.Handle();
    const sqlite3_int64 value = sqlite3_column_int64(row, 2);
    // Rows that are not valid settings are not carried over; a load ignores
    // them as well.
    if (sqlite3_column_type(row, 2) != SQLITE_INTEGER || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
      continue;
    }
    out->values.emplace(RowKey{Text(row, 0), Text(row, 1)}, static_cast<int>(value));
  }
  if (!hasLocks) return;
  Statement locks(connection, "SELECT repository, name FROM setting_lock");
  while (locks.Step()) out->locks.emplace(Text(locks.Handle(), 0), Text(locks.Handle(), 1));
}

void WriteContents(const std::string& path, const Contents& contents) {
  Connection connection(path, SQLITE_OPEN_READWRITE, 0);
  // Nobody else knows this file yet, and it is synced as a whole before it
  // takes the store's name: no journal on disk, no syncs of SQLite's own.
  connection.Exec("PRAGMA journal_mode = MEMORY");
  connection.Exec("PRAGMA synchronous = OFF");
  connection.Begin("BEGIN");
  connection.Exec(kCreateSchema);
  Statement value(connection, "INSERT INTO setting(repository, name, value) VALUES (?1, ?2, ?3)");
  for (const auto& [key, number] : contents.values) {
    value.BindText(1, key.first);
    value.BindText(2, key.second);
    value.BindInt(3, number);
    value.Run();
  }
  Statement lock(connection, "INSERT INTO setting_lock(repository, name) VALUES (?1, ?2)");
  for (const RowKey& key : contents.locks) {
    lock.BindText(1, key.first);
    lock.BindText(2, key.second);
    lock.Run();
  }
  connection.Commit();
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The prefix of the files a replacement of path writes beside it.
std::string ReplacementPrefix(const std::string& path) { return "." + BaseName(path) + ".new-"; }

// Removes what replacements killed halfway left beside path. Called under
// the folder's lock, when no replacement of path can be under way.
void RemoveLeftReplacements(int folderFd, const std::string& path) {
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  const std::string prefix = ReplacementPrefix(path);
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) left.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& name : left) static_cast<void>(::unlinkat(folderFd, name.c_str(), 0));
}

// The new file beside the store, removed again unless it was renamed over it.
class Replacement {
 public:
  Replacement(const std::string& path, const struct stat* old, mode_t mode) {
    std::string pattern = FolderOf(path) + "/" + ReplacementPrefix(path) + "XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) Throw("cannot create a new file beside it");
    m_path = std::move(pattern);
    // The store keeps its owner and mode: whoever could read it still can.
    if (::fchmod(m_fd, old != nullptr ? (old->st_mode & 07777) : mode) != 0) {
      Throw("cannot give the new file the store's mode");
    }
    if (old != nullptr && ::fchown(m_fd, old->st_uid, old->st_gid) != 0) {
      struct stat now {};
      if (::fstat(m_fd, &now) != 0 || now.st_uid != old->st_uid || now.st_gid != old->st_gid) {
        Throw("cannot give the new file the store's owner");
      }
    }
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  const std::string& Path() const noexcept { return m_path; }

  // Syncs the file and renames it over path, then syncs the folder.
  void Install(const std::string& path, int folderFd) {
    if (::fsync(m_fd) != 0) Throw("cannot sync the new file");
    if (::rename(m_path.c_str(), path.c_str()) != 0) Throw("cannot rename the new file over it");
    m_path.clear();
    static_cast<void>(::fsync(folderFd));
  }

 private:
  [[noreturn]] static void Throw(const std::string& what) {
    const int error = errno;
    throw SqlFailure{
        error == EACCES || error == EPERM || error == EROFS ? SQLITE_READONLY : SQLITE_IOERR,
        what + ": " + ErrorText(error)};
  }

  int m_fd = -1;
  std::string m_path;
};

}  // namespace

SaveOutcome ReplaceStore(const std::string& path, std::string_view repository,
                         const std::vector<StoreChange>& changes, bool replaceAll,
                         int busyMilliseconds, StoreModes modes) {
  SaveOutcome out;
  if (!Exists(path) && !MakeParentFolders(path, modes.folder, &out.cause)) {
    out.status = StoreStatus::Failed;
    out.result = QOR_E_IO;
    return out;
  }
  const FolderLock lock(path);
  if (!lock.Held()) {
    out.status = StoreStatus::Failed;
    out.result = QOR_E_IO;
    out.cause = lock.Cause();
    return out;
  }
  RemoveLeftReplacements(lock.Fd(), path);
  try {
    Contents contents;
    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists) {
      out.file = IdOf(old);
      // Read-write when it may, so that SQLite rolls back what a save made
      // in place by an earlier version left behind.
      const bool writable = access(path.c_str(), W_OK) == 0;
      Connection connection(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                            busyMilliseconds);
      connection.Begin("BEGIN");
      CheckIntegrity(connection);
      ReadContents(connection, &contents);
      connection.Commit();
    }
    const std::string name(repository);
    if (replaceAll) {
      std::erase_if(contents.values, [&](const auto& row) { return row.first.first == name; });
      std::erase_if(contents.locks, [&](const RowKey& key) { return key.first == name; });
    }
    for (const StoreChange& change : changes) {
      RowKey key{name, std::string(change.key)};
      if (change.value.has_value()) {
        contents.values[key] = *change.value;
      } else {
        contents.values.erase(key);
      }
      if (change.locked) {
        contents.locks.insert(std::move(key));
      } else {
        contents.locks.erase(key);
      }
    }
    Replacement replacement(path, exists ? &old : nullptr, modes.file);
    WriteContents(replacement.Path(), contents);
    // A journal no longer hot (the read above rolled back any other) would
    // be taken for the new file's.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    replacement.Install(path, lock.Fd());
  } catch (const SqlFailure& failure) {
    out.status = IsCorrupt(failure.code) ? StoreStatus::Corrupt : StoreStatus::Failed;
    out.result = ResultOf(failure.code);
    out.cause = failure.cause;
  }
  return out;
}

MoveOutcome MoveAside(const std::string& path, const FileId& found) {
  MoveOutcome out;
  const FolderLock lock(path);
  if (!lock.Held()) {
    out.cause = lock.Cause();
    return out;
  }
  // Another process may have moved the file aside since it was read, and
  // saved a sound store in its place: that one is not to be moved.
  if (CurrentId(path) != std::optional<FileId>(found)) {
    out.status = MoveStatus::Gone;
    return out;
  }
  constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};
  // More than this many backups of one store means something else is wrong.
  constexpr int kMaxBackups = 10000;
  for (int n = 1; n <= kMaxBackups; ++n) {
    std::string backup = path + ".corrupt-" + std::to_string(n);
    bool taken = Exists(backup);
    for (const char* suffix : kCompanions) taken = taken || Exists(backup + suffix);
    if (taken) continue;
    const int error = RenameNoReplace(path, backup);
    if (error == EEXIST) continue;
    if (error != 0) {
      out.cause = ErrorText(error);
      return out;
    }
    // A journal left beside the new, empty store would be replayed into it:
    // it belongs to the backup. One that cannot go along is never deleted;
    // the store is put back as it was instead.
    for (const char* suffix : {"-journal", "-wal"}) {
      const std::string journal = path + suffix;
      if (!Exists(journal)) continue;
      const int moved = RenameNoReplace(journal, backup + suffix);
      if (moved == 0) continue;
      out.cause = "its journal " + PrintablePath(journal) +
                  " could not be moved along: " + ErrorText(moved);
      if (RenameNoReplace(backup, path) != 0) {
        out.cause += "; the store itself is now " + PrintablePath(backup);
      }
      return out;
    }
    ::unlink((path + "-shm").c_str());
    // The record told of a state the file has left (or it would not be
    // corrupt); the new store starts without one.
    RemoveCheckRecord(path);
    out.status = MoveStatus::Moved;
    out.backup = std::move(backup);
    return out;
  }
  out.cause = "too many earlier backups";
  return out;
}

}  // namespace qorhost::settings::detail

namespace qorhost::fault {

void SetAfterStoreCommit(void (*hook)(const std::string& path)) noexcept {
  settings::detail::g_afterCommit.store(hook);
}

}  // namespace qorhost::fault
