// SPDX-License-Identifier: Apache-2.0
#include "Store.h"

#include "Diagnostics.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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

// A failed system call on a store's file: READONLY where the file or its
// folder may not be written, IOERR otherwise.
[[noreturn]] void FailSystem(const std::string& what, int error) {
  throw SqlFailure{
      error == EACCES || error == EPERM || error == EROFS ? SQLITE_READONLY : SQLITE_IOERR,
      what + ": " + ErrorText(error)};
}

class Statement;

class Connection {
 public:
  Connection(const std::string& path, int flags, int busyMilliseconds) {
    // SQLite opens by path; that the file it opened is the store's is
    // checked after (StoreConnection::Open::IsTheStore).
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // The handle of a failed open still carries the message.
      std::string cause = CauseOf(m_db, rc);
      sqlite3_close_v2(m_db);
      m_db = nullptr;
      throw SqlFailure{rc, std::move(cause)};
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyMilliseconds);
    // Each page's cells are checked to lie inside its cell area as the page
    // is read: without it, a cell pointer into the page's header reads as a
    // repository with fewer rows, and a save writes into the damage.
    try {
      Exec("PRAGMA cell_size_check = ON");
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

  // SQLITE_OK once the transaction is begun, else SQLite's result.
  int TryBegin(const char* sql) noexcept {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    m_inTransaction = rc == SQLITE_OK;
    return rc;
  }
  void Begin(const char* sql) { Check(m_db, TryBegin(sql)); }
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

// A begun transaction, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& connection) noexcept : m_connection(connection) {}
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
constexpr const char* kValues =
    "SELECT name, value, repository FROM setting WHERE repository = ?1 ORDER BY name";
constexpr const char* kLocks =
    "SELECT name, repository FROM setting_lock WHERE repository = ?1 ORDER BY name";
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

void FailWith(const SqlFailure& failure, StoreStatus* status, QORResult* result,
              std::string* cause) {
  *status = IsCorrupt(failure.code) ? StoreStatus::Corrupt : StoreStatus::Failed;
  *result = ResultOf(failure.code);
  *cause = failure.cause;
}

// The key in column of the current row, or null when it is not a valid
// key: a text, a valid name all through. (A blob or a text with a NUL byte
// inside would read as another key than the one a save writes.)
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

// Every row sql gives of repository (bound as ?1, its name in column
// repositoryColumn), taken into out by take. SQLite walks the repository's
// range of the primary key from its first key to its last and does not look
// at the repository column again: a row of another repository among them (a
// damaged page) would be read as one of this repository's, so each row's
// repository is checked.
void ReadRows(Connection& connection, const char* sql, int repositoryColumn,
              std::string_view repository, void (*take)(sqlite3_stmt*, LoadOutcome*),
              LoadOutcome* out) {
  const Use rows(connection, sql);
  rows->BindText(1, repository);
  while (rows->Step()) {
    if (!IsText(rows->Handle(), repositoryColumn, repository)) {
      throw SqlFailure{SQLITE_CORRUPT, "a row of another repository lies among its rows"};
    }
    take(rows->Handle(), out);
  }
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

// The end of a wait for a lock: the busy timeout from now.
class Deadline {
 public:
  explicit Deadline(int milliseconds)
      : m_milliseconds(milliseconds),
        m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)) {}
  int Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  }
  // Waits a little before the next try, as SQLite's busy handler does: 1 ms
  // at first, up to 25 ms; false when the time is up.
  bool Pause() {
    const int left = Left();
    if (left <= 0) return false;
    m_step = std::min(m_step * 2, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(m_step, left)));
    return true;
  }
  [[noreturn]] void Expired(const std::string& held) const {
    throw SqlFailure{SQLITE_BUSY, "another process " + held + " for longer than " +
                                      std::to_string(m_milliseconds) + " ms"};
  }

 private:
  int m_milliseconds;
  std::chrono::steady_clock::time_point m_end;
  int m_step = 1;
};

// SQLite's own handle of the connection's file. Its locks are SQLite's
// locks on the file, which every process that uses the store takes.
sqlite3_file* FileOf(Connection& connection) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
          SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    throw SqlFailure{SQLITE_IOERR, "SQLite gave no handle of the file"};
  }
  return file;
}

