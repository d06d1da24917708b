// SPDX-License-Identifier: Apache-2.0
#include "Policy.h"

#include "AdminCommands.h"
#include "CommandError.h"
#include "Documents.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "Printing.h"
#include "qorhost/Settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace qoroptions {

namespace {

namespace settings = qorhost::settings;
using nlohmann::json;

// What the administrator says of one key: its value (or none) and its lock.
struct Rule {
  std::optional<int> value;
  bool locked = false;
  bool operator==(const Rule&) const = default;
};

using Rules = std::map<std::string, Rule>;  // by key, of "Part"

// A document's fault: one sentence naming the document, nothing changed.
// What a document says wrongly is refused as what a command line says
// wrongly is: a usage error, whatever the fault.
[[noreturn]] void Invalid(const std::string& file, const std::string& what) {
  Usage("the policy " + Quoted(file) + " " + what + "; nothing was changed");
}

std::string Known() {
  std::string known;
  for (const PartOption& o : PartOptions()) {
    if (!known.empty()) known += ", ";
    known += o.key;
  }
  return known;
}

// The rules of the document in text, checked whole against the settings
// schema: every key one of "Part"'s, every value one the page writes. None
// when the document does not name "Part", whose keys it then leaves as they
// are.
std::optional<Rules> ReadPolicy(const std::string& file, const std::string& text) {
  const json document = ParseDocument(file, text, "changed");
  if (!document.is_object()) Invalid(file, "is not a JSON object");
  for (const auto& [member, ignored] : document.items()) {
    if (member != "version" && member != "repositories") {
      Invalid(file, "has the member " + ShownArgument(member) +
                        R"(, which a policy does not have (only "version" and "repositories"))");
    }
  }
  if (!document.contains("version")) Invalid(file, "has no \"version\"");
  const json& version = document["version"];
  if (!version.is_number_integer()) Invalid(file, "has a \"version\" that is not a number");
  if (version.get<std::int64_t>() > kPolicyVersion) {
    Invalid(file, "is of version " + version.dump() + ", newer than this program reads (" +
                      std::to_string(kPolicyVersion) + ")");
  }
  if (version.get<std::int64_t>() != kPolicyVersion) {
    Invalid(file, "is of version " + version.dump() + "; the only version is " +
                      std::to_string(kPolicyVersion));
  }
  if (!document.contains("repositories") || !document["repositories"].is_object()) {
    Invalid(file, "has no \"repositories\" object");
  }
  const std::string& part = PageRepository();
  std::optional<Rules> rules;
  for (const auto& [repository, keys] : document["repositories"].items()) {
    if (repository != part) {
      Invalid(file, "names the repository " + ShownArgument(repository) +
                        ", which has no settings schema here; the only one is \"" + part + "\"");
    }
    if (!keys.is_object()) Invalid(file, "gives \"" + part + "\" as something else than an object");
    rules.emplace();
    for (const auto& [key, entry] : keys.items()) {
      const PartOption* option = FindPartOption(key);
      if (option == nullptr || option->key != key) {
        Invalid(file, "names the unknown key " + ShownArgument(key) + "; the keys of \"" + part +
                          "\" are " + Known());
      }
      if (!entry.is_object()) {
        Invalid(file, "gives " + key + " as " + entry.dump() +
                          R"(, not as an object with "value" and "locked")");
      }
      Rule rule;
      for (const auto& [member, item] : entry.items()) {
        if (member == "value") {
          const bool fits = item.is_number_integer() &&
                            (item.is_number_unsigned()
                                 ? item.get<std::uint64_t>() <=
                                       static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                                 : item.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                       item.get<std::int64_t>() <= std::numeric_limits<int>::max());
          const std::string says = "gives " + key + " the value " + item.dump() +
                                   "; its values are " + WrittenValuesText(*option);
          if (!fits || !IsWrittenValue(*option, static_cast<int>(item.get<std::int64_t>()))) {
            Invalid(file, says);
          }
          rule.value = static_cast<int>(item.get<std::int64_t>());
        } else if (member == "locked") {
          if (!item.is_boolean()) {
            Invalid(file, "gives " + key + " \"locked\": " + item.dump() + ", not true or false");
          }
          rule.locked = item.get<bool>();
        } else {
          Invalid(file, "gives " + key + " the member " + ShownArgument(member) +
                            R"(; an entry has "value" and "locked" only)");
        }
      }
      if (!rule.value.has_value() && !rule.locked) {
        Invalid(file, "gives " + key + " neither a value nor a lock (leave the key out instead)");
      }
      (*rules)[key] = rule;
    }
  }
  return rules;
}

// What the administrator store holds of "Part".
Rules StoredRules(const PartStore& store) {
  Rules rules;
  for (const settings::KeyState& state : store.AdminKeys()) {
    rules[state.key] = Rule{state.adminValue, state.locked};
  }
  return rules;
}

json RuleJson(const std::optional<Rule>& rule) {
  json j = json::object();
  j["value"] = rule.has_value() && rule->value.has_value() ? json(*rule->value) : json(nullptr);
  j["locked"] = rule.has_value() && rule->locked;
  return j;
}

std::string RuleText(const std::optional<Rule>& rule) {
  if (!rule.has_value()) return "nothing";
  std::string text = rule->value.has_value() ? "value " + std::to_string(*rule->value) : "no value";
  return text + (rule->locked ? ", locked" : ", open");
}

// What a policy (one document, or the documents of a folder) says: the
// rules of "Part", none when it does not name it.
struct Policy {
  std::optional<Rules> part;
  std::vector<std::string> fragments;  // a folder's documents, in the order read
};

// The policy of file ("-": standard input), or of the *.json documents of
// a folder, merged: for each key, the last document that names it decides
// its value and lock. Every document is checked whole before anything is
// merged; one refused refuses the folder.
Policy ReadPolicySource(const std::string& file) {
  Policy policy;
  const std::optional<std::vector<FolderDocument>> folder = ReadDocumentFolder(file);
  if (!folder.has_value()) {
    policy.part = ReadPolicy(file, ReadDocument(file));
    return policy;
  }
  for (const FolderDocument& document : *folder) {
    policy.fragments.push_back(document.file);
    std::optional<Rules> rules = ReadPolicy(document.file, document.text);
    if (!rules.has_value()) continue;
    if (!policy.part.has_value()) policy.part.emplace();
    for (auto& [key, rule] : *rules) (*policy.part)[key] = rule;
  }
  return policy;
}

struct Change {
  std::string key;
  std::optional<Rule> before;  // none: the store has nothing of the key
  std::optional<Rule> after;   // none: the store is to have nothing of it
};

std::vector<Change> Differences(const Rules& stored, const Rules& wanted) {
  std::vector<Change> changes;
  for (const auto& [key, rule] : stored) {
    const auto found = wanted.find(key);
    if (found == wanted.end()) {
      changes.push_back({key, rule, std::nullopt});
    } else if (!(found->second == rule)) {
      changes.push_back({key, rule, found->second});
    }
  }
  for (const auto& [key, rule] : wanted) {
    if (stored.find(key) == stored.end()) changes.push_back({key, std::nullopt, rule});
  }
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.key < b.key; });
  return changes;
}

