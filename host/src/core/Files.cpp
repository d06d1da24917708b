// SPDX-License-Identifier: Apache-2.0
// Reading small files whole.
#include "core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qorhost::detail {

// The buffer starts one byte past the file's size, to see the end without
// a second pass; a file that grows meanwhile is read on up to the limit.
bool ReadBounded(const std::string& path, std::size_t limit, std::string* content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::size_t size = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) size = static_cast<std::size_t>(st.st_size);
  std::string buffer;
  bool ok = true;
  try {
    buffer.resize(std::min(size, limit - 1) + 1);
    std::size_t used = 0;
    while (used < limit) {
      if (used == buffer.size()) buffer.resize(std::min(limit, buffer.size() * 2));
      const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    buffer.resize(used);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (ok) *content = std::move(buffer);
  return ok;
}

}  // namespace qorhost::detail
