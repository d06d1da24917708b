// SPDX-License-Identifier: Apache-2.0
#include "AdminCommands.h"

#include "CommandError.h"
#include "Operands.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "Printing.h"
#include "qorhost/Settings.h"

#include <optional>

namespace qoroptions {

namespace settings = qorhost::settings;

int RunAdminSet(const std::vector<std::string>& assignments, bool cancel, LockChange lock,
                bool quiet) {
  struct Change {
    const PartOption* option;
    std::optional<int> value;
  };
  std::vector<Change> changes;
  for (const std::string& text : assignments) {
    const Assignment a = SplitAssignment(text, lock == LockChange::Keep);
    std::optional<int> value;
    if (a.value.has_value()) {
      if (const auto onOff = ParseOnOff(*a.value); onOff.has_value()) {
        value = *onOff ? 1 : 0;
      } else {
        value = ParseInt32(*a.value);
      }
      if (!value.has_value()) {
        Usage("malformed value " + ShownArgument(*a.value) + " for " + std::string(a.option->key) +
              ": write on, off or one of " + WrittenValuesText(*a.option));
      }
      CheckWrittenValue(*a.option, *value);
    }
    changes.push_back({a.option, value});
  }
  CheckOneAdministratorStore("set");
  PartStore::CheckAdminWritable();
  PartStore store;
  // In the working values first: a key a store above locks is refused here
  // as on the page, whether or not the change would alter it.
  for (const Change& c : changes) {
    if (c.value.has_value()) store.WriteAdminValue(*c.option, *c.value);
    if (lock != LockChange::Keep) store.SetAdminLock(*c.option, lock == LockChange::Lock);
  }
  store.Rollback();
  if (!cancel) {
    // Saved from what the store holds under its write lock: the value of a
    // key whose lock the command keeps leaves the lock as the store has it
    // then, whatever another administrator changed since this one read.
    store.EditAdminStore([&](settings::AdminRows& rows) {
      for (const Change& c : changes) {
        settings::AdminRow& row = rows[std::string(c.option->key)];
        if (c.value.has_value()) row.value = c.value;
        if (lock != LockChange::Keep) row.locked = lock == LockChange::Lock;
      }
    });
  }
  if (!quiet) PrintList(false);
  if (cancel) SayCancelled();
  return kExitOk;
}

int RunAdminReset(const std::vector<const PartOption*>& options, bool cancel) {
  CheckOneAdministratorStore("reset");
  if (!cancel) PartStore::CheckAdminWritable();
  PartStore store;
  store.Checkpoint();
  for (const PartOption* option : options) {
    store.SetAdministrator(std::string(option->key), std::nullopt, false);
  }
  store.Rollback();
  if (!cancel) {
    store.EditAdminStore([&](settings::AdminRows& rows) {
      for (const PartOption* option : options) rows.erase(std::string(option->key));
    });
  }
  PrintList(false);
  if (cancel) SayCancelled();
  return kExitOk;
}

void CheckOneAdministratorStore(const std::string& command) {
  if (std::string reason;
      settings::AdminSessionStore(settings::CurrentStorePaths(), &reason).empty()) {
    Usage("--admin " + command + ": " + reason);
  }
}

}  // namespace qoroptions
