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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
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
  std::string temporary = CheckRecordPath(storePath) + "-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text);
  const bool closed = ::close(fd) == 0;
  // The old record goes first: renamed over, its file system may write the
  // new one out at once (ext4 does, for a file replacing another), which
  // costs five times what the rest does. A reader in between finds no
  // record, and checks the whole file.
  const std::string record = CheckRecordPath(storePath);
  if (written && closed && (::unlink(record.c_str()) == 0 || errno == ENOENT) &&
      ::rename(temporary.c_str(), record.c_str()) == 0) {
    return true;
  }
  ::unlink(temporary.c_str());
  return false;
}

void RemoveCheckRecord(const std::string& storePath) {
  static_cast<void>(::unlink(CheckRecordPath(storePath).c_str()));
}

}  // namespace qorhost::settings::detail