// A level of SQLite's lock on a connection's file, taken by the host before
// SQLite's own code would take it, and given back (to none) at the end of
// the scope. SQLite finds the lock it would take already held and goes on
// with it; its transaction gives it back when it ends.
class FileLock {
 public:
  explicit FileLock(sqlite3_file* file) noexcept : m_file(file) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }
  // One try; false when another process holds what conflicts.
  bool Try(int level) {
    const int rc = m_file->pMethods->xLock(m_file, level);
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xff) == SQLITE_BUSY) return false;
    throw SqlFailure{rc, "cannot lock it: " + std::string(sqlite3_errstr(rc))};
  }
  // Tries until the deadline.
  void Take(int level, Deadline& deadline, const char* held) {
    while (!Try(level)) {
      if (!deadline.Pause()) deadline.Expired(held);
    }
  }
  void Release() noexcept {
    if (m_file != nullptr) m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
  }
  // Gives the lock back before the connection, and with it the file's
  // handle, goes.
  void Drop() noexcept {
    Release();
    m_file = nullptr;
  }

 private:
  sqlite3_file* m_file;
};

}  // namespace

// The open connection of a StoreConnection and what it knows of its file.
struct StoreConnection::Open {
  Open(StoreFolder folderOf, const FileId& id, const std::string& sqlitePath, int flags,
       int busyMilliseconds)
      : folder(std::move(folderOf)),
        file(id),
        connection(sqlitePath, flags, busyMilliseconds),
        pid(::getpid()) {}

  // Whether the store's name in its folder is still the file SQLite has
  // open. SQLite opened it by path and says whether the file at that path
  // still is the one it opened; the folder's name must be that file too.
  // Asked while holding SQLite's lock on it, this holds until the lock is
  // given back: a store is moved aside or replaced only under SQLite's
  // exclusive lock (MoveAside) or by a rename over it (ReplaceStore, whose
  // old file is read only), so a file of this name is never one whose
  // journal of the same name belongs to another.
  bool IsTheStore() {
    int moved = 1;
    if (sqlite3_file_control(connection.Handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) !=
            SQLITE_OK ||
        moved != 0) {
      return false;
    }
    struct stat now {};
    struct stat opened {};
    const char* sqlitePath = sqlite3_db_filename(connection.Handle(), "main");
    return folder.Stat(folder.Name(), &now) && IdOf(now) == file && sqlitePath != nullptr &&
           ::stat(sqlitePath, &opened) == 0 && IdOf(opened) == file;
  }

