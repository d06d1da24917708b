// SPDX-License-Identifier: Apache-2.0
// Inside a settings repository: layers of keys (the user's, and one per
// administrator store), each with its working, checkpoint and saved states,
// and the stores they are read from and written to.
//
// A layer keeps the keys changed since the last checkpoint and since the last
// save in lists of their own, so committing, rolling back and saving cost the
// number of changed keys, not the size of the repository.
//
// A layer is read whole from its store when the repository is opened (one
// range of the store's table: the rows of other repositories are never
// read), and again when the stores are read again (Reload).
//
// Thread rule: Private::mutex guards everything but the reference count.
#pragma once

#include "QORSysSettingRepository.h"
#include "qorhost/SettingsSchema.h"
#include "settings/Store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qorhost::settings::detail {

// One key's value in one layer at one moment; locked only has a meaning in
// the administrator layer.
struct Cell {
  std::optional<int> value;
  bool locked = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Entry {
  Cell work;
  Cell checkpoint;
  Cell saved;  // what the store holds, as far as this process knows
  bool inSinceSave = false;
  bool inSinceCheckpoint = false;
  // The value was dropped (a reset) since the last save, in the working
  // state and at the checkpoint: until the next save the key counts as one
  // without a value of this layer, whatever the store still holds.
  bool dropped = false;
  bool droppedAtCheckpoint = false;
  // The store held the working value, and was moved aside (corrupt) since:
  // the value stays one of this layer's own, which the next save writes
  // into the new store whatever the save decision would say of it.
  bool lost = false;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

class Layer {
 public:
  using Map = std::unordered_map<std::string, Entry, NameHash, std::equal_to<>>;
  using Node = Map::value_type;

  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // The working cell of key, or null when the layer never heard of it.
  const Cell* Find(std::string_view key) const;
  // The working cell of key, created when missing, noted as changed.
  Cell& Change(std::string_view key);
  // Drops key's working value (a reset), noted as changed and as dropped.
  void Drop(std::string_view key);

  void Commit();
  void Rollback();

  // Keys whose working cell differs from what the store holds, and keys
  // whose stored value was dropped since the last save.
  std::vector<const Node*> PendingChanges() const;
  // After a successful save of the pending changes: they are on disk now,
  // and the working values are the checkpoint. Keys for which notWritten
  // answers true were saved as keys without a value (left out, or deleted
  // where the store held one): they keep their working value and stay
  // changed since the save.
  void MarkSaved(const std::function<bool(const Node&)>& notWritten = nullptr);
  // The store turned out to be empty (a corrupt one was moved aside): every
  // key with a working value is pending again (and lost, where the store
  // held that value).
  void ForgetSavedState();

  // Whether key's working cell differs from what the store holds (or a
  // reset dropped its stored value).
  bool HasUnsavedChange(std::string_view key) const;
  // Drops key's unsaved change (a reset too): its working and checkpoint
  // cells are what the store holds again.
  void Revert(std::string_view key);
  // Key's checkpoint cell becomes what the store holds (a rollback then
  // goes back to the store, whatever it held before).
  void CheckpointAtStored(std::string_view key);

  // Takes what the store holds, every key of it. An entry with an unsaved
  // change (its working cell differs from what the store held, or a reset
  // dropped its stored value) keeps its working and checkpoint cells: only
  // its saved cell follows the store.
  void TakeStored(const std::vector<std::pair<std::string, int>>& values,
                  const std::vector<std::string>& locks);

  const Map& Entries() const noexcept { return m_entries; }

 private:
  Node& NodeOf(std::string_view key);
  void NoteChanged(Node& node);

  Map m_entries;
  std::vector<Node*> m_sinceSave;
  std::vector<Node*> m_sinceCheckpoint;
};

// Where one layer is kept on disk.
struct StoreSide {
  std::string path;      // "" when the layer has no store
  bool readable = true;  // false: reading it failed; it is never written before a
                         // later read succeeds, but to move a corrupt one aside
  std::string damage;    // what SQLite found corrupt in the file it read, "" for none
  bool isAdmin = false;
  bool writable = true;  // opened read-write (SQLite may roll back what a save left)
  std::string fault;     // why the last read or save failed, "" after one that worked
  // The connection of every read and save of the store (null without a path).
  std::unique_ptr<StoreConnection> connection;
};

// One administrator store and what it holds.
struct AdminSource {
  Layer layer;
  StoreSide side;
};

// How the layers decide one key in a user session.
struct Resolution {
  std::optional<int> value;           // what ReadAttr answers
  const AdminSource* from = nullptr;  // the administrator store that gave value
  bool locked = false;
  // The store that locks the key: the first that locks it, or that could not
  // be read (then every key is locked and value is what the key reads
  // without that store).
  const AdminSource* lockedBy = nullptr;
  std::optional<int> adminValue;           // the administrator's value that applies
  const AdminSource* adminFrom = nullptr;  // its store
  std::optional<int> userValue;
};

}  // namespace qorhost::settings::detail

struct QORSysSettingRepository::Private {
  // adminPaths: the administrator stores highest first, as every session
  // reads them; own: the one an administrator session writes ("" for none:
  // its layer then has no store), which is one of adminPaths or is added
  // below them.
  Private(std::string repositoryName, std::string userPath, std::vector<std::string> adminPaths,
          const std::string& own, int busyMilliseconds);

