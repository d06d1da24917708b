// SPDX-License-Identifier: Apache-2.0
// QORSysSettingRepository's operations: the read rule over the two layers,
// checkpoints, saving the changed keys, and the faults of the stores.
#include "QORSettingInfo.h"
#include "QORSettingRepository.h"
#include "QORSysSettingRepository.h"
#include "core/ComponentModelInternal.h"
#include "qorhost/Host.h"
#include "qorhost/SettingsSchema.h"
#include "qorhost/Trace.h"
#include "settings/Diagnostics.h"
#include "settings/RepositoryPrivate.h"
#include "settings/Store.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

using qorhost::settings::detail::AdminSource;
using qorhost::settings::detail::Cell;
using qorhost::settings::detail::CheckName;
using qorhost::settings::detail::Entry;
using qorhost::settings::detail::IsValidName;
using qorhost::settings::detail::kMaxKey;
using qorhost::settings::detail::Layer;
using qorhost::settings::detail::Printable;
using qorhost::settings::detail::PrintablePath;
using qorhost::settings::detail::Report;
using qorhost::settings::detail::Resolution;
using qorhost::settings::detail::StoreSide;
using qorhost::settings::detail::StoreStatus;

namespace qorhost::settings::detail {

// ---- Layer ----------------------------------------------------------------

const Cell* Layer::Find(std::string_view key) const {
  const auto it = m_entries.find(key);
  return it == m_entries.end() ? nullptr : &it->second.work;
}

Layer::Node& Layer::NodeOf(std::string_view key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) it = m_entries.emplace(std::string(key), Entry{}).first;
  return *it;
}

void Layer::NoteChanged(Node& node) {
  // Nodes of an unordered_map keep their address across rehashing, and no
  // entry is ever erased, so the lists may hold pointers.
  if (!node.second.inSinceSave) {
    m_sinceSave.push_back(&node);
    node.second.inSinceSave = true;
  }
  if (!node.second.inSinceCheckpoint) {
    m_sinceCheckpoint.push_back(&node);
    node.second.inSinceCheckpoint = true;
  }
}

Cell& Layer::Change(std::string_view key) {
  // Reserve first so that a refused allocation leaves the lists consistent.
  m_sinceSave.reserve(m_sinceSave.size() + 1);
  m_sinceCheckpoint.reserve(m_sinceCheckpoint.size() + 1);
  Node& node = NodeOf(key);
  NoteChanged(node);
  return node.second.work;
}

void Layer::Drop(std::string_view key) {
  Change(key).value.reset();
  NodeOf(key).second.dropped = true;
}

void Layer::Commit() {
  for (Node* node : m_sinceCheckpoint) {
    node->second.checkpoint = node->second.work;
    node->second.droppedAtCheckpoint = node->second.dropped;
    node->second.inSinceCheckpoint = false;
  }
  m_sinceCheckpoint.clear();
}

void Layer::Rollback() {
  // What changed since the checkpoint also changed since the last save (a
  // save sets the checkpoint), so those keys stay pending for the next save.
  for (Node* node : m_sinceCheckpoint) {
    node->second.work = node->second.checkpoint;
    node->second.dropped = node->second.droppedAtCheckpoint;
    node->second.inSinceCheckpoint = false;
  }
  m_sinceCheckpoint.clear();
}

namespace {

// Whether an entry holds a change of its own: a working cell that differs
// from what the store holds, or a stored value that a reset dropped.
bool IsUnsaved(const Entry& e) {
  return !(e.work == e.saved) || (e.dropped && e.saved.value.has_value());
}

}  // namespace

std::vector<const Layer::Node*> Layer::PendingChanges() const {
  std::vector<const Node*> out;
  for (const Node* node : m_sinceSave) {
    if (IsUnsaved(node->second)) out.push_back(node);
  }
  return out;
}

void Layer::MarkSaved(const std::function<bool(const Node&)>& notWritten) {
  std::size_t kept = 0;
  for (Node* node : m_sinceSave) {
    const bool none = notWritten && notWritten(*node);
    node->second.dropped = node->second.droppedAtCheckpoint = false;
    node->second.lost = false;
    if (none) {
      node->second.saved.value.reset();
      m_sinceSave[kept++] = node;
      continue;
    }
    node->second.saved = node->second.work;
    node->second.inSinceSave = false;
  }
  m_sinceSave.resize(kept);
  Commit();
}

void Layer::ForgetSavedState() {
  m_sinceSave.reserve(m_entries.size());
  for (Node& node : m_entries) {
    Entry& e = node.second;
    e.lost = e.work.value.has_value() && e.saved.value == e.work.value && !e.dropped;
    node.second.saved = Cell{};
    if (!(node.second.work == Cell{}) && !node.second.inSinceSave) {
      m_sinceSave.push_back(&node);
      node.second.inSinceSave = true;
    }
  }
}

bool Layer::HasUnsavedChange(std::string_view key) const {
  const auto it = m_entries.find(key);
  return it != m_entries.end() && IsUnsaved(it->second);
}

