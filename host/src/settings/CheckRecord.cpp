// SPDX-License-Identifier: Apache-2.0
#include "CheckRecord.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorhost::settings::detail {

namespace {

// One line: a tag with the format's version, the size, the counter, the
// hash as 32 hexadecimal digits (high half first).
constexpr std::string_view kTag = "qor-store-checked 1 ";
// Longer than any record: a file this long is not one.
constexpr std::size_t kMaxRecord = 128;

std::string FolderAndDot(const std::string& storePath) {
  const auto slash = storePath.rfind('/');
  if (slash == std::string::npos) return "." + storePath;
  return storePath.substr(0, slash + 1) + "." + storePath.substr(slash + 1);
}

// Takes a decimal number followed by separator off the front of text.
template <typename Number>
bool TakeNumber(std::string_view* text, char separator, int base, Number* out) {
  if (text->empty() || text->front() == '+' || text->front() == '-') return false;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *out, base);
  if (error != std::errc() || end == text->data()) return false;
  text->remove_prefix(static_cast<std::size_t>(end - text->data()));
  if (text->empty() || text->front() != separator) return false;
  text->remove_prefix(1);
  return true;
}

bool TakeHex64(std::string_view* text, std::uint64_t* out) {
  constexpr std::size_t kDigits = 16;
  if (text->size() < kDigits) return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    const char c = (*text)[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  text->remove_prefix(kDigits);
  *out = value;
  return true;
}

std::optional<CheckedState> Parse(std::string_view text) {
  if (!text.starts_with(kTag)) return std::nullopt;
  text.remove_prefix(kTag.size());
  CheckedState state;
  if (!TakeNumber(&text, ' ', 10, &state.size) || state.size < 0) return std::nullopt;
  if (!TakeNumber(&text, ' ', 10, &state.counter)) return std::nullopt;
  if (!TakeHex64(&text, &state.hashHigh) || !TakeHex64(&text, &state.hashLow)) return std::nullopt;
  if (text != "\n") return std::nullopt;
  return state;
}

std::string Format(const CheckedState& state) {
  char line[kMaxRecord];
  const int length =
      std::snprintf(line, sizeof line, "%.*s%lld %u %016llx%016llx\n",
                    static_cast<int>(kTag.size()), kTag.data(), static_cast<long long>(state.size),
                    state.counter, static_cast<unsigned long long>(state.hashHigh),
                    static_cast<unsigned long long>(state.hashLow));
  return length > 0 && static_cast<std::size_t>(length) < sizeof line
             ? std::string(line, static_cast<std::size_t>(length))
             : std::string();
}

}  // namespace

std::string CheckRecordPath(const std::string& storePath) {
  return FolderAndDot(storePath) + ".checked";
}

std::optional<CheckedState> ReadCheckRecord(const std::string& storePath) {
  // Non-blocking: a FIFO at the name must not stall the save.
  const int fd = ::open(CheckRecordPath(storePath).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Only a record this user wrote, and nobody else could have, is taken.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_size > static_cast<off_t>(kMaxRecord)) {
    ::close(fd);
    return std::nullopt;
  }
  char bytes[kMaxRecord + 1];
  std::size_t length = 0;
  while (length < sizeof bytes) {
    const ssize_t got = ::read(fd, bytes + length, sizeof bytes - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return Parse(std::string_view(bytes, length));
}

bool WriteCheckRecord(const std::string& storePath, const CheckedState& state) {
  const std::string text = Format(state);
  if (text.empty()) return false;
  const std::string record = CheckRecordPath(storePath);
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(record.c_str(), kFlags | O_CREAT, S_IRUSR | S_IWUSR);
  struct stat st {};
  // Only a record of this user's, of one name and nobody else's to write,
  // is written over; whatever else is at the name (a link, a file of
  // another's, a FIFO) goes, and a new file takes its place.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
                  st.st_nlink != 1 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (::unlink(record.c_str()) != 0 && errno != ENOENT) return false;
    fd = ::open(record.c_str(), kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    static_cast<void>(::fchmod(fd, S_IRUSR | S_IWUSR));  // whatever the umask took away
  }
  std::string_view rest = text;
  off_t at = 0;
  while (!rest.empty()) {
    const ssize_t written = ::pwrite(fd, rest.data(), rest.size(), at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
    at += written;
  }
  const bool whole = rest.empty() && ::ftruncate(fd, at) == 0;
  return ::close(fd) == 0 && whole;
}

void RemoveCheckRecord(const std::string& storePath) {
  static_cast<void>(::unlink(CheckRecordPath(storePath).c_str()));
}

}  // namespace qorhost::settings::detail
