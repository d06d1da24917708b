// SPDX-License-Identifier: Apache-2.0
#include "WriteLog.h"

#include <cstddef>
#include <new>

namespace qorhost::settings::detail {

namespace {

// A file of the VFS: its own header, then the default VFS's file, in the one
// block SQLite allocates (szOsFile).
struct LoggedFile {
  // Stays the first member: SQLite only holds a sqlite3_file pointer, and Logged casts that same
  // address back to the whole header.
  sqlite3_file base;  // pMethods: one of kMethods
  // Points into the same block, kHeader bytes past the start, so it is never freed on its own.
  sqlite3_file* real = nullptr;
  // Taken from the open flags. Journals and other files opened through this VFS leave it false,
  // and StartWriteLog refuses them.
  bool mainDatabase = false;
  bool logging = false;
  WrittenParts written;
};

// The header's size rounded up to the strictest alignment, so that the default VFS's file placed
// behind it is aligned too. With an alignment of 16, a header of 56 bytes gives (56 + 15) / 16 *
// 16 = 64.
constexpr std::size_t kHeader = (sizeof(LoggedFile) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

// The default VFS's functions are handed their own object, never this one, since they may read
// their own pAppData from it.
sqlite3_vfs* Real(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
// Valid only for a file that Open has set up; the two public functions check IsLogged before they
// cast.
LoggedFile* Logged(sqlite3_file* file) { return reinterpret_cast<LoggedFile*>(file); }
sqlite3_file* Inner(sqlite3_file* file) { return Logged(file)->real; }
const sqlite3_io_methods& Methods(sqlite3_file* file) { return *Inner(file)->pMethods; }

// Ranges are kept in write order and neither merged nor sorted: writing 4096 bytes at 8192 twice
// leaves two equal entries. Nothing may be thrown from here, because the caller is SQLite's C
// code; when memory runs out the write itself still goes ahead.
void Note(sqlite3_file* file, std::int64_t offset, std::int64_t length) noexcept {
  LoggedFile* logged = Logged(file);
  if (!logged->logging) return;
  try {
    logged->written.ranges.emplace_back(offset, length);
  } catch (...) {
    // No room to note it: the log is not to be believed.
    logged->written.truncated = true;
  }
}

int Close(sqlite3_file* file) {
  const int rc = Methods(file).xClose(Inner(file));
  // SQLite frees the block as raw memory, so the destructor must run here to release the ranges.
  // It comes after xClose, which is reached through this header.
  Logged(file)->~LoggedFile();
  return rc;
}
int Read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  return Methods(file).xRead(Inner(file), out, amount, offset);
}
int Write(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
  // Noted before the write: a write that fails may have changed the file.
  Note(file, offset, amount);
  return Methods(file).xWrite(Inner(file), bytes, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  // Set before the call, so it holds even if the truncation fails. No range is added: the flag
  // alone tells the reader that the ranges do not describe the whole change.
  if (Logged(file)->logging) Logged(file)->written.truncated = true;
  return Methods(file).xTruncate(Inner(file), size);
}
int Sync(sqlite3_file* file, int flags) { return Methods(file).xSync(Inner(file), flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Methods(file).xFileSize(Inner(file), size);
}
int Lock(sqlite3_file* file, int level) { return Methods(file).xLock(Inner(file), level); }
int Unlock(sqlite3_file* file, int level) { return Methods(file).xUnlock(Inner(file), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Methods(file).xCheckReservedLock(Inner(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  // SIZE_HINT may grow the file; it writes no bytes SQLite reads back.
  return Methods(file).xFileControl(Inner(file), op, argument);
}
int SectorSize(sqlite3_file* file) { return Methods(file).xSectorSize(Inner(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Methods(file).xDeviceCharacteristics(Inner(file));
}
int ShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** out) {
  return Methods(file).xShmMap(Inner(file), page, pageSize, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Methods(file).xShmLock(Inner(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) { Methods(file).xShmBarrier(Inner(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Methods(file).xShmUnmap(Inner(file), deleteFlag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  // A page fetched is only read: SQLite writes through xWrite.
  return Methods(file).xFetch(Inner(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return Methods(file).xUnfetch(Inner(file), offset, page);
}

constexpr sqlite3_io_methods MethodsOfVersion(int version) {
  // Entries beyond the given version are null: version 2 has the four shared-memory calls but no
  // xFetch or xUnfetch.
  return sqlite3_io_methods{version,
                            &Close,
                            &Read,
                            &Write,
                            &Truncate,
                            &Sync,
                            &FileSize,
                            &Lock,
                            &Unlock,
                            &CheckReservedLock,
                            &FileControl,
                            &SectorSize,
                            &DeviceCharacteristics,
                            version >= 2 ? &ShmMap : nullptr,
                            version >= 2 ? &ShmLock : nullptr,
                            version >= 2 ? &ShmBarrier : nullptr,
                            version >= 2 ? &ShmUnmap : nullptr,
                            version >= 3 ? &Fetch : nullptr,
                            version >= 3 ? &Unfetch : nullptr};
}

// The same version as the default VFS's file has, so SQLite calls only what
// that file can do.
constexpr sqlite3_io_methods kMethods[] = {MethodsOfVersion(1), MethodsOfVersion(2),
                                           MethodsOfVersion(3)};

// Recognises a file by the address of its method table, which no other VFS hands out. Without this
// test, Logged would read a foreign file's memory as a LoggedFile.
bool IsLogged(sqlite3_file* file) {
  if (file == nullptr) return false;
  for (const sqlite3_io_methods& methods : kMethods) {
    if (file->pMethods == &methods) return true;
  }
  return false;
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  // SQLite supplies szOsFile bytes of plain memory, so the header with its vector has to be
  // constructed in place.
  auto* logged = new (file) LoggedFile;
  logged->base.pMethods = nullptr;
  logged->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
  logged->mainDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  // Cleared so that the test after xOpen shows whether the default VFS set any methods, rather
  // than what the memory held before.
  logged->real->pMethods = nullptr;
  const int rc = Real(vfs)->xOpen(Real(vfs), name, logged->real, flags, outFlags);
  // A failed open that did set methods does not end here: it gets a table below, so that SQLite
  // calls Close, which closes the inner file and destroys the header.
  if (logged->real->pMethods == nullptr) {
    // Nothing to close: SQLite calls no method of a file without any.
    logged->~LoggedFile();
    file->pMethods = nullptr;
    // Success without methods is turned into an error, so SQLite never takes such a file as open.
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  const int version = logged->real->pMethods->iVersion;
  // Versions above 3 use the version 3 table, the newest one forwarded here; anything below 2 uses
  // the first.
  logged->base.pMethods = &kMethods[version >= 3 ? 2 : version == 2 ? 1 : 0];
  return rc;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  return Real(vfs)->xDelete(Real(vfs), name, syncFolder);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Real(vfs)->xAccess(Real(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Real(vfs)->xFullPathname(Real(vfs), name, size, out);
}
void* DlOpen(sqlite3_vfs* vfs, const char* name) { return Real(vfs)->xDlOpen(Real(vfs), name); }
void DlError(sqlite3_vfs* vfs, int size, char* out) { Real(vfs)->xDlError(Real(vfs), size, out); }
void (*DlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  return Real(vfs)->xDlSym(Real(vfs), library, symbol);
}
void DlClose(sqlite3_vfs* vfs, void* library) { Real(vfs)->xDlClose(Real(vfs), library); }
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Real(vfs)->xRandomness(Real(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) { return Real(vfs)->xSleep(Real(vfs), microseconds); }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return Real(vfs)->xCurrentTime(Real(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return Real(vfs)->xGetLastError(Real(vfs), size, out);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return Real(vfs)->xCurrentTimeInt64(Real(vfs), out);
}
int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return Real(vfs)->xSetSystemCall(Real(vfs), name, call);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Real(vfs)->xGetSystemCall(Real(vfs), name);
}
const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Real(vfs)->xNextSystemCall(Real(vfs), name);
}

constexpr const char* kName = "qor-store-write-log";

sqlite3_vfs* Register() {
  if (sqlite3_initialize() != SQLITE_OK) return nullptr;
  // A null name asks for the default VFS. The one found now is kept for good, even if another
  // becomes the default later.
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  // Versions 2 and 3 of the VFS add calls this one passes on.
  if (real == nullptr || real->iVersion < 3) return nullptr;
  // Static because SQLite keeps the pointer in its list of VFSs after registration.
  static sqlite3_vfs vfs{};
  vfs.iVersion = 3;
  // Room for both files in one block: a 64-byte header and an inner file of 120 bytes make 184.
  vfs.szOsFile = static_cast<int>(kHeader) + real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = kName;
  vfs.pAppData = real;
  vfs.xOpen = &Open;
  vfs.xDelete = &Delete;
  vfs.xAccess = &Access;
  vfs.xFullPathname = &FullPathname;
  // Where the default VFS lacks an optional function the entry stays null too, since the wrapper
  // would call through a null pointer.
  vfs.xDlOpen = real->xDlOpen != nullptr ? &DlOpen : nullptr;
  vfs.xDlError = real->xDlError != nullptr ? &DlError : nullptr;
  vfs.xDlSym = real->xDlSym != nullptr ? &DlSym : nullptr;
  vfs.xDlClose = real->xDlClose != nullptr ? &DlClose : nullptr;
  vfs.xRandomness = &Randomness;
  vfs.xSleep = &Sleep;
  vfs.xCurrentTime = &CurrentTime;
  vfs.xGetLastError = &GetLastError;
  vfs.xCurrentTimeInt64 = &CurrentTimeInt64;
  vfs.xSetSystemCall = real->xSetSystemCall != nullptr ? &SetSystemCall : nullptr;
  vfs.xGetSystemCall = real->xGetSystemCall != nullptr ? &GetSystemCall : nullptr;
  vfs.xNextSystemCall = real->xNextSystemCall != nullptr ? &NextSystemCall : nullptr;
  // The 0 keeps this VFS from becoming the default, so only connections that ask for it by name go
  // through it.
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? &vfs : nullptr;
}

}  // namespace

const char* WriteLogVfs() {
  // A failed registration is remembered as well: later calls return nullptr without trying again.
  static const sqlite3_vfs* const vfs = Register();  // once, thread-safe
  return vfs != nullptr ? kName : nullptr;
}

bool StartWriteLog(sqlite3_file* file) {
  if (!IsLogged(file) || !Logged(file)->mainDatabase) return false;
  LoggedFile* logged = Logged(file);
  // Starting again while a log is running drops what was noted so far.
  logged->written = WrittenParts{};
  logged->logging = true;
  return true;
}

// When it returns false, out is left untouched. A second call without a new StartWriteLog returns
// false, because the first one turned logging off.
bool TakeWriteLog(sqlite3_file* file, WrittenParts* out) {
  if (!IsLogged(file) || !Logged(file)->logging) return false;
  LoggedFile* logged = Logged(file);
  *out = std::move(logged->written);
  // Moving only copies the truncated flag, so the log is reset explicitly.
  logged->written = WrittenParts{};
  logged->logging = false;
  return true;
}

}  // namespace qorhost::settings::detail