void Layer::Revert(std::string_view key) {
  const auto it = m_entries.find(key);
  if (it == m_entries.end()) return;
  // The entry may stay on the lists: with its working cell equal to the
  // saved one it is no pending change, and a rollback keeps it as it is.
  it->second.work = it->second.checkpoint = it->second.saved;
  it->second.dropped = it->second.droppedAtCheckpoint = false;
  it->second.lost = false;
}

void Layer::CheckpointAtStored(std::string_view key) {
  const auto it = m_entries.find(key);
  if (it != m_entries.end()) it->second.checkpoint = it->second.saved;
}

void Layer::TakeStored(const std::vector<std::pair<std::string, int>>& values,
                       const std::vector<std::string>& locks) {
  m_entries.reserve(m_entries.size() + values.size());
  // Which entries hold a change of their own, decided against what the
  // layer thought was on disk before the store's view replaces it.
  std::vector<const Node*> changed;
  for (const Node* node : m_sinceSave) {
    if (IsUnsaved(node->second)) changed.push_back(node);
  }
  std::sort(changed.begin(), changed.end(), std::less<>());
  for (Node& node : m_entries) node.second.saved = Cell{};
  for (const auto& [key, value] : values) NodeOf(key).second.saved.value = value;
  for (const std::string& key : locks) NodeOf(key).second.saved.locked = true;
  for (Node& node : m_entries) {
    Entry& e = node.second;
    e.lost = false;
    if (!std::binary_search(changed.begin(), changed.end(), &node, std::less<>()))
      e.work = e.checkpoint = e.saved;
  }
}

}  // namespace qorhost::settings::detail

// ---- Private ----------------------------------------------------------------