  StoreFolder folder;
  FileId file;  // what the folder's name led to when it was opened
  Connection connection;
  pid_t pid;  // the process that opened it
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

StoreConnection::Open* StoreConnection::Connect(bool writable, const StoreModes* create) {
  if (m_open != nullptr && (m_open->pid != ::getpid() || (writable && !m_open->writable))) {
    Close();
  }
  if (m_open != nullptr) return m_open.get();
  const std::optional<mode_t> folderMode =
      create != nullptr ? std::optional<mode_t>(create->folder) : std::nullopt;
  // A file renamed over the name while it is opened (an administrator's
  // save replaces the store so, as often as it saves), or a path that leads
  // to another folder by the time SQLite follows it, is looked up again from
  // the path; this waits no longer than a lock would.
  Deadline deadline(m_busyMilliseconds);
  for (;;) {
    int error = 0;
    std::string cause;
    std::optional<StoreFolder> folder = StoreFolder::Open(m_path, folderMode, &error, &cause);
    if (!folder.has_value()) {
      // No folder, or a file where a folder of the path should be: no store
      // (a save says why it cannot make one).
      if (create == nullptr && (error == ENOENT || error == ENOTDIR)) return nullptr;
      throw SqlFailure{SQLITE_IOERR, cause};
    }
    struct stat st {};
    if (!folder->Stat(folder->Name(), &st)) {
      if (errno != ENOENT) FailSystem("cannot look at it", errno);
      if (create == nullptr) return nullptr;
      // Made with its own mode before SQLite opens it (SQLite gives the
      // journal the mode of the file); never through a link, never over a
      // file another process made meanwhile.
      const int fd = folder->Create(folder->Name(), create->file);
      if (fd < 0 && errno != EEXIST) FailSystem("cannot create it", errno);
      if (fd >= 0) ::close(fd);
      continue;
    }
    if (!S_ISREG(st.st_mode)) throw SqlFailure{SQLITE_IOERR, "it is not a regular file"};
    // SQLite opens the file by its path: one moved aside (by a save that
    // found it corrupt) between the look above and the opening is gone by
    // then, and the file now at the name, if any, is looked at anew.
    const std::string sqlitePath = folder->PathOf(folder->Name());
    std::unique_ptr<Open> open;
    try {
      open = std::make_unique<Open>(std::move(*folder), IdOf(st), sqlitePath,
                                    writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                                    m_busyMilliseconds);
    } catch (const SqlFailure& failure) {
      if ((failure.code & 0xff) != SQLITE_CANTOPEN) throw;
      const std::optional<StoreFolder> now =
          StoreFolder::Open(m_path, std::nullopt, &error, &cause);
      struct stat again {};
      if (!now.has_value() || (now->Stat(now->Name(), &again) && IdOf(again) == IdOf(st))) {
        throw;
      }
      if (!deadline.Pause()) deadline.Expired("kept replacing it");
      continue;
    }
    open->writable = writable;
    if (!open->IsTheStore()) {
      if (!deadline.Pause()) deadline.Expired("kept replacing it");
      continue;
    }
    m_open = std::move(open);
    return m_open.get();
  }
}

namespace {

// Runs body in one transaction on the connection's file, holding SQLite's
// shared lock from before the transaction begins, and only while the
// store's name is the file open: a file moved aside or replaced since the
// connection was opened is opened again. immediate: the write lock
// is taken up front, so a second saving process waits instead of failing
// on a lock upgrade. Every wait ends at the busy timeout. False when there
// is no file (and connect made none).
template <typename Connect, typename Reconnect, typename Body>
bool InTransaction(int busyMilliseconds, bool immediate, Connect connect, Reconnect reconnect,
                   Body body) {
  Deadline deadline(busyMilliseconds);
  for (;;) {
    auto* open = connect();
    if (open == nullptr) return false;
    Connection& connection = open->connection;
    FileLock lock(FileOf(connection));
    lock.Take(SQLITE_LOCK_SHARED, deadline, "held it locked");
    if (!open->IsTheStore()) {
      lock.Drop();
      reconnect();
      if (!deadline.Pause()) deadline.Expired("kept replacing it");
      continue;
    }
    if (immediate) {
      // Not SQLite's busy handler: it would give back the shared lock
      // between its tries and take it again without the check above.
      connection.BusyTimeout(0);
      const int rc = connection.TryBegin("BEGIN IMMEDIATE");
      if ((rc & 0xff) == SQLITE_BUSY) {
        lock.Release();
        if (!deadline.Pause()) deadline.Expired("was writing it");
        continue;
      }
      Check(connection.Handle(), rc);
    } else {
      connection.Begin("BEGIN");
    }
    // A commit waits for readers to finish, the rollback of what an
    // interrupted save left for everyone else; no longer than the rest.
    connection.BusyTimeout(std::max(1, deadline.Left()));
    Transaction transaction(connection);
    body(connection);
    transaction.Commit();
    return true;
  }
}

}  // namespace

LoadOutcome StoreConnection::Load(bool writable) {
  LoadOutcome out;
  try {
    const bool found = InTransaction(
        m_busyMilliseconds, false, [&] { return Connect(writable, nullptr); }, [&] { Close(); },
        [&](Connection& connection) {
          bool hasLocks = false;
          if (CheckSchema(connection, &hasLocks) == Schema::Empty) return;
          ReadRows(connection, kValues, 2, m_repository, &TakeValueRow, &out);
          if (m_withLocks && hasLocks) {
            ReadRows(connection, kLocks, 1, m_repository, &TakeLockRow, &out);
          }
        });
    if (!found) out.status = StoreStatus::Missing;
  } catch (const SqlFailure& failure) {
    FailWith(failure, &out.status, &out.result, &out.cause);
    // The connection stays with a corrupt file, for the save that moves it
    // aside; what was read before the damage is given.
    if (out.status != StoreStatus::Corrupt) {
      Close();
      out.values.clear();
      out.locks.clear();
    }
  }
  return out;
}

SaveOutcome StoreConnection::Save(const std::vector<StoreChange>& changes, bool replaceAll,
                                  StoreModes modes) {
  SaveOutcome out;
  try {
    InTransaction(
        m_busyMilliseconds, true, [&] { return Connect(true, &modes); }, [&] { Close(); },
        [&](Connection& connection) {
          CompleteSchema(connection, m_withLocks);
          if (replaceAll) ClearRepository(connection, m_repository, m_withLocks);
          WriteChanges(connection, m_repository, changes, replaceAll, m_withLocks);
        });
    // No file stays open once written: a process that watches the store's
    // folder sees it go or come back as it would without this process.
    Close();
  } catch (const SqlFailure& failure) {
    FailWith(failure, &out.status, &out.result, &out.cause);
    if (out.status != StoreStatus::Corrupt) Close();
  }
  return out;
}

namespace {

constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

// Gives the journals moved to backup (by their suffixes) back their names
// beside the store.
void PutBack(const StoreFolder& folder, const std::string& backup,
             const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes) {
    static_cast<void>(folder.RenameNoReplace(backup + suffix, folder.Name() + suffix));
  }
}

// Moves the store's file aside in folder to the first free numbered
// backup, its journal along. Call holding what keeps every other process
// off the file.
MoveOutcome MoveFileAside(const StoreFolder& folder) {
  MoveOutcome out;
  const std::string& name = folder.Name();
  // More than this many backups of one store means something else is wrong.
  constexpr int kMaxBackups = 10000;
  for (int n = 1; n <= kMaxBackups; ++n) {
    const std::string backup = name + ".corrupt-" + std::to_string(n);
    struct stat st {};
    bool taken = folder.Stat(backup, &st);
    for (const char* suffix : kCompanions) taken = taken || folder.Stat(backup + suffix, &st);
    if (taken) continue;
    // The journal goes first, while the store's name is still the file
    // locked: no other process can write that file, so a journal at the
    // name is the file's own (a save's, interrupted), and nobody makes one
    // meanwhile. Once the file is renamed, the next process makes a new
    // store at the name and its journal beside it, which must stay where it
    // is. A journal that cannot go along is never deleted (it would be
    // played back into the new, empty store if left): nothing is moved.
    std::vector<std::string> moved;
    for (const char* suffix : {"-journal", "-wal"}) {
      const std::string journal = name + suffix;
      if (!folder.Stat(journal, &st)) continue;
      const int error = folder.RenameNoReplace(journal, backup + suffix);
      if (error == 0) {
        moved.emplace_back(suffix);
        continue;
      }
      out.cause = "its journal " + PrintablePath(folder.PathOf(journal)) +
                  " could not be moved along: " + ErrorText(error);
      PutBack(folder, backup, moved);
      return out;
    }
    folder.Unlink(name + "-shm");
    const int error = folder.RenameNoReplace(name, backup);
    if (error != 0) {
      PutBack(folder, backup, moved);
      if (error == EEXIST) continue;
      out.cause = ErrorText(error);
      return out;
    }
    out.status = MoveStatus::Moved;
    out.backup = folder.PathOf(backup);
    return out;
  }
  out.cause = "too many earlier backups";
  return out;
}

}  // namespace

