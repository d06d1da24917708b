// SPDX-License-Identifier: Apache-2.0
// The settings pages of the options dialog: one for each editor a settings
// module declares to the component model, with the settings schema that
// names that module and editor on the resource path.
//
// A settings module enters (editor class, QORIUserSettings) into the
// interface dictionary when it loads, and extends the editor managers with
// a factory reached through QORIPrtPropertyEditorFactory, as the Part
// module does. The page's repository, its keys and its widgets' names are
// in the repository's schema, <repository>.schema.json, whose "module" and
// "editor" members name the module and the editor that show it. A page is
// known by its repository's name ("Part", "Sketch"): that is the name
// `qor-options --page` takes.
//
// Thread rule: one thread (the dialog's).
#pragma once

#include "qorhost/ServicesExport.h"
#include "qorhost/SettingsSchema.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorhost::pages {

// The page every options dialog opens on.
inline constexpr std::string_view kDefaultPage = "Part";

struct SettingsPage {
  std::string name;        // the repository's name
  std::string module;      // the module that shows it, as the loader names it
  std::string moduleFile;  // "" until the module is loaded
  std::string editor;      // the editor class the module's factory makes
  std::string schemaFile;
  std::shared_ptr<const settings::SettingsSchema> schema;
};

// The page named name, from its schema alone (nothing is loaded). Returns
// null with *error set to one sentence when no schema of that name is on the
// resource path, it cannot be read, or it names no module and editor.
QOR_HOST_SERVICES_API std::shared_ptr<const SettingsPage> FindPage(std::string_view name,
                                                                   std::string* error);

struct Discovery {
  // The default page first, then by name.
  std::vector<std::shared_ptr<const SettingsPage>> pages;
  // One sentence for each module that failed to load, and each editor a
  // module declares that no schema shows (naming the settings schemas that
  // could not be read), in the order met.
  std::vector<std::string> problems;
};

// Loads every module installed in the module search path (default page's
// module first) and gathers the pages of those that loaded. A module that
// fails to load is a problem; the others' pages are still found.
QOR_HOST_SERVICES_API Discovery DiscoverPages();

// The settings schemas on the resource path (the first file of each name),
// parsed; those that cannot be read are left out. For discovery and tests.
QOR_HOST_SERVICES_API std::vector<settings::SchemaLookup> SchemasOnResourcePath();

}  // namespace qorhost::pages