// Standard output, the text as it is (it ends with its own line break).
void PrintAsIs(const std::string& text) {
  std::cout << text;
  CheckStandardOutput();
}

}  // namespace

int RunPolicyExport(const std::string& file) {
  CheckOneAdministratorStore("export");
  PartStore store;
  // In the order a reader expects: the version first, a value before its lock.
  nlohmann::ordered_json keys = nlohmann::ordered_json::object();
  for (const auto& [key, rule] : StoredRules(store)) {
    const PartOption* option = FindPartOption(key);
    // A key no option has (written by something else than this program)
    // cannot be applied back; it is said and left out.
    if (option == nullptr || option->key != key) {
      std::cerr << "qor-options: the administrator store holds " << ShownArgument(key)
                << ", which is no key of \"" << PageRepository() << "\"; it is left out\n";
      continue;
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    if (rule.value.has_value()) entry["value"] = *rule.value;
    entry["locked"] = rule.locked;
    keys[key] = entry;
  }
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["version"] = kPolicyVersion;
  document["repositories"] = {{PageRepository(), keys}};
  const std::string text = document.dump(2) + "\n";
  if (file.empty() || file == "-") {
    PrintAsIs(text);
  } else {
    WriteDocument(file, text);
  }
  return kExitOk;
}

int RunPolicyApply(const std::string& file, bool dryRun, bool asJson) {
  CheckOneAdministratorStore("apply");
  const Policy wanted = ReadPolicySource(file);
  if (!dryRun) PartStore::CheckAdminWritable();
  PartStore store;
  std::vector<Change> changes;
  if (wanted.part.has_value() && dryRun) {
    changes = Differences(StoredRules(store), *wanted.part);
  } else if (wanted.part.has_value()) {
    // The changes are computed from what the store holds under its write
    // lock, and the store is left holding exactly the policy: another
    // apply at the same time comes wholly before or wholly after this one,
    // and what this one reports is what it changed.
    store.EditAdminStore([&](settings::AdminRows& rows) {
      Rules stored;
      for (const auto& [key, row] : rows) stored[key] = Rule{row.value, row.locked};
      changes = Differences(stored, *wanted.part);
      rows.clear();
      for (const auto& [key, rule] : *wanted.part) rows[key] = {rule.value, rule.locked};
    });
  }
  const std::string path = store.AdminStorePath();
  if (asJson) {
    json list = json::array();
    for (const Change& c : changes) {
      list.push_back({{"repository", PageRepository()},
                      {"key", c.key},
                      {"before", RuleJson(c.before)},
                      {"after", RuleJson(c.after)}});
    }
    json out = {
        {"store", path}, {"dryRun", dryRun}, {"changed", changes.size()}, {"changes", list}};
    if (!wanted.fragments.empty()) out["fragments"] = wanted.fragments;
    PrintAsIs(out.dump(2) + "\n");
    return kExitOk;
  }
  std::ostringstream out;
  if (!wanted.fragments.empty()) {
    out << "policy of " << wanted.fragments.size()
        << (wanted.fragments.size() == 1 ? " fragment" : " fragments") << " in " << Quoted(file)
        << ':';
    for (const std::string& f : wanted.fragments) out << ' ' << f.substr(f.rfind('/') + 1);
    out << '\n';
  }
  for (const Change& c : changes) {
    out << c.key << ": " << RuleText(c.before) << " -> " << RuleText(c.after) << '\n';
  }
  const std::string count =
      std::to_string(changes.size()) + (changes.size() == 1 ? " key" : " keys");
  if (dryRun) {
    out << "would change " << count << " of " << Quoted(path) << " (dry run: nothing written)\n";
  } else if (changes.empty()) {
    out << "unchanged: " << Quoted(path) << " already holds the policy (0 keys changed)\n";
  } else {
    out << "changed " << count << " of " << Quoted(path) << '\n';
  }
  PrintAsIs(out.str());
  return kExitOk;
}

}  // namespace qoroptions
