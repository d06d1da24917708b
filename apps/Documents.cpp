// SPDX-License-Identifier: Apache-2.0
#include "Documents.h"

#include "CommandError.h"
#include "FileOutput.h"
#include "Printing.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qoroptions {

namespace {

using nlohmann::json;

// A settings document is a few hundred bytes; this bounds what a mistaken
// FILE (/dev/zero, a large file) can make the program read.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// Run as root, what the folder says becomes the administrators' rules:
// only root may be able to change it.
void CheckWritableByRootAlone(const struct stat& st, const std::string& file) {
  if (::geteuid() != 0) return;
  if (st.st_uid != 0) {
    Fail("the policy " + Quoted(file) + " is owned by the user of uid " +
         std::to_string(st.st_uid) +
         ", not by root, so another user could change what root applies; nothing was changed");
  }
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)) {
    char mode[8];
    static_cast<void>(std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777U));
    Fail("the policy " + Quoted(file) + " can be written by users other than root (mode " + mode +
         "), so they could change what root applies; nothing was changed");
  }
}

std::string ReadDescriptorWhole(int fd, const std::string& file) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      Fail("cannot read " + Quoted(file) + ": " + ErrorText(error) + "; nothing was changed");
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxDocumentBytes) {
      Fail(Quoted(file) +
           " is larger than 1 MiB, which no settings document is; nothing was changed");
    }
  }
  return text;
}

bool IsDocumentName(const std::string& name) {
  constexpr std::string_view kSuffix = ".json";
  return !name.empty() && name.front() != '.' && name.size() > kSuffix.size() &&
         name.ends_with(kSuffix);
}

}  // namespace