MoveOutcome StoreConnection::MoveAside() {
  MoveOutcome out;
  if (m_open == nullptr || m_open->pid != ::getpid()) {
    // Nothing tells which file was found corrupt: read the store again.
    Close();
    out.status = MoveStatus::Gone;
    return out;
  }
  try {
    Open& open = *m_open;
    FileLock lock(FileOf(open.connection));
    Deadline deadline(m_busyMilliseconds);
    // SQLite's locks as a writer takes them: shared, then the one writer's
    // reserved lock, then exclusive once every reader is done. A process
    // that opened the file before and waits for it finds, once it has the
    // lock, that the store's name is another file now (IsTheStore).
    for (;;) {
      lock.Take(SQLITE_LOCK_SHARED, deadline, "held it locked");
      if (!open.IsTheStore()) {
        lock.Drop();
        Close();
        out.status = MoveStatus::Gone;
        return out;
      }
      if (lock.Try(SQLITE_LOCK_RESERVED)) break;
      lock.Release();  // a writer holding it waits for this reader to go
      if (!deadline.Pause()) deadline.Expired("was writing it");
    }
    lock.Take(SQLITE_LOCK_EXCLUSIVE, deadline, "was reading it");
    out = MoveFileAside(open.folder);
    lock.Release();
  } catch (const SqlFailure& failure) {
    out.status = MoveStatus::Failed;
    out.cause = failure.cause;
  }
  Close();
  return out;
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }
  int Get() const noexcept { return m_fd; }
  void Reset(int fd = -1) noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// Reads the whole file at fd into an in-memory database, and from it every
