// SPDX-License-Identifier: Apache-2.0
// pages: the settings pages of the installed modules.
#include "CommandError.h"
#include "Printing.h"
#include "UserCommands.h"
#include "qorhost/SettingsPages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace qoroptions {
namespace {

// The host's folders are found relative to its library ("bin/../lib"):
// shown without the detour.
std::string Plain(const std::string& path) {
  return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

int RunPages(bool json) {
  const qorhost::pages::Discovery found = qorhost::pages::DiscoverPages();
  // A module that does not load is named; the others' pages are listed all
  // the same.
  for (const std::string& problem : found.problems) {
    std::cerr << "qor-options: " << EscapedText(problem, std::string::npos) << '\n';
  }
  if (json) {
    nlohmann::json pages = nlohmann::json::array();
    for (const auto& p : found.pages) {
      pages.push_back({{"page", p->name},
                       {"repository", p->schema->repository},
                       {"module", p->module},
                       {"moduleFile", Plain(p->moduleFile)},
                       {"editor", p->editor},
                       {"schema", Plain(p->schemaFile)}});
    }
    std::cout << nlohmann::json{{"pages", pages}, {"problems", found.problems}}.dump(2) << '\n';
    CheckStandardOutput();
    return kExitOk;
  }
  std::vector<std::vector<std::string>> rows{{"PAGE", "REPOSITORY", "MODULE", "SCHEMA"}};
  for (const auto& p : found.pages) {
    rows.push_back({p->name, p->schema->repository, p->module, Plain(p->schemaFile)});
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += EscapedText(row[i], std::string::npos);
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    std::cout << line << '\n';
  }
  CheckStandardOutput();
  return kExitOk;
}

}  // namespace qoroptions