std::optional<std::vector<FolderDocument>> ReadDocumentFolder(const std::string& folder) {
  if (folder == "-") return std::nullopt;
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.Get() < 0) {
    const int error = errno;
    // A file, a link or nothing at all: the caller reads it as a file and
    // says what it finds.
    if (error == ENOTDIR || error == ELOOP || error == ENOENT) return std::nullopt;
    Fail("cannot read " + Quoted(folder) + ": " + ErrorText(error) + "; nothing was changed");
  }
  struct stat st {};
  if (::fstat(dir.Get(), &st) != 0) {
    const int error = errno;
    Fail("cannot read " + Quoted(folder) + ": " + ErrorText(error) + "; nothing was changed");
  }
  CheckWritableByRootAlone(st, folder);

  // The listing goes through a descriptor of its own, so dir stays open
  // for the documents.
  const int listed = ::dup(dir.Get());
  DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (stream == nullptr) {
    const int error = errno;
    if (listed >= 0) ::close(listed);
    Fail("cannot read " + Quoted(folder) + ": " + ErrorText(error) + "; nothing was changed");
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    if (IsDocumentName(entry->d_name)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int listError = errno;
  ::closedir(stream);
  if (listError != 0) {
    Fail("cannot read " + Quoted(folder) + ": " + ErrorText(listError) + "; nothing was changed");
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    Fail("the policy folder " + Quoted(folder) +
         " holds no *.json document, so it says nothing to apply; nothing was changed");
  }

  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  std::vector<FolderDocument> documents;
  for (const std::string& name : names) {
    const std::string file = prefix + name;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused
    // below as everything but a regular file is.
    Descriptor fd(
        ::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
      const int error = errno;
      if (error == ELOOP) {
        Fail("the policy " + Quoted(file) +
             " is a symbolic link, which no document of a policy folder may be; nothing was "
             "changed");
      }
      Fail("cannot read " + Quoted(file) + ": " + ErrorText(error) + "; nothing was changed");
    }
    struct stat file_st {};
    if (::fstat(fd.Get(), &file_st) != 0) {
      const int error = errno;
      Fail("cannot read " + Quoted(file) + ": " + ErrorText(error) + "; nothing was changed");
    }
    if (!S_ISREG(file_st.st_mode)) {
      Fail("the policy " + Quoted(file) + " is not a regular file; nothing was changed");
    }
    CheckWritableByRootAlone(file_st, file);
    documents.push_back({file, ReadDescriptorWhole(fd.Get(), file)});
  }
  return documents;
}

void WriteDocument(const std::string& file, const std::string& text) {
  const std::string why = ReplaceFileWhole(file, text);
  if (why.empty()) return;
  Fail("cannot write " + Quoted(file) + ": " + why +
       (why == kNotARegularFile ? " (export without FILE writes to standard output)" : ""));
}

// "-" is standard input, read as the stream it is. A named file is read
// only when it is a regular file: a FIFO would wait for a writer that may
// never come, a device would hand over whatever it makes, and a link may
// lead anywhere. It is first opened as a path alone (O_PATH opens no FIFO
// and no device), and the file then opened for reading must be the one
// that was checked.
std::string ReadDocument(const std::string& file) {
  if (file == "-") {
    std::string text;
    char buffer[65536];
    while (std::cin && text.size() <= kMaxDocumentBytes) {
      std::cin.read(buffer, sizeof buffer);
      text.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
    }
    if (std::cin.bad()) {
      const int error = errno;
      Fail("cannot read " + Quoted(file) + ": " + ErrorText(error));
    }
    if (text.size() > kMaxDocumentBytes) {
      Fail(Quoted(file) +
           " is larger than 1 MiB, which no settings document is; nothing was changed");
    }
    return text;
  }
  const auto cannotRead = [&file](int error) {
    Fail("cannot read " + Quoted(file) + ": " + ErrorText(error) + "; nothing was changed");
  };
  const auto notRegular = [&file](const char* what) {
    Fail(Quoted(file) + " is " + what +
         ", not a regular file, so it is not read as a settings document (standard input is "
         "read for -); nothing was changed");
  };
  const Descriptor path(::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat checked {};
  if (path.Get() < 0 || ::fstat(path.Get(), &checked) != 0) cannotRead(errno);
  if (S_ISLNK(checked.st_mode)) notRegular("a symbolic link");
  if (S_ISFIFO(checked.st_mode)) notRegular("a FIFO");
  if (S_ISCHR(checked.st_mode) || S_ISBLK(checked.st_mode)) notRegular("a device");
  if (S_ISDIR(checked.st_mode)) notRegular("a folder");
  if (!S_ISREG(checked.st_mode)) notRegular("a special file");
  // O_NONBLOCK: should a FIFO stand there by now, opening it does not wait.
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (fd.Get() < 0) {
    if (errno == ELOOP) notRegular("a symbolic link");
    cannotRead(errno);
  }
  if (::fstat(fd.Get(), &opened) != 0) cannotRead(errno);
  if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
    Fail(Quoted(file) + " was replaced while it was being opened; nothing was changed");
  }
  return ReadDescriptorWhole(fd.Get(), file);
}

namespace {

// What the JSON parser says is wrong and where, in its own words but
// without the name and number of its exception ("[json.exception...]"),
// which tell a person nothing: "at line 2, column 7: syntax error ...".
std::string ParseErrorText(const json::parse_error& e) {
  std::string_view what = e.what();
  constexpr std::string_view kPrefix = "parse error ";
  if (const auto at = what.find(kPrefix); at != std::string_view::npos) {
    what.remove_prefix(at + kPrefix.size());
  } else if (const auto end = what.find("] "); end != std::string_view::npos) {
    what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

json ParseDocument(const std::string& file, const std::string& text, const std::string& done) {
  json document;
  // A key named twice in one object would otherwise quietly take its last
  // value.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  std::optional<std::string> repeated;
  std::string lastKey;  // the member whose value is being read
  const json::parser_callback_t noteKeys = [&](int /*depth*/, json::parse_event_t event,
                                               json& parsed) {
    if (event == json::parse_event_t::object_start) keysOfOpenObjects.emplace_back();
    if (event == json::parse_event_t::object_end && !keysOfOpenObjects.empty()) {
      keysOfOpenObjects.pop_back();
    }
    if (event == json::parse_event_t::key && !keysOfOpenObjects.empty() && parsed.is_string()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      lastKey = key;
      if (!keysOfOpenObjects.back().insert(key).second && !repeated) repeated = key;
    }
    return true;
  };
  // The parser would stop at a NUL byte and take what follows for nothing.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    Usage(Quoted(file) + " is not valid JSON: it holds a NUL byte (at byte " +
          std::to_string(nul + 1) + "); nothing was " + done);
  }
  try {
    document = json::parse(text, noteKeys);
  } catch (const json::parse_error& e) {
    // A document is one JSON value: what follows it (a second value, a
    // stray character) would otherwise be a second document nobody checked.
    if (std::string_view(e.what()).find("expected end of input") != std::string_view::npos &&
        std::string_view(e.what()).find("unexpected end of input") == std::string_view::npos) {
      Usage(Quoted(file) + " is not valid JSON: something follows its value (at byte " +
            std::to_string(e.byte) + "), where only white space may; nothing was " + done);
    }
    Usage(Quoted(file) + " is not valid JSON: " + ParseErrorText(e) + "; nothing was " + done);
  } catch (const json::out_of_range&) {
    // A number no value can be (1e400): said in the program's words.
    Usage(Quoted(file) + " gives " +
          (lastKey.empty() ? std::string("a member") : ShownArgument(lastKey)) +
          " a number larger than any value a setting or a version can take; nothing was " + done);
  }
  if (repeated) {
    Usage(Quoted(file) + " names " + ShownArgument(*repeated) +
          " twice in one object; nothing was " + done);
  }
  return document;
}

}  // namespace qoroptions