// row. The file is never opened by SQLite, so nothing of it is written.
void ReadContents(int fd, Contents* out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailSystem("cannot look at it", errno);
  const auto size = static_cast<sqlite3_int64>(st.st_size);
  auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size)));
  if (bytes == nullptr && size > 0) throw SqlFailure{SQLITE_NOMEM, "out of memory"};
  for (sqlite3_int64 done = 0; done < size;) {
    const ssize_t n = ::pread(fd, bytes + done, static_cast<std::size_t>(size - done), done);
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      sqlite3_free(bytes);
      FailSystem("cannot read it", error);
    }
    done += n;
  }
  // The file format's read and write versions: 2 is write-ahead logging,
  // whose changes lie in another file; a store is never in that mode.
  if (size >= 20 && (bytes[18] == 2 || bytes[19] == 2)) {
    sqlite3_free(bytes);
    throw SqlFailure{SQLITE_ERROR, "it is in write-ahead-log mode, which a settings store is not"};
  }
  Connection connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, 0);
  // The database takes the bytes, and frees them when it closes.
  Check(connection.Handle(),
        sqlite3_deserialize(connection.Handle(), "main", bytes, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY));
  connection.Begin("BEGIN");
  Transaction transaction(connection);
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

// The bytes of a store holding contents, made in memory.
std::string StoreBytes(const Contents& contents) {
  Connection connection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, 0);
  connection.Begin("BEGIN");
  Transaction transaction(connection);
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
  transaction.Commit();
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(connection.Handle(), "main", &size, 0);
  if (bytes == nullptr) throw SqlFailure{SQLITE_NOMEM, "out of memory"};
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return out;
}

// The prefix of the files a replacement of the store writes beside it.
std::string ReplacementPrefix(const StoreFolder& folder) { return "." + folder.Name() + ".new-"; }

// Removes what replacements killed halfway left beside the store. Call
// holding the store's replacement lock.
void RemoveLeftReplacements(const StoreFolder& folder) {
  const int fd = ::openat(folder.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  const std::string prefix = ReplacementPrefix(folder);
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) left.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : left) folder.Unlink(name);
}

// The new file beside the store, removed again unless it took the store's
// name.
class Replacement {
 public:
  Replacement(const StoreFolder& folder, const struct stat* old, mode_t mode) : m_folder(folder) {
    std::random_device random;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A name another process took meanwhile is passed over; this many taken
    // names means something else is wrong.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
      std::string name = ReplacementPrefix(folder);
      for (int i = 0; i < 8; ++i) name += kLetters[random() % kLetters.size()];
      m_fd = folder.Create(name, 0600);
      if (m_fd >= 0) m_name = std::move(name);
      if (m_fd < 0 && errno != EEXIST) FailSystem("cannot create a new file beside it", errno);
    }
    if (m_fd < 0) FailSystem("cannot create a new file beside it", EEXIST);
    // The store keeps its owner and mode: whoever could read it still can.
    if (::fchmod(m_fd, old != nullptr ? (old->st_mode & 07777) : mode) != 0) {
      FailSystem("cannot give the new file the store's mode", errno);
    }
    if (old != nullptr && ::fchown(m_fd, old->st_uid, old->st_gid) != 0) {
      struct stat now {};
      if (::fstat(m_fd, &now) != 0 || now.st_uid != old->st_uid || now.st_gid != old->st_gid) {
        FailSystem("cannot give the new file the store's owner", errno);
      }
    }
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_name.empty()) m_folder.Unlink(m_name);
  }

  void Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) FailSystem("cannot write the new file", n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
  }

  // Syncs the file and gives it the store's name, then syncs the folder.
  // replace: over the old store; else only where none is (another
  // administrator's save may have made one meanwhile).
  void Install(bool replace) {
    if (::fsync(m_fd) != 0) FailSystem("cannot sync the new file", errno);
    const int error = replace ? m_folder.Rename(m_name, m_folder.Name())
                              : m_folder.RenameNoReplace(m_name, m_folder.Name());
    if (error == EEXIST) {
      throw SqlFailure{SQLITE_BUSY, "another save made it meanwhile; save again"};
    }
    if (error != 0) FailSystem("cannot rename the new file over it", error);
    m_name.clear();
    m_folder.Sync();
  }

 private:
  const StoreFolder& m_folder;
  int m_fd = -1;
  std::string m_name;
};

