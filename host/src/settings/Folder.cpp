// SPDX-License-Identifier: Apache-2.0
#include "Folder.h"

#include "Diagnostics.h"

#include <cerrno>
#include <climits>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qorhost::settings::detail {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Links followed from the store's name to its file, as the system follows
// links in a path (its limit is 40); more is a loop.
constexpr int kMaxLinks = 40;

std::string Parent(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

int Failure(int error, const std::string& what, const std::string& folder, int* errorOut,
            std::string* cause) {
  *errorOut = error;
  *cause = what + " " + PrintablePath(folder) + ": " + ErrorText(error);
  return -1;
}

// Opens folder, not following a link at its last component; with
// createMode, makes what is missing of it, one folder at a time through the
// descriptor of the one above, each new one given createMode.
int OpenFolder(const std::string& folder, std::optional<mode_t> createMode, int* error,
               std::string* cause) {
  int fd = ::open(folder.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd >= 0) return fd;
  if (struct stat st{}; ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link at the folder's own name is not followed: the store's folder
    // is the one the path names. What to do instead is said.
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(folder.c_str(), target.data(), target.size() - 1);
    const std::string to = length > 0 ? std::string(target.data(), std::size_t(length)) : "";
    *error = ELOOP;
    *cause = "the folder " + PrintablePath(folder) + " is a symbolic link" +
             (to.empty() ? "" : " to " + PrintablePath(to)) +
             ", and a store's folder is never reached through a link; name the store in the "
             "folder the link leads to, or make " +
             PrintablePath(folder) + " a folder and link the store's file in it instead";
    return -1;
  }
  // Walked one folder at a time below: the message names the one missing or
  // in the way.
  if ((errno != ENOENT && errno != ENOTDIR) || !createMode.has_value()) {
    return Failure(errno, errno == ENOENT ? "there is no folder" : "cannot open the folder", folder,
                   error, cause);
  }
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < folder.size();) {
    const std::size_t end = std::min(folder.find('/', at), folder.size());
    if (end > at) parts.push_back(folder.substr(at, end - at));
    at = end + 1;
  }
  fd = ::open(folder.starts_with('/') ? "/" : ".", kFolderFlags);
  if (fd < 0) return Failure(errno, "cannot open the folder", "/", error, cause);
  std::string reached = folder.starts_with('/') ? "" : ".";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    reached += "/" + parts[i];
    const char* part = parts[i].c_str();
    int next = ::openat(fd, part, kFolderFlags | (last ? O_NOFOLLOW : 0));
    if (next < 0 && errno == ENOENT) {
      const bool made = ::mkdirat(fd, part, *createMode) == 0;
      if (!made && errno != EEXIST) {
        const int e = errno;
        ::close(fd);
        return Failure(e, "cannot create the folder", reached, error, cause);
      }
      next = ::openat(fd, part, kFolderFlags | O_NOFOLLOW);
      // The umask took what it takes from mkdir's mode; the folder gets its
      // mode as documented all the same.
      if (next >= 0 && made && ::fchmod(next, *createMode) != 0) {
        const int e = errno;
        ::close(next);
        ::close(fd);
        return Failure(e, "cannot give its mode to the folder", reached, error, cause);
      }
    }
    if (next < 0) {
      const int e = errno == ELOOP ? ENOTDIR : errno;
      ::close(fd);
      return Failure(e, "cannot create the folder", reached, error, cause);
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

std::optional<StoreFolder> StoreFolder::Open(const std::string& path,
                                             std::optional<mode_t> createMode, int* error,
                                             std::string* cause) {
  std::string file = path;
  for (int links = 0;; ++links) {
    std::string folder = Parent(file);
    std::string name = BaseName(file);
    const int fd = OpenFolder(folder, createMode, error, cause);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      return StoreFolder(fd, std::move(folder), std::move(name));
    }
    // The store's name is a link: the store is the file it names, which may
    // not be there yet.
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlinkat(fd, name.c_str(), target.data(), target.size() - 1);
    ::close(fd);
    if (length <= 0 || links == kMaxLinks) {
      *error = length <= 0 ? errno : ELOOP;
      *cause = "cannot follow the link " + PrintablePath(file) + ": " + ErrorText(*error);
      return std::nullopt;
    }
    const std::string to(target.data(), static_cast<std::size_t>(length));
    file = to.starts_with('/') ? to : Joined(folder, to);
  }
}

StoreFolder::StoreFolder(StoreFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_folderPath(std::move(other.m_folderPath)),
      m_name(std::move(other.m_name)) {}

StoreFolder& StoreFolder::operator=(StoreFolder&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_folderPath = std::move(other.m_folderPath);
    m_name = std::move(other.m_name);
  }
  return *this;
}

StoreFolder::~StoreFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

std::string StoreFolder::PathOf(const std::string& name) const {
  return Joined(m_folderPath, name);
}

bool StoreFolder::Stat(const std::string& name, struct stat* st) const noexcept {
  return ::fstatat(m_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

int StoreFolder::Create(const std::string& name, mode_t mode) const noexcept {
  const int fd =
      ::openat(m_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlinkat(m_fd, name.c_str(), 0);
    errno = error;
    return -1;
  }
  return fd;
}

int StoreFolder::RenameNoReplace(const std::string& from, const std::string& to) const noexcept {
  if (::renameat2(m_fd, from.c_str(), m_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  // A file system that cannot rename without replacing: a hard link never
  // replaces.
  if (::linkat(m_fd, from.c_str(), m_fd, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(m_fd, from.c_str(), 0) != 0) return errno;
  return 0;
}

int StoreFolder::Rename(const std::string& from, const std::string& to) const noexcept {
  return ::renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0 ? 0 : errno;
}

void StoreFolder::Unlink(const std::string& name) const noexcept {
  static_cast<void>(::unlinkat(m_fd, name.c_str(), 0));
}

void StoreFolder::Sync() const noexcept { static_cast<void>(::fsync(m_fd)); }

}  // namespace qorhost::settings::detail
