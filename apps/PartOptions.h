// SPDX-License-Identifier: Apache-2.0
// The Part settings page as the options dialog knows it: for each of the
// page's options, its repository key, the names of its check button, lock
// and option frame, and the rule by which the page shows a stored value.
//
// The program is the host's own options dialog, so it may know the names the
// Part page gives its widgets; it needs them to turn a NAME on the command
// line into a click on the right button and to say why an option is locked.
// It learns them from the repository's settings schema, which the module's
// build writes from the page's own catalogue and installs with the
// resources: the program keeps no table of its own. The schema is read on
// the first call of any function here (the resource path is decided by
// then) and kept for the process; when it cannot be read, those functions
// throw SessionError naming the file or the path searched. Thread rule: any
// thread, once the schema is read.
#pragma once

#include "qorhost/SettingsSchema.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qoroptions {

using qorhost::settings::LoadRule;

struct PartOption {
  std::string_view key;          // "PRT_Settings_Thread"
  std::string_view button;       // "DisplayThread"
  std::string_view lock;         // "LockThread"
  std::string_view optionFrame;  // "ThreadFrame": holds the lock and the button
  LoadRule rule;
  bool inResetList;        // the editor's reset restores it
  bool nonManifoldOption;  // present only when the host constant says so
  const qorhost::settings::SchemaKey* schemaKey;
};

// The repository all options live in.
inline constexpr std::string_view kPartRepository = "Part";

// The schema of "Part" (read on first use).
const qorhost::settings::SettingsSchema& PartSchema();
// The page's name inside the page container ("PartSettingsframe").
std::string_view PageName();

// In page order.
const std::vector<PartOption>& PartOptions();

// The option whose key or check button's name is name, or null.
const PartOption* FindPartOption(std::string_view name);

// Whether the page shows value checked; no value (nothing stored) shows as
// the page's not-set value would.
bool ShownChecked(const PartOption& option, std::optional<int> value);

// Whether value is one the page ever writes for option (on, off, not set).
// The repository takes any 32-bit integer; the program's commands take these
// alone.
bool IsWrittenValue(const PartOption& option, int value);
// Those values as a sentence names them: "on (1), off (0) or -2 (not set)".
std::string WrittenValuesText(const PartOption& option);

// "PartSettingsframe/ThreadFrame/DisplayThread": the button's path from the
// page container.
std::string ButtonPath(const PartOption& option);
std::string LockPath(const PartOption& option);

// The valid NAMEs, keys and buttons, for error messages: "DisplayThread
// (PRT_Settings_Thread), ...". Never throws: without a schema it says so.
std::string ValidNames();

}  // namespace qoroptions
