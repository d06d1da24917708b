// SPDX-License-Identifier: Apache-2.0
// The settings pages: the editors settings modules declare, matched with the
// schemas on the resource path that name them.
#include "qorhost/SettingsPages.h"

#include "qorhost/ModuleLoader.h"
#include "qorhost/Resources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace qorhost::pages {
namespace {

constexpr std::string_view kSchemaSuffix = ".schema.json";
constexpr const char* kPageInterface = "QORIUserSettings";

std::shared_ptr<SettingsPage> PageOf(const settings::SchemaLookup& found) {
  auto page = std::make_shared<SettingsPage>();
  page->name = found.schema->repository;
  page->module = found.schema->module;
  page->editor = found.schema->editor;
  page->schemaFile = found.path;
  page->schema = found.schema;
  return page;
}

// Whether the file is a JSON Schema document (the policy document's sits
// among the resources), not a settings schema that could not be read.
bool IsJsonSchemaDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  return doc.is_object() && doc.contains("$schema");
}

std::vector<settings::SchemaLookup> SchemasOnResourcePath(
    std::vector<settings::SchemaLookup>* unreadable) {
  std::set<std::string> names;
  for (const std::string& dir : resources::SearchPath()) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
      const std::string file = entry.path().filename().string();
      if (file.size() <= kSchemaSuffix.size() ||
          file.compare(file.size() - kSchemaSuffix.size(), kSchemaSuffix.size(), kSchemaSuffix) !=
              0) {
        continue;
      }
      names.insert(file.substr(0, file.size() - kSchemaSuffix.size()));
    }
  }
  std::vector<settings::SchemaLookup> schemas;
  for (const std::string& name : names) {
    settings::SchemaLookup found = settings::FindSchema(name);
    if (found.schema != nullptr) {
      schemas.push_back(std::move(found));
    } else if (unreadable != nullptr && !IsJsonSchemaDocument(found.path)) {
      unreadable->push_back(std::move(found));
    }
  }
  return schemas;
}

}  // namespace

std::shared_ptr<const SettingsPage> FindPage(std::string_view name, std::string* error) {
  const settings::SchemaLookup found = settings::FindSchema(name);
  if (found.schema == nullptr) {
    if (error != nullptr) *error = found.error;
    return nullptr;
  }
  if (found.schema->module.empty()) {
    if (error != nullptr) {
      *error = "the settings schema " + found.path +
               " names no module and editor, so no page of the options dialog shows it";
    }
    return nullptr;
  }
  return PageOf(found);
}

std::vector<settings::SchemaLookup> SchemasOnResourcePath() {
  return SchemasOnResourcePath(nullptr);
}

Discovery DiscoverPages() {
  Discovery out;
  std::vector<settings::SchemaLookup> unreadable;
  const std::vector<settings::SchemaLookup> schemas = SchemasOnResourcePath(&unreadable);
  // A schema that cannot be read names no page: the sentence of an editor
  // left without one says why, naming the file.
  std::string unread;
  for (const settings::SchemaLookup& s : unreadable) unread += "; " + s.error;
  std::vector<std::string> modules = InstalledModules();
  // The default page's module first, so its factory is the first the editor
  // managers meet, as when it is the only one.
  for (const settings::SchemaLookup& s : schemas) {
    if (s.schema->repository != kDefaultPage) continue;
    const auto it = std::find(modules.begin(), modules.end(), s.schema->module);
    if (it != modules.end()) std::rotate(modules.begin(), it, it + 1);
  }
  for (const std::string& name : modules) {
    std::string error;
    const LoadedModule* loaded = LoadModule(name, &error);
    if (loaded == nullptr) {
      out.problems.push_back(error);
      continue;
    }
    for (const ModuleRegistration& r : loaded->registrations) {
      if (r.interfaceName != kPageInterface) continue;
      const auto shows = [&](const settings::SchemaLookup& s) {
        return s.schema->module == loaded->name && s.schema->editor == r.component;
      };
      const auto schema = std::find_if(schemas.begin(), schemas.end(), shows);
      if (schema == schemas.end()) {
        out.problems.push_back("the module " + loaded->file + " declares the editor " +
                               r.component + ", but no settings schema on the resource path " +
                               "names it, so its page is left out" + unread);
        continue;
      }
      std::shared_ptr<SettingsPage> page = PageOf(*schema);
      page->moduleFile = loaded->file;
      out.pages.push_back(std::move(page));
    }
  }
  std::stable_sort(out.pages.begin(), out.pages.end(), [](const auto& a, const auto& b) {
    const bool aFirst = a->name == kDefaultPage;
    const bool bFirst = b->name == kDefaultPage;
    if (aFirst != bFirst) return aFirst;
    return a->name < b->name;
  });
  return out;
}

}  // namespace qorhost::pages
