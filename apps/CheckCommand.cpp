// SPDX-License-Identifier: Apache-2.0
// check: the full check of every store the session reads, on demand.
#include "CommandError.h"
#include "Printing.h"
#include "UserCommands.h"
#include "qorhost/Settings.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace qoroptions {
namespace {

namespace settings = qorhost::settings;

// Lists the stores of the session first, runs the check on each one, and prints only when all
// results are in. Standard output gets the verdicts, as JSON or one line per store; standard error
// then gets the cause of each bad verdict, in both forms. IsFine decides the exit code as well as
// which stores get an error sentence, so the two agree.
struct CheckedStore {
  const char* role;  // "user" or "administrator"
  std::string path;
  settings::StoreCheck result;
};

// These words are the JSON document's verdict values. A value outside the enumeration falls
// through to "unchecked", which matches IsFine refusing it.
const char* VerdictName(settings::StoreVerdict verdict) {
  switch (verdict) {
    case settings::StoreVerdict::Sound:
      return "sound";
    case settings::StoreVerdict::Missing:
      return "missing";
    case settings::StoreVerdict::Damaged:
      return "damaged";
    case settings::StoreVerdict::Unchecked:
      return "unchecked";
  }
  return "unchecked";
}

// A missing store counts as fine because it is read as empty, so a user who has saved nothing yet
// still gets exit code 0.
bool IsFine(settings::StoreVerdict verdict) {
  return verdict == settings::StoreVerdict::Sound || verdict == settings::StoreVerdict::Missing;
}

}  // namespace

int RunCheck(bool json) {
  // The stores as this session reads them: the user's, then the
  // administrator stores, system store first. Nothing is opened for
  // writing, and nothing is moved or rolled back.
  const settings::StorePaths paths = settings::CurrentStorePaths();
  std::vector<CheckedStore> stores;
  if (!paths.user.empty()) stores.push_back({"user", paths.user, {}});
  for (const std::string& path : settings::AdminStoreCascade(paths)) {
    stores.push_back({"administrator", path, {}});
  }
  bool allFine = true;
  for (CheckedStore& store : stores) {
    store.result = settings::CheckStore(store.path);
    // CheckStore runs in its own statement before the &&, so one bad store does not stop the check
    // of those after it.
    allFine = allFine && IsFine(store.result.verdict);
  }
  if (json) {
    nlohmann::json out = nlohmann::json::array();
    for (const CheckedStore& store : stores) {
      out.push_back({{"store", store.path},
                     {"role", store.role},
                     {"verdict", VerdictName(store.result.verdict)},
                     {"cause", store.result.cause}});
    }
    std::cout << nlohmann::json{{"stores", out}, {"sound", allFine}}.dump(2) << '\n';
  } else {
    for (const CheckedStore& store : stores) {
      std::string line = std::string(store.role) + " store " + Quoted(store.path) + ": ";
      switch (store.result.verdict) {
        case settings::StoreVerdict::Sound:
          line += "sound";
          break;
        case settings::StoreVerdict::Missing:
          line += "missing (read as empty)";
          break;
        case settings::StoreVerdict::Damaged:
          line += "damaged";
          break;
        case settings::StoreVerdict::Unchecked:
          line += "could not be checked";
          break;
      }
      std::cout << line << '\n';
    }
  }
  // A failed write throws here, so the report must be complete on standard output before any cause
  // goes to standard error.
  CheckStandardOutput();
  for (const CheckedStore& store : stores) {
    if (IsFine(store.result.verdict)) continue;
    std::cerr << "qor-options: the " << store.role << " store " << Quoted(store.path)
              << (store.result.verdict == settings::StoreVerdict::Damaged ? " is damaged: "
                                                                          : " cannot be checked: ")
              << EscapedText(store.result.cause, std::string::npos) << '\n';
  }
  return allFine ? kExitOk : kExitRuntime;
}

}  // namespace qoroptions