// Opens the store's file for writing and takes the replacement lock on it:
// a write lock of its own on the file's first byte, which SQLite never
// locks, and which only who may write the file can take. Waits no longer
// than deadline; the lock goes with the descriptor. None when there is no
// file.
FileDescriptor LockForReplacement(const StoreFolder& folder, Deadline& deadline, struct stat* st) {
  for (;;) {
    FileDescriptor fd(
        ::openat(folder.Fd(), folder.Name().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
      if (errno == ENOENT) return fd;
      FailSystem("cannot open it for writing", errno);
    }
    if (::fstat(fd.Get(), st) != 0) FailSystem("cannot look at it", errno);
    if (!S_ISREG(st->st_mode)) throw SqlFailure{SQLITE_IOERR, "it is not a regular file"};
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (::fcntl(fd.Get(), F_OFD_SETLK, &range) == 0) {
      // The lock is the file's: one that replaced it meanwhile is locked
      // again.
      struct stat now {};
      if (folder.Stat(folder.Name(), &now) && IdOf(now) == IdOf(*st)) return fd;
      continue;
    }
    if (errno != EAGAIN && errno != EACCES) FailSystem("cannot lock it", errno);
    if (!deadline.Pause()) deadline.Expired("was replacing it");
  }
}

}  // namespace

SaveOutcome EditStore(const std::string& path, std::string_view repository, const RowEdit& edit,
                      int busyMilliseconds, StoreModes modes, MoveOutcome* moved, bool* written) {
  SaveOutcome out;
  if (written != nullptr) *written = false;
  try {
    int error = 0;
    std::string cause;
    // Root would write where any user who may change a folder on the path
    // has it lead.
    const std::optional<StoreFolder> folder =
        StoreFolder::Open(path, modes.folder, &error, &cause,
                          ::geteuid() == 0 ? PathWriters::RootAlone : PathWriters::Anyone);
    if (!folder.has_value()) {
      throw SqlFailure{SQLITE_IOERR, cause};
    }
    Deadline deadline(busyMilliseconds);
    struct stat old {};
    const FileDescriptor locked = LockForReplacement(*folder, deadline, &old);
    const bool exists = locked.Get() >= 0;
    if (exists) RemoveLeftReplacements(*folder);
    Contents contents;
    bool movedAside = false;
    if (exists) {
      try {
        ReadContents(locked.Get(), &contents);
      } catch (const SqlFailure& failure) {
        if (!IsCorrupt(failure.code) || moved == nullptr) throw;
        // Readers only read it; the lock keeps other administrators off.
        *moved = MoveFileAside(*folder);
        if (moved->status != MoveStatus::Moved) {
          throw SqlFailure{failure.code,
                           failure.cause + ", and it could not be moved aside: " + moved->cause};
        }
        moved->cause = failure.cause;
        contents = Contents{};
        movedAside = true;
      }
    }
    // The repository's rows, taken out of contents and put back as edited.
    const std::string name(repository);
    AdminRows rows;
    for (auto it = contents.values.begin(); it != contents.values.end();) {
      if (it->first.first != name) {
        ++it;
        continue;
      }
      rows[it->first.second].value = it->second;
      it = contents.values.erase(it);
    }
    for (auto it = contents.locks.begin(); it != contents.locks.end();) {
      if (it->first != name) {
        ++it;
        continue;
      }
      rows[it->second].locked = true;
      it = contents.locks.erase(it);
    }
    if (!edit(rows, movedAside)) return out;
    for (const auto& [key, row] : rows) {
      if (row.value.has_value()) contents.values[RowKey{name, key}] = *row.value;
      if (row.locked) contents.locks.insert(RowKey{name, key});
    }
    Replacement replacement(*folder, exists ? &old : nullptr, modes.file);
    replacement.Write(StoreBytes(contents));
    // A journal beside the old file (of a save in place by another program)
    // would be taken for the new file's.
    for (const char* suffix : kCompanions) folder->Unlink(folder->Name() + suffix);
    replacement.Install(exists);
    if (written != nullptr) *written = true;
  } catch (const SqlFailure& failure) {
    FailWith(failure, &out.status, &out.result, &out.cause);
  }
  return out;
}

