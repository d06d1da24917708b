// SPDX-License-Identifier: Apache-2.0
#include "Folder.h"

#include "Diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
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

// A link at the folder's own name is not followed: the store's folder is
// the one the path names. What to do instead is said.
int LinkAtFolder(const std::string& folder, const std::string& to, int* error, std::string* cause) {
  *error = ELOOP;
  *cause = "the folder " + PrintablePath(folder) + " is a symbolic link" +
           (to.empty() ? "" : " to " + PrintablePath(to)) +
           ", and a store's folder is never reached through a link; name the store in the "
           "folder the link leads to, or make " +
           PrintablePath(folder) + " a folder and link the store's file in it instead";
  return -1;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Opens folder, not following a link at its last component; with
// createMode, makes what is missing of it, one folder at a time through the
// descriptor of the one above, each new one given createMode.
int OpenFolder(const std::string& folder, std::optional<mode_t> createMode, int* error,
               std::string* cause) {
  int fd = ::open(folder.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd >= 0) return fd;
  if (struct stat st{}; ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(folder.c_str(), target.data(), target.size() - 1);
    return LinkAtFolder(folder, length > 0 ? std::string(target.data(), std::size_t(length)) : "",
                        error, cause);
  }
  // Walked one folder at a time below: the message names the one missing or
  // in the way.
  if ((errno != ENOENT && errno != ENOTDIR) || !createMode.has_value()) {
    return Failure(errno, errno == ENOENT ? "there is no folder" : "cannot open the folder", folder,
                   error, cause);
  }
  const std::vector<std::string> parts = Components(folder);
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

// The folders a walk holds open, from / down to the one reached last.
class Walk {
 public:
  struct Step {
    int fd;
    struct stat st;
    std::string path;  // as reached, for messages
  };

  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (const Step& step : m_steps) ::close(step.fd);
  }

  // Takes fd (closed when the walk ends), unless Release gives it back.
  void Push(int fd, const struct stat& st, std::string path) {
    try {
      m_steps.push_back(Step{fd, st, std::move(path)});
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  void Pop() {
    ::close(m_steps.back().fd);
    m_steps.pop_back();
  }
  const Step& Top() const { return m_steps.back(); }
  std::size_t Depth() const { return m_steps.size(); }
  // The last folder's descriptor, no longer the walk's.
  int Release() {
    const int fd = m_steps.back().fd;
    m_steps.pop_back();
    return fd;
  }

 private:
  std::vector<Step> m_steps;
};

std::string Owner(uid_t uid) {
  if (uid == 0) return "root";
  std::string text = "uid " + std::to_string(uid);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    text += " (" + std::string(found->pw_name) + ")";
  }
  return text;
}

std::string ModeText(const struct stat& st) {
  char mode[8];
  static_cast<void>(std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777U));
  return mode;
}

// Whether someone but root may add, rename or remove names in the folder of
// st. Group root may write, as it may the program's policy folders. (A POSIX
// ACL that lets a user write shows in the group bits, its mask.)
bool OthersMayWrite(const struct stat& st) {
  return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
}

// Why root refuses the folder: its owner when another user's (who may make
// it writable at will), else its mode.
int Unsafe(const Walk::Step& folder, const std::string& more, int* error, std::string* cause) {
  *error = EPERM;
  *cause = "the folder " + PrintablePath(folder.path) +
           (folder.st.st_uid != 0 ? " is owned by " + Owner(folder.st.st_uid) + ", not by root"
                                  : " can be written by users other than root (mode " +
                                        ModeText(folder.st) + ", owner root)") +
           more + "; root saves an administrator store only below folders no other user can change";
  return -1;
}

// OpenFolder for root's save of an administrator store (PathWriters::RootAlone):
// walked from / one name at a time, each folder opened relative to the one
// above without following a link and checked by its descriptor, so what is
// checked is what is opened. A link is read from its folder (which only root
// could have put it in) and its target walked the same way.
int OpenFolderForRoot(const std::string& folder, std::optional<mode_t> createMode, int* error,
                      std::string* cause) {
  Walk walk;
  {
    const int fd = ::open("/", kFolderFlags);
    if (fd < 0) {
      const int e = errno;
      return Failure(e, "cannot open the folder", "/", error, cause);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return Failure(e, "cannot look at the folder", "/", error, cause);
    }
    walk.Push(fd, st, "/");
  }
  // Checked as each folder is reached: a sticky folder only later, by the
  // name taken in it, or as the last.
  const auto check = [&](const Walk::Step& step) {
    if (step.st.st_uid != 0 || (OthersMayWrite(step.st) && (step.st.st_mode & S_ISVTX) == 0)) {
      return Unsafe(step, "", error, cause);
    }
    return 0;
  };
  if (check(walk.Top()) != 0) return -1;
  std::vector<std::string> parts = Components(folder);
  std::reverse(parts.begin(), parts.end());  // the next name last
  for (int links = 0; !parts.empty();) {
    const std::string part = std::move(parts.back());
    parts.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (walk.Depth() > 1) walk.Pop();
      continue;
    }
    const Walk::Step& above = walk.Top();
    const bool stickyAbove = OthersMayWrite(above.st);
    const std::string reached = Joined(above.path, part);
    int next = ::openat(above.fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && createMode.has_value()) {
      const bool made = ::mkdirat(above.fd, part.c_str(), *createMode) == 0;
      if (!made && errno != EEXIST) {
        const int e = errno;
        return Failure(e, "cannot create the folder", reached, error, cause);
      }
      next = ::openat(above.fd, part.c_str(), kFolderFlags | O_NOFOLLOW);
      if (next >= 0 && made && ::fchmod(next, *createMode) != 0) {
        const int e = errno;
        ::close(next);
        return Failure(e, "cannot give its mode to the folder", reached, error, cause);
      }
    }
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      const int e = errno;
      struct stat link {};
      if (::fstatat(above.fd, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode)) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length =
            ::readlinkat(above.fd, part.c_str(), target.data(), target.size() - 1);
        const int readError = length < 0 ? errno : ENOENT;
        const std::string to =
            length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
        if (parts.empty()) return LinkAtFolder(reached, to, error, cause);
        // Anyone may put a link in a sticky folder: only root's is root's.
        if (stickyAbove && link.st_uid != 0) {
          return Unsafe(above,
                        ", and the link " + PrintablePath(reached) + " in it is owned by " +
                            Owner(link.st_uid),
                        error, cause);
        }
        if (to.empty() || ++links > kMaxLinks) {
          return Failure(to.empty() ? readError : ELOOP, "cannot follow the link", reached, error,
                         cause);
        }
        if (to.starts_with('/')) {
          while (walk.Depth() > 1) walk.Pop();
        }
        std::vector<std::string> more = Components(to);
        parts.insert(parts.end(), more.rbegin(), more.rend());
        continue;
      }
      errno = e;
    }
    if (next < 0) {
      const int e = errno == ELOOP ? ENOTDIR : errno;
      return Failure(e,
                     e == ENOENT              ? "there is no folder"
                     : createMode.has_value() ? "cannot create the folder"
                                              : "cannot open the folder",
                     reached, error, cause);
    }
    struct stat st {};
    if (::fstat(next, &st) != 0) {
      const int e = errno;
      ::close(next);
      return Failure(e, "cannot look at the folder", reached, error, cause);
    }
    walk.Push(next, st, reached);
    // In a sticky folder too, a folder of another user is refused by its
    // owner.
    if (check(walk.Top()) != 0) return -1;
  }
  if (OthersMayWrite(walk.Top().st)) {
    return Unsafe(walk.Top(), " and is the store's own folder", error, cause);
  }
  return walk.Release();
}

}  // namespace

std::optional<StoreFolder> StoreFolder::Open(const std::string& path,
                                             std::optional<mode_t> createMode, int* error,
                                             std::string* cause, PathWriters writers) {
  std::string file = path;
  for (int links = 0;; ++links) {
    std::string folder = Parent(file);
    std::string name = BaseName(file);
    const int fd = writers == PathWriters::RootAlone
                       ? OpenFolderForRoot(folder, createMode, error, cause)
                       : OpenFolder(folder, createMode, error, cause);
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