namespace {

using qorhost::settings::detail::EditStore;
using qorhost::settings::detail::LoadOutcome;
using qorhost::settings::detail::MoveOutcome;
using qorhost::settings::detail::MoveStatus;
using qorhost::settings::detail::ReplaceStore;
using qorhost::settings::detail::SaveOutcome;
using qorhost::settings::detail::SaveStore;
using qorhost::settings::detail::StoreChange;
using qorhost::settings::detail::StoreConnection;
using qorhost::settings::detail::StoreModes;

const char* StoreKind(const StoreSide& side) {
  return side.isAdmin ? "administrator store" : "settings store";
}

// Reads one layer's store, whole, into the layer. What a corrupt file still
// gives is taken, and the file is left as it is: only a save moves it aside
// (Recover). Returns QOR_S_OK when the layer now holds what the store holds.
QORResult ReadLayer(Layer& layer, StoreSide& side, const std::string& repository) {
  if (side.connection == nullptr) return QOR_S_OK;  // no store: nothing is stored
  const LoadOutcome outcome = side.connection->Load(side.writable);
  switch (outcome.status) {
    case StoreStatus::Ok:
    case StoreStatus::Missing:
      layer.TakeStored(outcome.values, outcome.locks);
      side.readable = true;
      side.damage.clear();
      side.fault.clear();
      if (outcome.ignored > 0) {
        Report("ignored " + std::to_string(outcome.ignored) + " entries of repository " +
               Printable(repository) + " in the " + StoreKind(side) + " " +
               PrintablePath(side.path) + " that are not valid settings");
      }
      return QOR_S_OK;
    case StoreStatus::Corrupt:
    case StoreStatus::Failed: {
      const bool corrupt = outcome.status == StoreStatus::Corrupt;
      if (corrupt) layer.TakeStored(outcome.values, outcome.locks);
      side.readable = false;
      side.damage = corrupt ? outcome.cause : "";
      side.fault = corrupt ? "it is corrupt (" + outcome.cause + ")" : outcome.cause;
      // An administrator store a user session cannot read may hold locks:
      // it locks every key until it can be read.
      std::string then;
      if (side.isAdmin && !side.writable) {
        then = "; every setting of repository " + Printable(repository) +
               " is locked until it can be read, and the file is left as it is";
      } else if (corrupt) {
        then = "; what could be read of repository " + Printable(repository) +
               " is kept, and the next save moves the file aside into a numbered backup";
      } else {
        then = "; the settings are kept in memory only and the file is left as it is";
      }
      if (corrupt) then += " ('qor-options check' checks the whole file)";
      Report("cannot read the " + std::string(StoreKind(side)) + " " + PrintablePath(side.path) +
             ": " + side.fault + then);
      return corrupt ? QOR_E_IO : outcome.result;
    }
  }
  return QOR_E_FAIL;
}

// echo (may be null) tells the keys that are saved without a value.
std::vector<StoreChange> ChangesOf(const std::vector<const Layer::Node*>& nodes,
                                   const std::function<bool(const Layer::Node&)>& echo) {
  std::vector<StoreChange> changes;
  changes.reserve(nodes.size());
  for (const Layer::Node* node : nodes) {
    const Cell& work = node->second.work;
    const bool none = echo && echo(*node);
    changes.push_back(
        StoreChange{node->first, none ? std::nullopt : work.value, none ? false : work.locked});
  }
  return changes;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

// The user's settings are the user's own; every user reads the
// administrator's.
constexpr StoreModes kUserModes{0600, 0700};
constexpr StoreModes kAdminModes{0644, 0755};

}  // namespace

namespace {

std::shared_ptr<const qorhost::settings::SettingsSchema> SchemaOf(const std::string& repository) {
  qorhost::settings::SchemaLookup found = qorhost::settings::FindSchema(repository);
  if (found.schema == nullptr && !found.path.empty()) {
    Report(found.error + "; repository " + Printable(repository) + " is used without it");
  }
  return std::move(found.schema);
}

}  // namespace

QORSysSettingRepository::Private::Private(std::string repositoryName, std::string userPath,
                                          std::vector<std::string> adminPaths,
                                          const std::string& own, int busy)
    : name(std::move(repositoryName)), busyMilliseconds(busy), schema(SchemaOf(name)) {
  userStore.path = std::move(userPath);
  // An administrator session always has its layer, with a store or not.
  const auto found =
      own.empty() ? adminPaths.end() : std::find(adminPaths.begin(), adminPaths.end(), own);
  if (found == adminPaths.end()) adminPaths.push_back(own);
  ownIndex = own.empty() || found == adminPaths.end()
                 ? adminPaths.size() - 1
                 : static_cast<std::size_t>(found - adminPaths.begin());
  admins.reserve(adminPaths.size());
  for (std::string& path : adminPaths) {
    auto source = std::make_unique<AdminSource>();
    source->side.path = std::move(path);
    source->side.isAdmin = true;
    admins.push_back(std::move(source));
  }
  std::vector<StoreSide*> sides{&userStore};
  for (const auto& source : admins) sides.push_back(&source->side);
  for (StoreSide* side : sides) {
    if (side->path.empty()) continue;
    side->connection =
        std::make_unique<StoreConnection>(side->path, name, side->isAdmin, busyMilliseconds);
  }
}

void QORSysSettingRepository::Private::OpenAdminSides(bool adminSession) {
  // Every session reads the administrator's stores read-only but the one an
  // administrator session writes.
  for (std::size_t i = 0; i < admins.size(); ++i) {
    admins[i]->side.writable = adminSession && i == ownIndex;
  }
}

void QORSysSettingRepository::Private::LoadAll(bool adminSession) {
  OpenAdminSides(adminSession);
  ReadLayer(user, userStore, name);
  for (const auto& source : admins) ReadLayer(source->layer, source->side, name);
}

QORResult QORSysSettingRepository::Private::ReadAgain(Layer& layer, StoreSide& side) {
  return ReadLayer(layer, side, name);
}

std::vector<std::string> QORSysSettingRepository::Private::Reload(
    const std::vector<std::string>& keep, bool adminSession) {
  Layer& own = adminSession ? Own().layer : user;
  const auto kept = [&keep](std::string_view key) {
    return std::find(keep.begin(), keep.end(), key) != keep.end();
  };
  std::vector<std::string> reverted;
  for (const Layer::Node& node : own.Entries()) {
    if (!kept(node.first)) reverted.push_back(node.first);
  }
  for (const std::string& key : reverted) own.Revert(key);
  OpenAdminSides(adminSession);
  ReadAgain(user, userStore);
  for (const auto& source : admins) ReadAgain(source->layer, source->side);
  std::vector<std::string> dropped;
  for (const std::string& key : keep) {
    // A rollback of a kept change goes back to what the store holds now.
    own.CheckpointAtStored(key);
    // A change the administrator has locked meanwhile could never be saved.
    const bool locked = adminSession ? LockedAbove(key) != nullptr : Resolve(key).locked;
    if (!locked || !own.HasUnsavedChange(key)) continue;
    own.Revert(key);
    dropped.push_back(key);
  }
  return dropped;
}

const AdminSource* QORSysSettingRepository::Private::Unreadable() const {
  for (const auto& source : admins) {
    if (!source->side.readable) return source.get();
  }
  return nullptr;
}

const AdminSource* QORSysSettingRepository::Private::LockedAbove(std::string_view key) const {
  for (std::size_t i = 0; i < ownIndex; ++i) {
    const AdminSource& source = *admins[i];
    if (!source.side.readable) return &source;
    const Cell* cell = source.layer.Find(key);
    if (cell != nullptr && cell->locked) return &source;
  }
  return nullptr;
}

Resolution QORSysSettingRepository::Private::Resolve(std::string_view key) const {
  Resolution r;
  if (const Cell* userCell = user.Find(key); userCell != nullptr) r.userValue = userCell->value;
  // A store that could not be read locks every key; what the key reads is
  // then what it reads without that store.
  for (const auto& source : admins) {
    if (!source->side.readable) {
      if (r.lockedBy == nullptr) r.lockedBy = source.get();
      continue;
    }
    const Cell* cell = source->layer.Find(key);
    if (cell == nullptr || !cell->locked) continue;
    // The first store that locks the key gives the value.
    if (r.lockedBy == nullptr) r.lockedBy = source.get();
    r.locked = true;
    r.value = r.adminValue = cell->value;
    r.from = r.adminFrom = cell->value.has_value() ? source.get() : nullptr;
    return r;
  }
  r.locked = r.lockedBy != nullptr;
  for (const auto& source : admins) {
    if (!source->side.readable) continue;
    const Cell* cell = source->layer.Find(key);
    if (cell != nullptr && cell->value.has_value()) {
      r.adminValue = cell->value;
      r.adminFrom = source.get();
      break;
    }
  }
  if (r.userValue.has_value()) {
    r.value = r.userValue;
  } else {
    r.value = r.adminValue;
    r.from = r.adminFrom;
  }
  return r;
}

QORSysSettingRepository::Private::EchoTest QORSysSettingRepository::Private::UnwrittenEchoes(
    bool adminLayer) const {
  if (adminLayer) return nullptr;
  return [this](const Layer::Node& node) {
    const Cell& work = node.second.work;
    if (!work.value.has_value() || node.second.lost) return false;
    if (node.second.saved.value.has_value() && !node.second.dropped) return false;
    const int value = *work.value;
    const std::optional<int> adminValue = Resolve(node.first).adminValue;
    if (adminValue.has_value()) return *adminValue == value;
    // A repository without a schema has no shown-when-not-set values.
    if (schema == nullptr) return false;
    const qorhost::settings::SchemaKey* key = schema->Find(node.first);
    return key != nullptr && key->key == node.first &&
           (value == schema->ShownWhenNotSetValue(*key) || value == schema->notSetValue);
  };
}

namespace {

std::vector<const Layer::Node*> Written(const Layer& layer,
                                        const QORSysSettingRepository::Private::EchoTest& echo) {
  std::vector<const Layer::Node*> changes = layer.PendingChanges();
  // A key is written when what the store is to hold of it differs from what
  // it holds: its working cell, or for an echo no value (so an echo is
  // written only to delete a stored value that a reset dropped).
  std::erase_if(changes, [&echo](const Layer::Node* node) {
    const Entry& e = node->second;
    if (echo && echo(*node)) return !e.saved.value.has_value();
    return e.work == e.saved;
  });
  return changes;
}

}  // namespace

std::vector<const Layer::Node*> QORSysSettingRepository::Private::ChangesToWrite(
    bool adminLayer) const {
  return Written(adminLayer ? Own().layer : user, UnwrittenEchoes(adminLayer));
}

namespace {

// Writes changes of one layer into the store at target: an administrator's
// store is read by users who may not write it, so it is replaced whole,
// never written in place (and own, its connection, is closed first: none
// stays on the file replaced); the user's own store goes through its
// connection own, another one through a connection of its own. moved (an
// administrator session's own store only) tells of a corrupt store moved
// aside first.
SaveOutcome WriteLayer(bool adminLayer, StoreConnection* own, const std::string& target,
                       const std::string& repository, const std::vector<StoreChange>& changes,
                       bool replaceAll, int busyMilliseconds, MoveOutcome* moved = nullptr) {
  const StoreModes modes = adminLayer ? kAdminModes : kUserModes;
  if (adminLayer) {
    if (own != nullptr) own->Close();
    return ReplaceStore(target, repository, changes, replaceAll, busyMilliseconds, modes, moved);
  }
  if (own != nullptr) return own->Save(changes, replaceAll, modes);
  return SaveStore(target, repository, changes, replaceAll, false, busyMilliseconds, modes);
}

// The echoes among a layer's pending changes now, as a test that still
// holds once the layer has forgotten what its store held.
QORSysSettingRepository::Private::EchoTest EchoesNow(
    const Layer& layer, const QORSysSettingRepository::Private::EchoTest& echo) {
  std::vector<const Layer::Node*> echoes;
  if (echo) {
    echoes = layer.PendingChanges();
    std::erase_if(echoes, [&echo](const Layer::Node* node) { return !echo(*node); });
  }
  return [echoes = std::move(echoes)](const Layer::Node& node) {
    return std::find(echoes.begin(), echoes.end(), &node) != echoes.end();
  };
}

}  // namespace

QORResult QORSysSettingRepository::Private::SaveLayer(bool adminLayer, const std::string& path) {
  const StoreSide& side = adminLayer ? Own().side : userStore;
  if (!path.empty() && AbsolutePath(path) != side.path) return CopyLayer(adminLayer, path);
  return SaveOwnLayer(adminLayer);
}

QORResult QORSysSettingRepository::Private::CopyLayer(bool adminLayer, const std::string& path) {
  // A copy of this layer into another store: everything a save would leave
  // the own store holding (no echoes), replacing what that store held for
  // this repository. The own store's state is untouched.
  Layer& layer = adminLayer ? Own().layer : user;
  const EchoTest echo = UnwrittenEchoes(adminLayer);
  std::vector<StoreChange> all;
  for (const Layer::Node& node : layer.Entries()) {
    const Cell& cell = node.second.work;
    if ((cell.value.has_value() || cell.locked) && !(echo && echo(node))) {
      all.push_back(StoreChange{node.first, cell.value, cell.locked});
    }
  }
  const std::string target = AbsolutePath(path);
  const SaveOutcome outcome =
      WriteLayer(adminLayer, nullptr, target, name, all, true, busyMilliseconds);
  if (outcome.status != StoreStatus::Ok) {
    Report("cannot save repository " + Printable(name) + " to " + PrintablePath(target) + ": " +
           outcome.cause);
    return outcome.status == StoreStatus::Corrupt ? QOR_E_IO : outcome.result;
  }
  layer.Commit();
  return QOR_S_OK;
}

QORResult QORSysSettingRepository::Private::SaveOwnLayer(bool adminLayer) {
  Layer& layer = adminLayer ? Own().layer : user;
  StoreSide& side = adminLayer ? Own().side : userStore;
  // Only real changes reach the store: echoes of the inherited value stay
  // pending in memory and unwritten (see UnwrittenEchoes).
  const EchoTest echo = UnwrittenEchoes(adminLayer);
  if (Written(layer, echo).empty()) {
    layer.MarkSaved(echo);
    return QOR_S_FALSE;
  }
  if (side.path.empty()) {
    Report(adminLayer ? "no administrator store is configured (QOR_ADMIN_SETTINGS): the "
                        "administrator's changes of repository " +
                            Printable(name) + " stay in memory"
                      : "there is no user store: the changes of repository " + Printable(name) +
                            " stay in memory");
    return QOR_E_FAIL;
  }
  if (!side.readable && side.damage.empty()) {
    // Never write into a file that could not be read; try reading it again.
    const QORResult read = ReadAgain(layer, side);
    if (!side.readable && side.damage.empty()) return read;
    if (Written(layer, echo).empty()) {
      layer.MarkSaved(echo);
      return QOR_S_FALSE;
    }
  }
  if (!side.damage.empty() && !adminLayer)
    return Recover(std::string(side.damage));  // a copy: the recovery clears it
  MoveOutcome moved;
  SaveOutcome outcome = WriteLayer(adminLayer, side.connection.get(), side.path, name,
                                   ChangesOf(Written(layer, echo), echo), false, busyMilliseconds,
                                   adminLayer ? &moved : nullptr);
  if (outcome.status == StoreStatus::Corrupt && !adminLayer) return Recover(outcome.cause);
  if (moved.status == MoveStatus::Moved) {
    // The administrator's store was replaced by one holding the changes
    // alone: it receives the rest of the layer too.
    Report("the administrator store " + PrintablePath(side.path) + " is corrupt (" + moved.cause +
           "); moved it to " + PrintablePath(moved.backup) + " and saved repository " +
           Printable(name) + " into a new store");
    layer.ForgetSavedState();
    if (outcome.status == StoreStatus::Ok) {
      outcome = WriteLayer(true, nullptr, side.path, name, ChangesOf(Written(layer, echo), echo),
                           false, busyMilliseconds);
    }
  }
  if (outcome.status != StoreStatus::Ok) {
    Report("cannot save repository " + Printable(name) + " to the " + StoreKind(side) + " " +
           PrintablePath(side.path) + ": " + outcome.cause + "; the changes stay in memory");
    side.fault = outcome.cause;
    return outcome.status == StoreStatus::Corrupt ? QOR_E_IO : outcome.result;
  }
  side.readable = true;
  side.damage.clear();
  side.fault.clear();
  layer.MarkSaved(echo);
  return QOR_S_OK;
}

QORResult QORSysSettingRepository::Private::EditOwnStore(
    const std::function<void(qorhost::settings::AdminRows&)>& edit, std::string* lockedKey) {
  AdminSource& own = Own();
  StoreSide& side = own.side;
  if (side.path.empty()) {
    Report(
        "no administrator store is configured (QOR_ADMIN_SETTINGS): the administrator's "
        "changes of repository " +
        Printable(name) + " are not saved");
    return QOR_E_FAIL;
  }
  // The rows are read, edited and written under the store's replacement
  // lock, so what edit computes from is what the file holds, not what this
  // session read when it opened.
  std::string locked;
  qorhost::settings::AdminRows result;
  const auto edited = [&](qorhost::settings::AdminRows& rows, bool movedAside) {
    if (movedAside) {
      // What the session could read of the corrupt file stays the
      // administrator's.
      for (const Layer::Node& node : own.layer.Entries()) {
        const Cell& cell = node.second.saved;
        if (cell.value.has_value() || cell.locked) rows[node.first] = {cell.value, cell.locked};
      }
    }
    const qorhost::settings::AdminRows before = rows;
    edit(rows);
    std::erase_if(rows,
                  [](const auto& row) { return row.second == qorhost::settings::AdminRow{}; });
    result = before;
    // A key changed that a store above locks: the edit is refused whole.
    const auto refused = [&](const std::string& key) {
      if (LockedAbove(key) == nullptr) return false;
      locked = key;
      return true;
    };
    for (const auto& [key, row] : before) {
      const auto now = rows.find(key);
      if ((now == rows.end() || !(now->second == row)) && refused(key)) return false;
    }
    for (const auto& [key, row] : rows) {
      if (before.find(key) == before.end() && refused(key)) return false;
    }
    result = rows;
    // After a move aside the name is free: a new store is written.
    return movedAside || rows != before;
  };
  if (side.connection != nullptr) side.connection->Close();
  MoveOutcome moved;
  bool written = false;
  const SaveOutcome outcome =
      EditStore(side.path, name, edited, busyMilliseconds, kAdminModes, &moved, &written);
  if (moved.status == MoveStatus::Moved) {
    Report("the administrator store " + PrintablePath(side.path) + " is corrupt (" + moved.cause +
           "); moved it to " + PrintablePath(moved.backup) +
           (outcome.status == StoreStatus::Ok && written
                ? " and saved repository " + Printable(name) + " into a new store"
                : std::string()));
  }
  if (outcome.status != StoreStatus::Ok) {
    Report("cannot save repository " + Printable(name) + " to the " + StoreKind(side) + " " +
           PrintablePath(side.path) + ": " + outcome.cause);
    side.fault = outcome.cause;
    return outcome.status == StoreStatus::Corrupt ? QOR_E_IO : outcome.result;
  }
  if (!locked.empty()) {
    Report("key " + Printable(locked) + " of repository " + Printable(name) +
           " is locked by the administrator store " +
           PrintablePath(LockedAbove(locked)->side.path) +
           ", above the one this session writes; nothing was saved");
    if (lockedKey != nullptr) *lockedKey = locked;
    return QOR_E_LOCKED;
  }
  // The layer now holds what the store holds.
  std::vector<std::string> keys;
  for (const Layer::Node& node : own.layer.Entries()) keys.push_back(node.first);
  for (const std::string& key : keys) own.layer.Revert(key);
  std::vector<std::pair<std::string, int>> values;
  std::vector<std::string> locks;
  for (const auto& [key, row] : result) {
    if (row.value.has_value()) values.emplace_back(key, *row.value);
    if (row.locked) locks.push_back(key);
  }
  own.layer.TakeStored(values, locks);
  own.layer.Commit();
  side.readable = true;
  side.damage.clear();
  side.fault.clear();
  return written ? QOR_S_OK : QOR_S_FALSE;
}

QORResult QORSysSettingRepository::Private::Recover(const std::string& cause) {
  Layer& layer = user;
  StoreSide& side = userStore;
  const MoveOutcome moved = side.connection->MoveAside();
  if (moved.status == MoveStatus::Failed) {
    side.readable = false;
    side.fault = "it is corrupt (" + cause + ") and could not be moved aside: " + moved.cause;
    Report("the " + std::string(StoreKind(side)) + " " + PrintablePath(side.path) +
           " is corrupt (" + cause + ") and could not be moved aside: " + moved.cause +
           "; the changes stay in memory");
    return QOR_E_IO;
  }
  EchoTest echo = UnwrittenEchoes(false);
  std::string done;
  if (moved.status == MoveStatus::Gone) {
    // Another process moved it aside, or replaced it: what stands there now
    // is read, and saved into as any store.
    const QORResult read = ReadAgain(layer, side);
    if (!side.readable) return read;
  } else {
    // The new store holds nothing of this layer: every working value is
    // written but the echoes, which stay what they were before the store
    // was lost.
    echo = EchoesNow(layer, echo);
    layer.ForgetSavedState();
    side.readable = true;
    side.damage.clear();
    side.fault.clear();
    done = "the " + std::string(StoreKind(side)) + " " + PrintablePath(side.path) +
           " is corrupt (" + cause + "); moved it to " + PrintablePath(moved.backup);
  }
  const SaveOutcome outcome =
      WriteLayer(false, side.connection.get(), side.path, name,
                 ChangesOf(Written(layer, echo), echo), false, busyMilliseconds);
  if (outcome.status != StoreStatus::Ok) {
    Report((done.empty() ? "" : done + "; ") + "cannot save repository " + Printable(name) +
           " to the " + StoreKind(side) + " " + PrintablePath(side.path) + ": " + outcome.cause +
           "; the changes stay in memory");
    side.fault = outcome.cause;
    return outcome.status == StoreStatus::Corrupt ? QOR_E_IO : outcome.result;
  }
  if (!done.empty())
    Report(done + " and saved repository " + Printable(name) + " into a new store");
  layer.MarkSaved(echo);
  return QOR_S_OK;
}

// ---- QORSettingRepository, QORSysSettingRepository --------------------------

QORSettingRepository::QORSettingRepository() noexcept = default;
QORSettingRepository::~QORSettingRepository() = default;

void* QORSysSettingRepository::operator new(std::size_t size) noexcept {
  return ::operator new(size, std::nothrow);
}

void QORSysSettingRepository::operator delete(void* storage) noexcept {
  ::operator delete(storage);
}

QORSysSettingRepository::QORSysSettingRepository(Private* priv) : d(priv) {}

QORSysSettingRepository::~QORSysSettingRepository() = default;

const char* QORSysSettingRepository::GetName() const noexcept { return d->name.c_str(); }

QORMetaClass* QORSysSettingRepository::GetMetaObject() const {
  static QORMetaClass* const meta = [] {
    QORMetaClass* base = qorhost::core::RetrieveMeta(
        "QORSettingRepository", QORTypeOfClass_Implementation, qorhost::core::BaseUnknownMeta(),
        "QORNull", "EditorFramework", sizeof(QORSettingRepository));
    return qorhost::core::RetrieveMeta("QORSysSettingRepository", QORTypeOfClass_Implementation,
                                       base, "QORNull", "System", sizeof(QORSysSettingRepository));
  }();
  return meta;
}

unsigned long QORSysSettingRepository::AddRef() {
  QOR_TRACE("QORSysSettingRepository::AddRef", qorhost::trace::Name(this));
  return static_cast<unsigned long>(d->references.fetch_add(1)) + 1;
}

unsigned long QORSysSettingRepository::Release() {
  QOR_TRACE("QORSysSettingRepository::Release", qorhost::trace::Name(this));
  // The host's own reference is given back only at shut-down: a repository
  // outlives every caller that may still hold it.
  int count = d->references.load();
  while (count > 1 && !d->references.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 1) {
    Report("repository " + Printable(d->name) + " was released more often than it was opened");
    return 1;
  }
  return static_cast<unsigned long>(count - 1);
}

namespace {

// Every operation answers with a result: a refused allocation inside is
// QOR_E_OUTOFMEMORY, never an exception into the caller.
template <typename F>
QORResult Guarded(const char* operation, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return QOR_E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    try {
      Report(std::string(operation) + " failed: " + e.what());
    } catch (...) {
    }
    return QOR_E_FAIL;
  } catch (...) {
    return QOR_E_FAIL;
  }
}

bool CheckOneValue(const char* operation, const char* key, const int* values, int count) {
  if (values != nullptr && count == 1) return true;
  Report(std::string(operation) + " of key " + Printable(key) + ": " +
         (values == nullptr ? "the address of the value is null"
                            : "the count must be 1, not " + std::to_string(count)));
  return false;
}

nlohmann::json KeysForTrace(char** keys, int count) {
  if (keys == nullptr) return nullptr;
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < count; ++i) list.push_back(qorhost::trace::Text(keys[i]));
  return list;
}

}  // namespace

