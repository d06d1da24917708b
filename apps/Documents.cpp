// SPDX-License-Identifier: Apache-2.0
#include "Documents.h"

#include "CommandError.h"
#include "Printing.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

namespace qoroptions {

namespace {

using nlohmann::json;

// A settings document is a few hundred bytes; this bounds what a mistaken
// FILE (/dev/zero, a large file) can make the program read.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;

}  // namespace

// Writes text to file through a new temporary file beside it, so a failed
// export never leaves half a document under the file's name. The temporary
// file is created exclusively: an existing file or link of that name is never
// written through.
void WriteDocument(const std::string& file, const std::string& text) {
  // The rename below would replace a device node or a FIFO by a regular
  // file; only a regular file (or a new name) is an export's target.
  struct stat existing {};
  if (::stat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    Fail("cannot write " + Quoted(file) +
         ": it is not a regular file (export without FILE writes to standard output)");
  }
  const std::string temporary = file + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    Fail("cannot write " + Quoted(file) + ": " + ErrorText(error));
  }
  std::size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    Fail("cannot write " + Quoted(file) + ": " + ErrorText(error));
  }
}

// "-" is standard input. At most kMaxDocumentBytes.
std::string ReadDocument(const std::string& file) {
  std::ifstream named;
  if (file != "-") {
    named.open(file, std::ios::binary);
    if (!named) {
      const int error = errno;
      Fail("cannot read " + Quoted(file) + ": " + ErrorText(error));
    }
  }
  std::istream& in = file == "-" ? std::cin : named;
  std::string text;
  char buffer[65536];
  while (in && text.size() <= kMaxDocumentBytes) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    const int error = errno;
    Fail("cannot read " + Quoted(file) + ": " + ErrorText(error));
  }
  if (text.size() > kMaxDocumentBytes) {
    Fail(Quoted(file) +
         " is larger than 1 MiB, which no settings document is; nothing was changed");
  }
  return text;
}

json ParseDocument(const std::string& file, const std::string& text, const std::string& done) {
  json document;
  // A key named twice in one object would otherwise quietly take its last
  // value.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  std::optional<std::string> repeated;
  const json::parser_callback_t noteKeys = [&](int /*depth*/, json::parse_event_t event,
                                               json& parsed) {
    if (event == json::parse_event_t::object_start) keysOfOpenObjects.emplace_back();
    if (event == json::parse_event_t::object_end && !keysOfOpenObjects.empty()) {
      keysOfOpenObjects.pop_back();
    }
    if (event == json::parse_event_t::key && !keysOfOpenObjects.empty() && parsed.is_string()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!keysOfOpenObjects.back().insert(key).second && !repeated) repeated = key;
    }
    return true;
  };
  try {
    document = json::parse(text, noteKeys);
  } catch (const json::parse_error& e) {
    Fail(Quoted(file) + " is not valid JSON: " + e.what() + "; nothing was " + done);
  }
  if (repeated) {
    Fail(Quoted(file) + " names " + ShownArgument(*repeated) +
         " twice in one object; nothing was " + done);
  }
  return document;
}

}  // namespace qoroptions