SaveOutcome ReplaceStore(const std::string& path, std::string_view repository,
                         const std::vector<StoreChange>& changes, bool replaceAll,
                         int busyMilliseconds, StoreModes modes, MoveOutcome* moved) {
  return EditStore(
      path, repository,
      [&](AdminRows& rows, bool) {
        if (replaceAll) rows.clear();
        for (const StoreChange& change : changes) {
          AdminRow row{change.value, change.locked};
          if (row == AdminRow{}) {
            rows.erase(std::string(change.key));
          } else {
            rows[std::string(change.key)] = row;
          }
        }
        return true;
      },
      busyMilliseconds, modes, moved);
}

CheckOutcome CheckStore(const std::string& path, int busyMilliseconds) {
  CheckOutcome out;
  try {
    int error = 0;
    std::string cause;
    std::optional<StoreFolder> folder = StoreFolder::Open(path, std::nullopt, &error, &cause);
    if (!folder.has_value()) {
      if (error == ENOENT || error == ENOTDIR) {
        out.status = StoreStatus::Missing;
        return out;
      }
      throw SqlFailure{SQLITE_IOERR, cause};
    }
    struct stat st {};
    if (!folder->Stat(folder->Name(), &st)) {
      if (errno == ENOENT) {
        out.status = StoreStatus::Missing;
        return out;
      }
      FailSystem("cannot look at it", errno);
    }
    if (!S_ISREG(st.st_mode)) throw SqlFailure{SQLITE_IOERR, "it is not a regular file"};
    // Read-only: the check changes nothing, not even what an interrupted
    // save left for the next one to roll back.
    Connection connection(folder->PathOf(folder->Name()), SQLITE_OPEN_READONLY, busyMilliseconds);
    connection.Begin("BEGIN");
    Transaction transaction(connection);
    bool hasLocks = false;
    CheckSchema(connection, &hasLocks);
    Statement check(connection, "PRAGMA integrity_check(1)");
    std::string verdict = check.Step() ? Text(check.Handle(), 0) : "no answer";
    if (verdict != "ok") {
      // The first problem, on one line.
      constexpr std::string_view kBanner = "*** in database main ***\n";
      if (verdict.starts_with(kBanner)) verdict.erase(0, kBanner.size());
      if (const auto end = verdict.find('\n'); end != std::string::npos) verdict.resize(end);
      throw SqlFailure{SQLITE_CORRUPT, "SQLite's integrity check found: " + verdict};
    }
    check.Reset();
    // A read-only connection leaves out of a table what SQLite cannot
    // resolve in its definition (a constraint naming no column), where a
    // writing one refuses the whole file as a malformed schema: each table's
    // definition is parsed again as a writer parses it.
    Connection scratch(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
    Statement tables(connection,
                     "SELECT name, sql FROM sqlite_master"
                     " WHERE type = 'table' AND name IN ('setting', 'setting_lock')");
    while (tables.Step()) {
      try {
        const Statement parsed(scratch, Text(tables.Handle(), 1).c_str());
      } catch (const SqlFailure& failure) {
        throw SqlFailure{SQLITE_CORRUPT, "malformed database schema (" +
                                             Printable(Text(tables.Handle(), 0)) + ") - " +
                                             failure.cause};
      }
    }
    tables.Reset();
    transaction.Commit();
  } catch (const SqlFailure& failure) {
    out.status = IsCorrupt(failure.code) ? StoreStatus::Corrupt : StoreStatus::Failed;
    out.cause = (failure.code & 0xff) == SQLITE_READONLY
                    ? "an interrupted save left a journal beside it, which the next save rolls "
                      "back; check it again after that"
                    : failure.cause;
  }
  return out;
}

}  // namespace qorhost::settings::detail
