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

bool Layer::Knows(std::string_view key) const {
  if (m_complete) return true;
  const auto it = m_entries.find(key);
  return it != m_entries.end() && it->second.read;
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
    e.read = true;
    e.lost = false;
    if (!std::binary_search(changed.begin(), changed.end(), &node, std::less<>()))
      e.work = e.checkpoint = e.saved;
  }
  m_complete = true;
}

void Layer::Take(Node& node, const Cell& stored) {
  Entry& e = node.second;
  // Whether the entry holds a change of its own is decided against what
  // the layer thought was on disk, before the store's view replaces it.
  const bool unsaved = IsUnsaved(e);
  e.saved = stored;
  e.read = true;
  e.lost = false;
  if (!unsaved) e.work = e.checkpoint = e.saved;
}

void Layer::TakeStoredKeys(const std::vector<std::string>& keys,
                           const std::vector<std::pair<std::string, int>>& values,
                           const std::vector<std::string>& locks) {
  m_entries.reserve(m_entries.size() + keys.size());
  // values and locks hold the keys found, in the order of keys.
  std::size_t value = 0;
  std::size_t lock = 0;
  for (const std::string& key : keys) {
    Cell stored;
    if (value < values.size() && values[value].first == key) stored.value = values[value++].second;
    if (lock < locks.size() && locks[lock] == key) {
      stored.locked = true;
      ++lock;
    }
    Take(NodeOf(key), stored);
  }
}

void Layer::TakeUnread(const std::vector<std::pair<std::string, int>>& values,
                       const std::vector<std::string>& locks) {
  std::unordered_map<std::string_view, Cell, NameHash, std::equal_to<>> stored;
  stored.reserve(values.size());
  for (const auto& [key, value] : values) stored[key].value = value;
  for (const std::string& key : locks) stored[key].locked = true;
  // Entries made while the store could not be read have not read it yet.
  for (Node& node : m_entries) {
    if (node.second.read) continue;
    const auto it = stored.find(node.first);
    Take(node, it == stored.end() ? Cell{} : it->second);
  }
  m_entries.reserve(m_entries.size() + stored.size());
  for (const auto& [key, cell] : stored) {
    if (m_entries.find(key) == m_entries.end()) Take(NodeOf(key), cell);
  }
  m_complete = true;
}

}  // namespace qorhost::settings::detail

// ---- Private ----------------------------------------------------------------