QORResult QORSysSettingRepository::ReadAttr(const char* key, int* values, int count) {
  QOR_TRACE("QORSysSettingRepository::ReadAttr", qorhost::trace::Name(this),
            qorhost::trace::Text(key), qorhost::trace::IntAt(values), count);
  return Guarded("ReadAttr", [&]() -> QORResult {
    if (!CheckName(key, kMaxKey, "key")) return QOR_E_INVALIDARG;
    if (!CheckOneValue("ReadAttr", key, values, count)) return QOR_E_INVALIDARG;
    std::lock_guard lock(d->mutex);
    std::optional<int> value;
    if (qorhost::IsAdminSession()) {
      const AdminSource* above = d->LockedAbove(key);
      const Cell* cell = above != nullptr ? above->layer.Find(key) : d->Own().layer.Find(key);
      if (cell != nullptr) value = cell->value;
    } else {
      value = d->UserView(key);
    }
    if (!value.has_value()) return QOR_E_NOTFOUND;
    *values = *value;
    return QOR_S_OK;
  });
}

QORResult QORSysSettingRepository::WriteAttr(const char* key, int* values, int count) {
  QOR_TRACE("QORSysSettingRepository::WriteAttr", qorhost::trace::Name(this),
            qorhost::trace::Text(key), qorhost::trace::IntAt(values), count);
  return Guarded("WriteAttr", [&]() -> QORResult {
    if (!CheckName(key, kMaxKey, "key")) return QOR_E_INVALIDARG;
    if (!CheckOneValue("WriteAttr", key, values, count)) return QOR_E_INVALIDARG;
    std::lock_guard lock(d->mutex);
    // What the store holds decides whether the value is a change to save.
    if (qorhost::IsAdminSession()) {
      if (d->LockedAbove(key) != nullptr) return QOR_E_LOCKED;
      d->Own().layer.Change(key).value = *values;
      return QOR_S_OK;
    }
    if (d->Resolve(key).locked) return QOR_E_LOCKED;
    d->user.Change(key).value = *values;
    return QOR_S_OK;
  });
}

