// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORSysSettingRepository: the host's store of named integer settings.
///
/// Thread rule: any thread; calls on one repository are serialised.
#pragma once

#include "QORHostExport.h"
#include "QORResult.h"
#include "QORSettingRepository.h"

#include <cstddef>
#include <memory>

class QORSettingInfo;

namespace qorhost::settings::detail {
struct RepositoryAccess;  // the settings library's access to a repository's inside
}

/// The host's store of named integer settings, grouped in named repositories
/// ("Part", ...).
///
/// Layers. A key reads as the user's value, unless the administrator has
/// locked it; then, or when the user has none, as the administrator's value;
/// else it reads as nothing (the caller's integers are left as they were).
/// A locked key refuses user writes with QOR_E_LOCKED and keeps its value. In
/// an administrator session (one the program asks for; never taken from the
/// environment) reads and writes go to the layer of the administrator store
/// it writes, whose locks may be set and cleared; a lock of a store above
/// that one holds there too.
///
/// States. Working values change at once; Commit sets the checkpoint and
/// Rollback returns the working values to it; SaveRepository writes, in one
/// transaction, only the keys changed since the last save, and sets the
/// checkpoint. Stores: the user's SQLite file (QOR_USER_SETTINGS, default
/// ${XDG_CONFIG_HOME:-$HOME/.config}/qor/settings.sqlite) and the
/// administrator files (the system store, then QOR_ADMIN_SETTINGS), read-only
/// in a user session. The files, the layers, saves and recovery:
/// docs/settings-store.md.
///
/// Lifetime. GetRepository hands out the process-wide repository of a name and
/// counts one reference for the caller; Release gives one back. The host keeps
/// every repository it opened until it shuts down, so a repository is never
/// destroyed while a caller may still use it, also when a caller (the Part
/// page, which opens the repository on every run) never gives its reference
/// back.
class QOR_HOST_API QORSysSettingRepository : public QORSettingRepository {
 public:
  /// The repository named name (letters, digits, '_', '.', '-', 1 to 64
  /// characters), with one reference for the caller; null for a bad name or
  /// mode, when no storage is left, or when the host's fault injection hides
  /// repositories. mode is 0 (the only opening there is). A store that cannot
  /// be read still gives a repository: it works in memory and says why on
  /// standard error.
  static QORSysSettingRepository* GetRepository(const char* name, int mode);

  /// Gives back one reference of GetRepository and answers the references
  /// left (the host's own included). The repository itself stays until the
  /// host shuts down; releasing more often than opened changes nothing.
  unsigned long Release() override;

  /// Reads count values of key into values (count must be 1 for the integer
  /// settings of the host). When nothing is stored, *values is left as it was
  /// and QOR_E_NOTFOUND is returned. A bad key, a null address or another
  /// count: QOR_E_INVALIDARG, *values untouched.
  QORResult ReadAttr(const char* key, int* values, int count);
  /// Stores count values under key at once (in the working values).
  /// QOR_E_LOCKED when the administrator locked the key in a user session;
  /// the value then stays as it was.
  QORResult WriteAttr(const char* key, int* values, int count);
  /// Fills info with the administrator information of key. mode 0.
  QORResult GetInfo(const char* key, QORSettingInfo* info, int mode);
  /// Drops the user's value of each of the count keys, so each reads as the
  /// administrator's value or nothing (in an administrator session: drops the
  /// administrator's value; locks stay). A null or bad entry is refused on its
  /// own (QOR_E_INVALIDARG) and the other entries are still reset.
  QORResult ResetToAdminValues(char** keys, int count);
  /// Administrator session: sets (locked true) or clears the administrator's
  /// lock of key in the working values, for the next save to write. In a
  /// user session QOR_E_READONLY and nothing changes; a bad key
  /// QOR_E_INVALIDARG.
  QORResult SetAdminLock(const char* key, bool locked);
  /// Whether a lock as GetInfo filled info refuses this session's changes:
  /// every lock in a user session; in an administrator session a lock of a
  /// store other than the one it writes.
  static bool LockHoldsInSession(const QORSettingInfo& info) noexcept;
  /// Returns the working values to the checkpoint.
  QORResult Rollback();
  /// Sets the checkpoint to the working values. mode 0.
  QORResult Commit(int mode);
  /// Writes the keys changed since the last save to the store (path null: the
  /// repository's own store), in one transaction, and sets the checkpoint.
  /// QOR_S_FALSE when nothing changed: the file is not touched. On a fault
  /// (QOR_E_IO, QOR_E_BUSY, QOR_E_READONLY) nothing is written and the changes
  /// stay for the next save. Another path: this repository's working values
  /// replace what that store holds for it; the own store is not touched.
  QORResult SaveRepository(const char* path);

  /// The repository's name, owned by the repository: valid until the host
  /// shuts down.
  const char* GetName() const noexcept;

  /// The component model's reference count (a repository lives until the
  /// host shuts down) and class description, as for any component.
  unsigned long AddRef() override;
  QORMetaClass* GetMetaObject() const override;
  /// @name Storage
  ///@{

  /// A repository is the host's own object, kept until shut-down: its storage
  /// does not come from (and is not counted by) the component allocator that
  /// the host's fault injection watches.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* storage) noexcept;
  ///@}

  struct Private;
  ~QORSysSettingRepository() override;

 private:
  friend struct qorhost::settings::detail::RepositoryAccess;
  /// Only the host makes repositories (GetRepository); takes ownership of d.
  explicit QORSysSettingRepository(Private* d);
  std::unique_ptr<Private> d;
};
