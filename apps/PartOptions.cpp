// SPDX-License-Identifier: Apache-2.0
#include "PartOptions.h"

#include "OptionsSession.h"

#include <memory>

namespace qoroptions {

namespace {

using qorhost::settings::SettingsSchema;

struct Loaded {
  std::shared_ptr<const SettingsSchema> schema;
  std::vector<PartOption> options;
};

Loaded Load() {
  qorhost::settings::SchemaLookup found =
      qorhost::settings::FindSchema(std::string(kPartRepository));
  if (found.schema == nullptr) throw SessionError(found.error);
  Loaded loaded;
  loaded.schema = std::move(found.schema);
  for (const qorhost::settings::SchemaKey& k : loaded.schema->keys) {
    loaded.options.push_back(PartOption{k.key, k.button, k.widgets.lock, k.widgets.optionFrame,
                                        k.loadRule, k.inReset, k.needsHostConstant, &k});
  }
  return loaded;
}

// Read once; a failed read throws and is tried again at the next call.
const Loaded& TheSchema() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

const SettingsSchema& PartSchema() { return *TheSchema().schema; }

std::string_view PageName() { return PartSchema().page; }

const std::vector<PartOption>& PartOptions() { return TheSchema().options; }

const PartOption* FindPartOption(std::string_view name) {
  for (const PartOption& o : PartOptions()) {
    if (o.key == name || o.button == name) return &o;
  }
  return nullptr;
}

bool ShownChecked(const PartOption& option, std::optional<int> value) {
  return PartSchema().ShownOn(*option.schemaKey, value);
}

bool IsWrittenValue(const PartOption& option, int value) {
  return PartSchema().IsWrittenValue(*option.schemaKey, value);
}

std::string WrittenValuesText(const PartOption& option) {
  const qorhost::settings::SchemaKey& k = *option.schemaKey;
  std::string text =
      "on (" + std::to_string(k.onValue) + "), off (" + std::to_string(k.offValue) + ")";
  const int notSet = PartSchema().notSetValue;
  if (notSet != k.onValue && notSet != k.offValue) {
    text += " or " + std::to_string(notSet) + " (not set)";
  }
  return text;
}

std::string ButtonPath(const PartOption& option) {
  return std::string(PageName()) + "/" + std::string(option.optionFrame) + "/" +
         std::string(option.button);
}

std::string LockPath(const PartOption& option) {
  return std::string(PageName()) + "/" + std::string(option.optionFrame) + "/" +
         std::string(option.lock);
}

std::string ValidNames() {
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
