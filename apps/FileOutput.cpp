// SPDX-License-Identifier: Apache-2.0
#include "FileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

namespace qoroptions {

namespace {

std::string SystemText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Whether what stands at file (not following a link) may be replaced: a
// regular file, or nothing. *mode gets an existing file's permissions, and
// stays as it was for a new name.
bool Replaceable(const std::string& file, std::optional<mode_t>* mode, std::string* why) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *why = SystemText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = std::string(kNotARegularFile);
    return false;
  }
  if (mode != nullptr) *mode = st.st_mode & 07777;
  return true;
}

}  // namespace

std::string ReplaceFileWhole(const std::string& file, std::string_view bytes) {
  std::string why;
  std::optional<mode_t> mode;
  if (!Replaceable(file, &mode, &why)) return why;
  const std::string temporary = file + ".tmp-" + std::to_string(::getpid());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return SystemText(errno);
  int error = 0;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (error == 0 && mode.has_value() && ::fchmod(fd, *mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return SystemText(error);
  }
  // What stood there may have been swapped meanwhile: a rename would
  // replace a node of any kind.
  if (!Replaceable(file, nullptr, &why)) {
    ::unlink(temporary.c_str());
    return why;
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return SystemText(error);
  }
  return {};
}

}  // namespace qoroptions
