// SPDX-License-Identifier: Apache-2.0
// The settings page the options dialog works on, as the dialog knows it:
// for each of the page's options, its repository key, the names of its
// check button, lock and option frame, and the rule by which the page shows
// a stored value.
//
// The program learns them from the page's settings schema, which the
// module's build writes (from the Part page's own catalogue) and installs
// with the resources: the program keeps no table of its own, and every page
// of every settings module is read the same way. The page is "Part" unless
// the command line selects another (SelectPage, before anything here is
// used). The schema is read on the first call of any function here (the
// resource path is decided by then) and kept for the process; when it
// cannot be read, those functions throw SessionError naming the file or the
// path searched. Thread rule: any thread, once the schema is read.
#pragma once

#include "qorhost/SettingsPages.h"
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
  const qorhost::settings::SettingsSchema* schema;  // its page's
};

// Makes name the page the program works on (the program checks first that
// qorhost::pages::FindPage finds it). Call before anything else here;
// without a call the page is "Part".
void SelectPage(const std::string& name);
// The page: its module, editor and schema (read on first use).
const qorhost::pages::SettingsPage& CurrentPage();
// The repository all its options live in: the page's name.
const std::string& PageRepository();

// The page's schema (read on first use).
const qorhost::settings::SettingsSchema& PartSchema();
// The page's name inside the page container ("PartSettingsframe").
std::string_view PageName();

// In page order.
const std::vector<PartOption>& PartOptions();

// The options of a page's schema, in page order, for a page other than the
// one selected (the window shows every page); they point into schema,
// which must outlive them.
std::vector<PartOption> OptionsOf(const qorhost::settings::SettingsSchema& schema);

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
