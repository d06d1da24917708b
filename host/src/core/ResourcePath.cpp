// SPDX-License-Identifier: Apache-2.0
// The resource path: set by the program or the tests, else read from the
// environment, else the installed resources beside the host library.
#include "qorhost/ResourcePath.h"

#include "core/ResourcePath.h"
#include "qorhost/Host.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#ifndef QOR_INSTALL_RESOURCE_SUBDIR
#define QOR_INSTALL_RESOURCE_SUBDIR "share/qor/resources"
#endif

namespace qorhost::resources {

namespace {

// The longest resource name: a key's length, so that any name fits a key.
constexpr std::size_t kMaxNameLength = 128;

struct PathState {
  std::mutex mutex;
  std::optional<std::vector<std::string>> explicitPath;
  std::uint64_t generation = 0;
};

PathState& ThePathState() {
  static PathState* state = new PathState;  // texts may be looked up during exit
  return *state;
}

std::vector<std::string> DefaultPath() {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("QOR_RESOURCE_PATH"); env != nullptr && *env != '\0') {
    return qorhost::SplitSearchPath(env);
  }
  const std::string lib = qorhost::HostLibraryDirectory();
  dirs.push_back(lib + "/../" QOR_INSTALL_RESOURCE_SUBDIR);
  // A library installed one level deeper (lib/<multiarch>).
  dirs.push_back(lib + "/../../" QOR_INSTALL_RESOURCE_SUBDIR);
  return dirs;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

}  // namespace

namespace detail {

PathAndGeneration CurrentPath() {
  PathState& s = ThePathState();
  std::lock_guard lock(s.mutex);
  return {s.explicitPath ? *s.explicitPath : DefaultPath(), s.generation};
}

std::uint64_t PathGeneration() {
  PathState& s = ThePathState();
  std::lock_guard lock(s.mutex);
  return s.generation;
}

std::string FirstRegularFile(const std::vector<std::string>& dirs, std::string_view fileName) {
  for (const std::string& dir : dirs) {
    std::string candidate = dir;
    candidate += '/';
    candidate += fileName;
    if (IsRegularFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace detail

bool IsValidResourceName(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
  for (const char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

std::vector<std::string> SearchPath() { return detail::CurrentPath().dirs; }

void SetSearchPath(std::vector<std::string> dirs) {
  PathState& s = ThePathState();
  std::lock_guard lock(s.mutex);
  s.explicitPath = std::move(dirs);
  ++s.generation;
}

void UseDefaultSearchPath() {
  PathState& s = ThePathState();
  std::lock_guard lock(s.mutex);
  s.explicitPath.reset();
  ++s.generation;
}

std::string FindFile(std::string_view fileName) {
  if (!IsValidResourceName(fileName)) return {};
  return detail::FirstRegularFile(SearchPath(), fileName);
}

}  // namespace qorhost::resources