namespace {

using qorhost::settings::detail::FileId;
using qorhost::settings::detail::LoadOutcome;
using qorhost::settings::detail::MoveAside;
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

// Moves the corrupt file found at side's path aside, saying so. Moved and
// Gone (another process moved it first) leave the path free for a sound
// store; Failed leaves the layer in memory only.
MoveStatus MoveCorrupt(StoreSide& side, const FileId& found, const std::string& cause,
                       const std::string& then) {
  const MoveOutcome moved = MoveAside(side.path, found);
  switch (moved.status) {
    case MoveStatus::Moved:
      Report("the " + std::string(StoreKind(side)) + " " + PrintablePath(side.path) +
             " is corrupt (" + cause + "); moved it to " + PrintablePath(moved.backup) + " and " +
             then);
      break;
    case MoveStatus::Gone:
      break;
    case MoveStatus::Failed:
      Report("the " + std::string(StoreKind(side)) + " " + PrintablePath(side.path) +
             " is corrupt (" + cause + ") and could not be moved aside: " + moved.cause +
             "; the settings are kept in memory only");
      side.readable = false;
      side.fault = "it is corrupt (" + cause + ") and could not be moved aside: " + moved.cause;
      break;
  }
  return moved.status;
}

// What a read of a layer's store reads, and what the layer takes of it.
enum class Reading {
  // The store read (again) from the start: at the opening, by Reload.
  Whole,  // every key; the layer takes them all (TakeStored)
  Keys,   // the keys given (TakeStoredKeys)
  // The store read further, for an operation.
  More,  // the keys given, not read yet (TakeStoredKeys)
  Rest,  // every key; the layer takes those it has not read (TakeUnread)
};

// Reads one layer's store into the layer. A corrupt file is moved aside
// when the side allows it (never the administrator's file in a user
// session). A read from the start then starts the layer from an empty
// store; a read further on does what a save that finds the store corrupt
// does: the layer keeps what it read, takes what the damaged file still
// gives (StoreConnection::Salvage), and all of it is pending for the next
// save, into the new store. Returns QOR_S_OK when the layer now holds what
// the store holds.
QORResult ReadLayer(Layer& layer, StoreSide& side, const std::string& repository, Reading reading,
                    const std::vector<std::string>& keys = {}) {
  if (side.connection == nullptr) {
    layer.MarkComplete();
    return QOR_S_OK;
  }
  // A corrupt file another process moved aside first is read again: what
  // stands at the path now is a new store, or none.
  constexpr int kAttempts = 4;
  LoadOutcome outcome;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const bool byKey = reading == Reading::Keys || reading == Reading::More;
    outcome = byKey ? side.connection->LoadKeys(side.writable, keys)
                    : side.connection->Load(side.writable);
    if (outcome.status != StoreStatus::Corrupt || !side.mayMove) break;
    const bool further = reading == Reading::More || reading == Reading::Rest;
    if (further) {
      const LoadOutcome rest = side.connection->Salvage(side.writable);
      if (rest.status == StoreStatus::Ok) layer.TakeUnread(rest.values, rest.locks);
    }
    const std::string then = further ? "will save what was read of repository " +
                                           Printable(repository) + " into a new store"
                                     : "started an empty store";
    switch (MoveCorrupt(side, outcome.file, outcome.cause, then)) {
      case MoveStatus::Moved:
        if (!further) layer.TakeStored({}, {});
        layer.ForgetSavedState();
        // What stands at the path now holds nothing the layer has not read.
        layer.MarkComplete();
        side.readable = true;
        side.fault.clear();
        return QOR_S_OK;
      case MoveStatus::Gone:
        continue;
      case MoveStatus::Failed:
        return QOR_E_IO;
    }
  }
  switch (outcome.status) {
    case StoreStatus::Ok:
      switch (reading) {
        case Reading::Whole:
          layer.TakeStored(outcome.values, outcome.locks);
          break;
        case Reading::Keys:
        case Reading::More:
          layer.TakeStoredKeys(keys, outcome.values, outcome.locks);
          break;
        case Reading::Rest:
          layer.TakeUnread(outcome.values, outcome.locks);
          break;
      }
      side.readable = true;
      side.fault.clear();
      if (outcome.ignored > 0) {
        Report("ignored " + std::to_string(outcome.ignored) + " entries of repository " +
               Printable(repository) + " in the " + StoreKind(side) + " " +
               PrintablePath(side.path) + " that are not valid settings");
      }
      return QOR_S_OK;
    case StoreStatus::Missing:
      // No store: nothing is stored under any key. Keys read before keep
      // what they read, but for a whole read.
      if (reading == Reading::Whole) {
        layer.TakeStored({}, {});
      } else {
        layer.TakeStoredKeys(keys, {}, {});
        layer.TakeUnread({}, {});
      }
      side.readable = true;
      side.fault.clear();
      return QOR_S_OK;
    case StoreStatus::Corrupt:
    case StoreStatus::Failed: {
      side.readable = false;
      side.fault = outcome.status == StoreStatus::Corrupt ? "it is corrupt (" + outcome.cause + ")"
                                                          : outcome.cause;
      // An administrator store a user session cannot read may hold locks:
      // it locks every key until it can be read.
      const std::string then =
          side.isAdmin && !side.writable
              ? "; every setting of repository " + Printable(repository) +
                    " is locked until it can be read, and the file is left as it is"
              : "; the settings are kept in memory only and the file is left as it is";
      Report("cannot read the " + std::string(StoreKind(side)) + " " + PrintablePath(side.path) +
             ": " + side.fault + then);
      return outcome.status == StoreStatus::Corrupt ? QOR_E_IO : outcome.result;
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

namespace {

// The keys a repository reads at its opening: its schema's.
std::vector<std::string> OpeningKeys(const qorhost::settings::SettingsSchema& schema) {
  std::vector<std::string> keys;
  keys.reserve(schema.keys.size());
  for (const qorhost::settings::SchemaKey& key : schema.keys) keys.push_back(key.key);
  return keys;
}

}  // namespace

void QORSysSettingRepository::Private::OpenAdminSides(bool adminSession) {
  // Every session reads the administrator's stores read-only, and never
  // moves one aside, but the one an administrator session writes.
  for (std::size_t i = 0; i < admins.size(); ++i) {
    admins[i]->side.writable = admins[i]->side.mayMove = adminSession && i == ownIndex;
  }
}

void QORSysSettingRepository::Private::LoadAll(bool adminSession) {
  OpenAdminSides(adminSession);
  if (schema == nullptr) {
    ReadLayer(user, userStore, name, Reading::Whole);
    for (const auto& source : admins) ReadLayer(source->layer, source->side, name, Reading::Whole);
    return;
  }
  const std::vector<std::string> keys = OpeningKeys(*schema);
  ReadLayer(user, userStore, name, Reading::Keys, keys);
  for (const auto& source : admins) {
    ReadLayer(source->layer, source->side, name, Reading::Keys, keys);
  }
}

namespace {

// Whether the layer has yet to read key from its store: it has not read
// the store whole nor that key, and the store can be read.
bool HasToRead(const Layer& layer, const StoreSide& side, std::string_view key) {
  return !layer.Complete() && side.readable && !layer.Knows(key);
}

}  // namespace

void QORSysSettingRepository::Private::ReadKeys(const std::vector<std::string>& keys) {
  const auto read = [&](Layer& layer, StoreSide& side) {
    std::vector<std::string> unknown;
    for (const std::string& key : keys) {
      if (HasToRead(layer, side, key)) unknown.push_back(key);
    }
    if (unknown.empty()) return;
    std::sort(unknown.begin(), unknown.end());
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    ReadLayer(layer, side, name, Reading::More, unknown);
  };
  read(user, userStore);
  for (const auto& source : admins) read(source->layer, source->side);
}

void QORSysSettingRepository::Private::ReadKey(std::string_view key) {
  bool any = HasToRead(user, userStore, key);
  for (const auto& source : admins) any = any || HasToRead(source->layer, source->side, key);
  if (any) ReadKeys({std::string(key)});
}

void QORSysSettingRepository::Private::CompleteLayers() {
  const auto complete = [&](Layer& layer, StoreSide& side) {
    if (layer.Complete() || !side.readable) return;
    ReadLayer(layer, side, name, Reading::Rest);
  };
  complete(user, userStore);
  for (const auto& source : admins) complete(source->layer, source->side);
}

QORResult QORSysSettingRepository::Private::ReadAgain(Layer& layer, StoreSide& side) {
  if (layer.Complete() || schema == nullptr) return ReadLayer(layer, side, name, Reading::Whole);
  std::vector<std::string> keys;
  keys.reserve(layer.Entries().size() + schema->keys.size());
  for (const Layer::Node& node : layer.Entries()) keys.push_back(node.first);
  for (const qorhost::settings::SchemaKey& key : schema->keys) {
    if (layer.Find(key.key) == nullptr) keys.push_back(key.key);
  }
  return ReadLayer(layer, side, name, Reading::Keys, keys);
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
  std::vector<std::string> known;
  for (const std::string& key : keep) {
    if (IsValidName(key.c_str(), kMaxKey)) known.push_back(key);
  }
  ReadKeys(known);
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
// connection own, another one through a connection of its own.
SaveOutcome WriteLayer(bool adminLayer, StoreConnection* own, const std::string& target,
                       const std::string& repository, const std::vector<StoreChange>& changes,
                       bool replaceAll, int busyMilliseconds) {
  const StoreModes modes = adminLayer ? kAdminModes : kUserModes;
  if (adminLayer) {
    if (own != nullptr) own->Close();
    return ReplaceStore(target, repository, changes, replaceAll, busyMilliseconds, modes);
  }
  if (own != nullptr) return own->Save(changes, replaceAll, modes);
  return SaveStore(target, repository, changes, replaceAll, false, busyMilliseconds, modes);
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
  CompleteLayers();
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
  const auto save = [&](const std::vector<StoreChange>& changes) {
    return WriteLayer(adminLayer, side.connection.get(), side.path, name, changes, false,
                      busyMilliseconds);
  };
  // Only real changes reach the store: echoes of the inherited value stay
  // pending in memory and unwritten (see UnwrittenEchoes).
  EchoTest echo = UnwrittenEchoes(adminLayer);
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
  if (!side.readable) {
    // Never write into a file that could not be read; try reading it again.
    const QORResult read = ReadAgain(layer, side);
    if (!side.readable) return read;
    if (Written(layer, echo).empty()) {
      layer.MarkSaved(echo);
      return QOR_S_FALSE;
    }
  }

  SaveOutcome outcome = save(ChangesOf(Written(layer, echo), echo));
  if (outcome.status == StoreStatus::Corrupt && !layer.Complete() && side.connection != nullptr) {
    // The new store is to receive every key the damaged file still gives,
    // as it would had the layer been read whole before the damage: what a
    // read of its rows gives (nothing, when they cannot be read in order).
    const LoadOutcome rest = side.connection->Salvage(side.writable);
    if (rest.status == StoreStatus::Ok) layer.TakeUnread(rest.values, rest.locks);
  }
  constexpr int kAttempts = 4;
  for (int attempt = 1; attempt <= kAttempts && outcome.status == StoreStatus::Corrupt; ++attempt) {
    const MoveStatus moved =
        MoveCorrupt(side, outcome.file, outcome.cause,
                    "saved repository " + Printable(name) + " into a new store");
    if (moved == MoveStatus::Failed) return QOR_E_IO;
    // The store there now (a new one, or none) holds nothing of this layer:
    // every working value must be written but the echoes, which stay what
    // they were before the store was lost.
    std::vector<const Layer::Node*> echoes;
    if (echo) {
      echoes = layer.PendingChanges();
      std::erase_if(echoes, [&echo](const Layer::Node* node) { return !echo(*node); });
    }
    layer.ForgetSavedState();
    // What stands at the path now holds nothing this layer has not read.
    if (moved == MoveStatus::Moved) layer.MarkComplete();
    echo = [echoes = std::move(echoes)](const Layer::Node& node) {
      return std::find(echoes.begin(), echoes.end(), &node) != echoes.end();
    };
    outcome = save(ChangesOf(Written(layer, echo), echo));
  }
  if (outcome.status != StoreStatus::Ok) {
    Report("cannot save repository " + Printable(name) + " to the " + StoreKind(side) + " " +
           PrintablePath(side.path) + ": " + outcome.cause + "; the changes stay in memory");
    side.fault = outcome.cause;
    return outcome.status == StoreStatus::Corrupt ? QOR_E_IO : outcome.result;
  }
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
    d->ReadKey(key);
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
    d->ReadKey(key);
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
    d->ReadKey(key);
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
    std::vector<std::string> valid;
    for (int i = 0; i < count; ++i) {
      if (IsValidName(keys[i], kMaxKey)) valid.emplace_back(keys[i]);
    }
    d->ReadKeys(valid);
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