QORResult QORSysSettingRepository::GetInfo(const char* key, QORSettingInfo* info, int mode) {
  QOR_TRACE("QORSysSettingRepository::GetInfo", qorhost::trace::Name(this),
            qorhost::trace::Text(key), qorhost::trace::Name(info), mode);
  return Guarded("GetInfo", [&]() -> QORResult {
    if (!CheckName(key, kMaxKey, "key")) return QOR_E_INVALIDARG;
    if (info == nullptr || mode != 0) {
      Report("GetInfo of key " + Printable(key) +
             (info == nullptr ? ": the record is null" : ": the mode must be 0"));
      return QOR_E_INVALIDARG;
    }
    std::lock_guard lock(d->mutex);
    // The origin names the store that gave the lock, else the one that gave
    // the administrator's value, else nothing.
    if (qorhost::IsAdminSession()) {
      const AdminSource* above = d->LockedAbove(key);
      const AdminSource& own = above != nullptr ? *above : d->Own();
      const Cell* cell = own.layer.Find(key);
      const bool locked = above != nullptr || (cell != nullptr && cell->locked);
      const bool hasValue = cell != nullptr && cell->value.has_value();
      const char* origin = (locked || hasValue) ? own.side.path.c_str() : "";
      info->Fill(d->name.c_str(), key, locked, hasValue, hasValue ? *cell->value : 0, origin);
      return QOR_S_OK;
    }
    const Resolution r = d->Resolve(key);
    const AdminSource* origin = r.locked ? r.lockedBy : r.adminFrom;
    info->Fill(d->name.c_str(), key, r.locked, r.adminValue.has_value(), r.adminValue.value_or(0),
               origin != nullptr ? origin->side.path.c_str() : "");
    return QOR_S_OK;
  });
}

