// SPDX-License-Identifier: Apache-2.0
#include "qortest/TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace qortest {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(std::string_view prefix, const fs::path& base) {
  const fs::path where = base.empty() ? fs::temp_directory_path() : base;
  std::string pattern = (where / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so pattern must be writable and holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                             std::strerror(errno));
  }
  m_path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The folder itself comes first, since the walk below could not open it without the owner's
  // permissions. Errors are ignored because a destructor must not throw.
  fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
  // A folder is visited before its content: the body gives back its permissions, and only then
  // does increment descend into it. An error in increment ends the walk.
  for (auto it = fs::recursive_directory_iterator(m_path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows links, so a link is skipped to leave its target, perhaps outside
    // this folder, unchanged.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(m_path, ignored);
}

std::string TemporaryFolder::File(std::string_view name) const { return (m_path / name).string(); }

std::string TemporaryFolder::Write(std::string_view name, std::string_view content) const {
  const std::string file = File(name);
  std::ofstream(file, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

}  // namespace qortest
