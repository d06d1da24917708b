// SPDX-License-Identifier: Apache-2.0
// A store's folder, opened once. Every stat, create, rename and unlink of the
// store's files goes through the folder's descriptor, so nothing can swap the
// folder, or put a link in its place, between a check and a write.
//
// The folder itself is opened without following a link in its place (a link
// among the folders above it is followed); the store's name in it may be a
// symbolic link (a person keeps the file elsewhere), which is followed, one
// folder at a time, to the file it names: that file's folder is the store's.
//
// Root saving an administrator store opens its folder with
// PathWriters::RootAlone: every folder from / down is opened relative to the
// one above without following a link and looked at through its descriptor,
// and a path that a user other than root could change is refused: such a
// user could otherwise swap a folder for a link between root's look and
// root's write, and have root replace a file anywhere.
//
// Thread rule: a StoreFolder is used by one thread at a time.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace qorhost::settings::detail {

// Which file a name led to: a file renamed over the name or moved away has
// another identity.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

inline FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// Who may be able to change the folders on a store's path.
enum class PathWriters {
  // Whoever the system lets: links among the folders above are followed.
  Anyone,
  // Root alone. Each folder must be root's, and writable by no group but
  // root's and by no one else; a folder that anyone may write is accepted
  // only when it is sticky and the name in it on the path (a folder or a
  // link) is root's, which no other user may then rename or remove, and
  // never as the store's own folder. A link among the folders above is
  // followed by the walk itself, its target checked the same way. Refused:
  // EPERM, and the cause names the folder, its owner and its mode.
  RootAlone,
};

class StoreFolder {
 public:
  // Opens the folder of the store at path (an absolute path). With
  // createMode, missing folders are made, each given createMode whatever the
  // umask. None on failure, with *error (an errno value: ENOENT when a
  // folder is missing and none is to be made) and *cause (one phrase naming
  // the folder).
  static std::optional<StoreFolder> Open(const std::string& path, std::optional<mode_t> createMode,
                                         int* error, std::string* cause,
                                         PathWriters writers = PathWriters::Anyone);

  StoreFolder(StoreFolder&& other) noexcept;
  StoreFolder& operator=(StoreFolder&& other) noexcept;
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;
  ~StoreFolder();

  int Fd() const noexcept { return m_fd; }
  // The store's file name in the folder.
  const std::string& Name() const noexcept { return m_name; }
  // A name in the folder as a path, the folder as it was reached: for
  // messages, and for SQLite, which opens files by path (that the file it
  // opened is the one at the name is the caller's to check).
  std::string PathOf(const std::string& name) const;

  // lstat of a name in the folder: false with errno set when there is none.
  bool Stat(const std::string& name, struct stat* st) const noexcept;
  // Creates name, which must not exist (nor be a link), with mode whatever
  // the umask: its descriptor, or -1 with errno set.
  int Create(const std::string& name, mode_t mode) const noexcept;
  // Renames from to to, but never over an existing to: 0 or an errno value.
  int RenameNoReplace(const std::string& from, const std::string& to) const noexcept;
  // 0 or an errno value.
  int Rename(const std::string& from, const std::string& to) const noexcept;
  void Unlink(const std::string& name) const noexcept;
  // Syncs the folder, so a rename in it survives a crash.
  void Sync() const noexcept;

 private:
  StoreFolder(int fd, std::string&& folderPath, std::string&& name) noexcept
      : m_fd(fd), m_folderPath(std::move(folderPath)), m_name(std::move(name)) {}

  int m_fd = -1;
  std::string m_folderPath;  // as reached
  std::string m_name;
};

}  // namespace qorhost::settings::detail