QORResult QORSysSettingRepository::ResetToAdminValues(char** keys, int count) {
  QOR_TRACE("QORSysSettingRepository::ResetToAdminValues", qorhost::trace::Name(this),
            KeysForTrace(keys, count), count);
  return Guarded("ResetToAdminValues", [&]() -> QORResult {
    if (count < 0 || (keys == nullptr && count != 0)) {
      Report("ResetToAdminValues needs an array of keys and their number (got " +
             std::string(keys == nullptr ? "a null array" : "an array") + " and " +
             std::to_string(count) + ")");
      return QOR_E_INVALIDARG;
    }
    QORResult result = QOR_S_OK;
    std::lock_guard lock(d->mutex);
    const bool admin = qorhost::IsAdminSession();
    // A user session refuses every change while an administrator store
    // that may lock keys cannot be read.
    if (!admin && d->Unreadable() != nullptr) {
      Report("ResetToAdminValues of repository " + Printable(d->name) +
             ": the administrator store " + PrintablePath(d->Unreadable()->side.path) +
             " cannot be read (" + d->Unreadable()->side.fault + "), so every setting is locked");
      return QOR_E_LOCKED;
    }
    Layer& layer = admin ? d->Own().layer : d->user;
    for (int i = 0; i < count; ++i) {
      // A bad entry is refused on its own; the others are still reset.
      if (!CheckName(keys[i], kMaxKey, "key")) {
        result = QOR_E_INVALIDARG;
        continue;
      }
      layer.Drop(keys[i]);
    }
    return result;
  });
}