  const std::string name;
  const int busyMilliseconds;
  // The repository's settings schema (null when it has none), read when the
  // repository is made: a save uses it to tell real changes (UnwrittenEchoes).
  const std::shared_ptr<const qorhost::settings::SettingsSchema> schema;
  // The host's own reference plus one per GetRepository not yet released.
  std::atomic<int> references{1};

  std::mutex mutex;
  qorhost::settings::detail::Layer user;
  qorhost::settings::detail::StoreSide userStore;
  // Never empty; admins[ownIndex] is the one an administrator session writes.
  std::vector<std::unique_ptr<qorhost::settings::detail::AdminSource>> admins;
  std::size_t ownIndex = 0;

  // Reads every store whole at the opening, before the repository is shared.
  void LoadAll(bool adminSession);
  // Which administrator stores this session opens read-write: the one an
  // administrator session writes.
  void OpenAdminSides(bool adminSession);
  // See qorhost::settings::ReloadStores.
  std::vector<std::string> Reload(const std::vector<std::string>& keep, bool adminSession);
  // How a user session reads key.
  qorhost::settings::detail::Resolution Resolve(std::string_view key) const;
  // The value a user session reads.
  std::optional<int> UserView(std::string_view key) const { return Resolve(key).value; }
  // The first administrator store that could not be read, or null.
  const qorhost::settings::detail::AdminSource* Unreadable() const;
  // The administrator layer an administrator session works on.
  qorhost::settings::detail::AdminSource& Own() { return *admins[ownIndex]; }
  const qorhost::settings::detail::AdminSource& Own() const { return *admins[ownIndex]; }
  // In an administrator session, the store above the one it writes that
  // locks key (or that could not be read, which locks every key), or null:
  // such a lock holds for the administrator of a lower store as for a user.
  const qorhost::settings::detail::AdminSource* LockedAbove(std::string_view key) const;
  // The save decision. A user value that the store does not hold (or whose
  // stored value a reset dropped since the last save) and that equals what
  // the key reads as without one is no change: a save does not write it
  // (deletes the stored one), so the key stays without a user value and
  // goes on following the administrator. What a key reads as without a user value: the
  // administrator's value, or, with none, what the repository's settings
  // schema says the key shows with nothing stored, or the not-set value.
  // A value the store held before it was moved aside as corrupt (Entry::lost)
  // is no echo: it was the user's. UnwrittenEchoes answers, for one save of
  // a layer, whether a pending key is such a value (null for the
  // administrator layer: it writes them all).
  using EchoTest = std::function<bool(const qorhost::settings::detail::Layer::Node&)>;
  EchoTest UnwrittenEchoes(bool adminLayer) const;
  // The pending changes of one layer that a save writes.
  std::vector<const qorhost::settings::detail::Layer::Node*> ChangesToWrite(bool adminLayer) const;
  // Saves one layer to its store (path "": its own) and sets its checkpoint.
  QORResult SaveLayer(bool adminLayer, const std::string& path);
  // The parts of a save: a copy of the layer into another store, and a
  // save into the layer's own.
  QORResult CopyLayer(bool adminLayer, const std::string& target);
  QORResult SaveOwnLayer(bool adminLayer);
  // Reads a layer's store again, whole.
  QORResult ReadAgain(qorhost::settings::detail::Layer& layer,
                      qorhost::settings::detail::StoreSide& side);
  // See qorhost::settings::EditAdminStore.
  QORResult EditOwnStore(const std::function<void(qorhost::settings::AdminRows&)>& edit,
                         std::string* lockedKey);
  // A save that finds the user's store corrupt: moves it aside and saves
  // the layer whole into a new store.
  QORResult Recover(const std::string& cause);
};

namespace qorhost::settings::detail {

// What the settings library alone may do to a repository: make one and reach
// its inside.
struct RepositoryAccess {
  // A new repository owning d; null when the storage is refused.
  static QORSysSettingRepository* Create(QORSysSettingRepository::Private* d) {
    return new QORSysSettingRepository(d);
  }
  static QORSysSettingRepository::Private* Of(const QORSysSettingRepository& repository) noexcept {
    return repository.d.get();
  }
};

}  // namespace qorhost::settings::detail
