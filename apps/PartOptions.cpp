// SPDX-License-Identifier: Apache-2.0
#include "PartOptions.h"

#include "OptionsSession.h"

#include <memory>

namespace qoroptions {

namespace {

using qorhost::settings::SettingsSchema;

// The page and its options are kept together because each option points into the schema that the
// page leads to; holding the page by shared_ptr keeps those pointers valid as long as the options.
struct Loaded {
  std::shared_ptr<const qorhost::pages::SettingsPage> page;
  std::vector<PartOption> options;
};

std::string& SelectedName() {
  static std::string name(qorhost::pages::kDefaultPage);
  return name;
}

Loaded Load() {
  std::string error;
  Loaded loaded;
  loaded.page = qorhost::pages::FindPage(SelectedName(), &error);
  if (loaded.page == nullptr) throw SessionError(error);
  loaded.options = OptionsOf(*loaded.page->schema);
  return loaded;
}

// Read once; a failed read throws and is tried again at the next call.
const Loaded& TheSchema() {
  // A static local is initialised once even when several threads arrive together, and later calls
  // return the same page whatever name is selected by then.
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

std::vector<PartOption> OptionsOf(const SettingsSchema& schema) {
  std::vector<PartOption> options;
  // The loop takes each key by reference because its address is stored in the option; a copy would
  // leave schemaKey dangling.
  for (const qorhost::settings::SchemaKey& k : schema.keys) {
    options.push_back(PartOption{k.key, k.button, k.widgets.lock, k.widgets.optionFrame, k.loadRule,
                                 k.inReset, k.needsHostConstant, &k, &schema});
  }
  return options;
}

// Only the name changes. After the first load CurrentPage and PartOptions stay with the page
// already read while PageRepository returns the new name, which is why this must come first.
void SelectPage(const std::string& name) { SelectedName() = name; }

const qorhost::pages::SettingsPage& CurrentPage() { return *TheSchema().page; }

// Returns the selected name without loading the schema, so unlike its neighbours it does not fail
// on an unreadable one.
const std::string& PageRepository() { return SelectedName(); }

const SettingsSchema& PartSchema() { return *CurrentPage().schema; }

std::string_view PageName() { return PartSchema().page; }

const std::vector<PartOption>& PartOptions() { return TheSchema().options; }

// Keys and button names are searched together and the first match wins, so a caller that accepts
// keys alone must also compare the result's key. The pointer stays valid for the process.
const PartOption* FindPartOption(std::string_view name) {
  for (const PartOption& o : PartOptions()) {
    if (o.key == name || o.button == name) return &o;
  }
  return nullptr;
}

bool ShownChecked(const PartOption& option, std::optional<int> value) {
  return option.schema->ShownOn(*option.schemaKey, value);
}

bool IsWrittenValue(const PartOption& option, int value) {
  return option.schema->IsWrittenValue(*option.schemaKey, value);
}

std::string WrittenValuesText(const PartOption& option) {
  const qorhost::settings::SchemaKey& k = *option.schemaKey;
  std::string text =
      "on (" + std::to_string(k.onValue) + "), off (" + std::to_string(k.offValue) + ")";
  const int notSet = option.schema->notSetValue;
  // A not-set value equal to the on or off value is not listed twice: with on 1, off 0 and not set
  // 0 the text stays "on (1), off (0)".
  if (notSet != k.onValue && notSet != k.offValue) {
    text += " or " + std::to_string(notSet) + " (not set)";
  }
  return text;
}

std::string ButtonPath(const PartOption& option) {
  return option.schema->page + "/" + std::string(option.optionFrame) + "/" +
         std::string(option.button);
}

std::string LockPath(const PartOption& option) {
  return option.schema->page + "/" + std::string(option.optionFrame) + "/" +
         std::string(option.lock);
}

std::string ValidNames() {
  // This text goes into other error messages, so a schema that fails to load becomes part of the
  // sentence instead of replacing the error being reported.
  try {
    std::string out;
    for (const PartOption& o : PartOptions()) {
      if (!out.empty()) out += ", ";
      out += std::string(o.button) + " (" + std::string(o.key) + ")";
    }
    return out;
  } catch (const std::exception& e) {
    return std::string("none known (") + e.what() + ")";
  }
}

}  // namespace qoroptions