QORResult QORSysSettingRepository::Rollback() {
  QOR_TRACE("QORSysSettingRepository::Rollback", qorhost::trace::Name(this));
  return Guarded("Rollback", [&]() -> QORResult {
    std::lock_guard lock(d->mutex);
    (qorhost::IsAdminSession() ? d->Own().layer : d->user).Rollback();
    return QOR_S_OK;
  });
}

QORResult QORSysSettingRepository::Commit(int mode) {
  QOR_TRACE("QORSysSettingRepository::Commit", qorhost::trace::Name(this), mode);
  return Guarded("Commit", [&]() -> QORResult {
    if (mode != 0) {
      Report("Commit of repository " + Printable(d->name) + ": the mode must be 0, not " +
             std::to_string(mode));
      return QOR_E_INVALIDARG;
    }
    std::lock_guard lock(d->mutex);
    (qorhost::IsAdminSession() ? d->Own().layer : d->user).Commit();
    return QOR_S_OK;
  });
}

QORResult QORSysSettingRepository::SaveRepository(const char* path) {
  QOR_TRACE("QORSysSettingRepository::SaveRepository", qorhost::trace::Name(this),
            qorhost::trace::Text(path));
  return Guarded("SaveRepository", [&]() -> QORResult {
    if (path != nullptr && *path == '\0') {
      Report("SaveRepository of repository " + Printable(d->name) + ": the path is empty");
      return QOR_E_INVALIDARG;
    }
    std::lock_guard lock(d->mutex);
    return d->SaveLayer(qorhost::IsAdminSession(), path != nullptr ? path : "");
  });
}
