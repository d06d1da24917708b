// SPDX-License-Identifier: Apache-2.0
// The host's side of the resource path (qorhost/ResourcePath.h): what the
// caches of files found on it need to know.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorhost::resources::detail {

// The search path, and a number that changes each time the path is set or
// reset: a cache of files read from the path forgets them when the number
// it read them under is no longer the current one.
struct PathAndGeneration {
  std::vector<std::string> dirs;
  std::uint64_t generation = 0;
};
PathAndGeneration CurrentPath();
std::uint64_t PathGeneration();

// The first regular file named fileName in dirs ("" when none has one);
// fileName may hold a folder ("de/Part.qres").
std::string FirstRegularFile(const std::vector<std::string>& dirs, std::string_view fileName);

}  // namespace qorhost::resources::detail
