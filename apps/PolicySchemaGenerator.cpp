// SPDX-License-Identifier: Apache-2.0
// Writes the JSON Schema (draft 2020-12) of the policy document
// (docs/policy-format.md) at build time, from the settings schemas of the
// repositories the build knows: the repositories a policy may name, their
// keys, and for each key the values its page writes. Editors and CI
// pipelines check a policy against it before `apply` ever sees it; `apply`
// itself checks the same rules again.
//
//   qor-policy-schema-generator OUTPUT SETTINGS_SCHEMA...
//
// Exit status 0 when OUTPUT was written, 1 otherwise.
#include "Policy.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

json ReadSettingsSchema(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) throw std::runtime_error("cannot read " + file);
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  static_cast<void>(std::fclose(in));
  if (failed) throw std::runtime_error("cannot read " + file);
  json schema = json::parse(text);
  if (!schema.is_object() || !schema.contains("repository") || !schema.contains("keys") ||
      !schema.contains("notSetValue")) {
    throw std::runtime_error(file + " is not a settings schema");
  }
  return schema;
}

// The values the page writes for a key, as the settings schema says: on,
// off, and the not-set value of a button in neither state.
ordered_json WrittenValues(const json& key, int notSet) {
  const int on = key.at("values").at("on").get<int>();
  const int off = key.at("values").at("off").get<int>();
  ordered_json values = {on, off};
  std::string said = std::to_string(on) + " on, " + std::to_string(off) + " off";
  if (notSet != on && notSet != off) {
    values.push_back(notSet);
    said += ", " + std::to_string(notSet) + " not set";
  }
  ordered_json value;
  value["description"] = "The administrator's value of the key: " + said + ".";
  value["enum"] = values;
  return value;
}

// An entry says something: a value, or a lock (a lock without a value
// locks the key at nothing).
ordered_json Entry(const json& key, int notSet) {
  ordered_json entry;
  entry["description"] = "The administrator's value and lock of " +
                         key.at("key").get<std::string>() + " (check button " +
                         key.at("button").get<std::string>() + ").";
  entry["type"] = "object";
  entry["properties"]["value"] = WrittenValues(key, notSet);
  entry["properties"]["locked"] = {
      {"description", "true: users cannot change the key; false or absent: they may."},
      {"type", "boolean"}};
  entry["additionalProperties"] = false;
  entry["anyOf"] = ordered_json::array(
      {{{"required", {"value"}}},
       {{"required", {"locked"}}, {"properties", {{"locked", {{"const", true}}}}}}});
  return entry;
}

ordered_json Repository(const json& schema) {
  const int notSet = schema.at("notSetValue").get<int>();
  ordered_json keys = ordered_json::object();
  for (const json& key : schema.at("keys")) {
    keys[key.at("key").get<std::string>()] = Entry(key, notSet);
  }
  ordered_json repository;
  repository["description"] = "The keys of repository " +
                              schema.at("repository").get<std::string>() + " the policy governs.";
  repository["type"] = "object";
  repository["properties"] = keys;
  repository["additionalProperties"] = false;
  return repository;
}

ordered_json PolicySchema(const std::vector<json>& settingsSchemas) {
  ordered_json repositories = ordered_json::object();
  for (const json& schema : settingsSchemas) {
    repositories[schema.at("repository").get<std::string>()] = Repository(schema);
  }
  ordered_json doc;
  doc["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  doc["title"] = "qor-options policy document";
  doc["description"] =
      "The values and locks of an administrator store, as qor-options --admin export writes "
      "them and qor-options --admin apply makes a store hold them.";
  doc["type"] = "object";
  doc["properties"]["version"] = {{"description", "The format version."},
                                  {"const", qoroptions::kPolicyVersion}};
  doc["properties"]["repositories"] = {
      {"description", "For each settings repository the policy governs, its keys."},
      {"type", "object"},
      {"properties", repositories},
      {"additionalProperties", false}};
  doc["required"] = {"version", "repositories"};
  doc["additionalProperties"] = false;
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    static_cast<void>(
        std::fputs("usage: qor-policy-schema-generator OUTPUT SETTINGS_SCHEMA...\n", stderr));
    return 1;
  }
  try {
    std::vector<json> schemas;
    for (int i = 2; i < argc; ++i) schemas.push_back(ReadSettingsSchema(argv[i]));
    const std::string text = PolicySchema(schemas).dump(2) + "\n";
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      static_cast<void>(
          std::fprintf(stderr, "qor-policy-schema-generator: cannot write %s\n", argv[1]));
      return 1;
    }
  } catch (const std::exception& e) {
    static_cast<void>(std::fprintf(stderr, "qor-policy-schema-generator: %s\n", e.what()));
    return 1;
  }
  return 0;
}
