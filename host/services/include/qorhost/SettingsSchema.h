// SPDX-License-Identifier: Apache-2.0
// Settings schemas: what the keys of one repository mean, written by the
// module that owns the repository and read by the host (the options program,
// the settings repository's save).
//
// A schema is a file <repository>.schema.json on the resource path (the
// directories of qorhost::resources::SearchPath(), searched in order; the
// first file found is the schema). Format 1, UTF-8 JSON, at most 1 MiB:
//
//   {
//     "format": 1,
//     "repository": "Part",          the repository's name
//     "module": "QORPartDesignSettings",   the module that shows its page,
//     "editor": "QORPrtPropertyEditor",    and the editor it makes for it
//                                    (both or neither: without them no
//                                    page of the options dialog shows it)
//     "page": "PartSettingsframe",   the settings page's name in its container
//     "resourceFile": "QORPrtPropertyFrame",   the page's texts
//     "hostConstant": "prt_non_manifold_warning",   or null: none
//     "notSetValue": -2,             what a key reads as with nothing stored
//     "keys": [                      in page order
//       {
//         "key": "PRT_Settings_Thread",
//         "button": "DisplayThread",           its check button's name
//         "kind": "on-off",
//         "values": {"on": 1, "off": 0},
//         "loadRule": "equals-one",            or "non-zero"
//         "shownWhenNotSet": "off",            or "on"
//         "reset": true,                       the page's reset drops it
//         "needsHostConstant": false,          present only while the host
//                                              constant is non-zero
//         "widgets": {"titleFrame": "ThreadFrameTitle",   null: shares the
//                     "headingLabel": "labelThreadFrame", group above
//                     "separator": "separatorThreadFrame1",
//                     "optionFrame": "ThreadFrame", "lock": "LockThread"}
//       }, ...
//     ]
//   }
//
// Every member is required; members not named here are refused, and so is a
// schema that contradicts itself (a shown-when-not-set state that its load
// rule does not give, a key or button named twice, on equal to off). The
// only kind is "on-off": the page writes the on value, the off value, and
// notSetValue for a button in neither state.
//
// Thread rule: every function may be called from any thread.
#pragma once

#include "qorhost/ServicesExport.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorhost::settings {

inline constexpr int kSchemaFormat = 1;

// How the page shows a stored value: equals-one shows on only the on value;
// non-zero shows off only 0.
enum class LoadRule { EqualsOne, NonZero };

struct SchemaWidgets {
  std::string titleFrame;  // "" when the option shares the group above
  std::string headingLabel;
  std::string separator;
  std::string optionFrame;
  std::string lock;
};

struct SchemaKey {
  std::string key;
  std::string button;
  int onValue = 1;
  int offValue = 0;
  LoadRule loadRule = LoadRule::EqualsOne;
  bool shownWhenNotSet = false;  // on (true) or off with nothing stored
  bool inReset = false;
  bool needsHostConstant = false;
  SchemaWidgets widgets;
};

struct SettingsSchema {
  std::string repository;
  std::string module;  // "" when the schema names no module and editor
  std::string editor;
  std::string page;
  std::string resourceFile;
  std::string hostConstant;  // "" when none
  int notSetValue = -2;
  std::vector<SchemaKey> keys;  // in page order

  // The key whose key or button is name, or null.
  QOR_HOST_SERVICES_API const SchemaKey* Find(std::string_view name) const;
  // Whether the page shows value (nothing stored: notSetValue) as on.
  QOR_HOST_SERVICES_API bool ShownOn(const SchemaKey& key, std::optional<int> value) const;
  // The value the page would write for what it shows with nothing stored.
  QOR_HOST_SERVICES_API int ShownWhenNotSetValue(const SchemaKey& key) const;
  // The values the page ever writes for key: off, on, notSetValue.
  QOR_HOST_SERVICES_API std::vector<int> WrittenValues(const SchemaKey& key) const;
  QOR_HOST_SERVICES_API bool IsWrittenValue(const SchemaKey& key, int value) const;
};

// Parses a schema document, naming it file in errors. Returns true and
// fills *schema, or returns false with *error set to one sentence.
QOR_HOST_SERVICES_API bool ParseSchema(std::string_view content, std::string_view file,
                                       SettingsSchema* schema, std::string* error);

struct SchemaLookup {
  std::shared_ptr<const SettingsSchema> schema;  // null: none, or a bad file
  std::string path;                              // the file found, "" when none was
  std::string error;  // why there is no schema (a missing file says so too)
};

// The schema of repository, found on the resource path (parsed once per
// file and kept). A file whose repository member names another repository
// is refused.
QOR_HOST_SERVICES_API SchemaLookup FindSchema(std::string_view repository);

// Forgets the parsed schemas (a test that rewrites a file).
QOR_HOST_SERVICES_API void ClearSchemaCache();

}  // namespace qorhost::settings
