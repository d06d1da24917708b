// SPDX-License-Identifier: Apache-2.0
#include "Diagnostics.h"

#include "qorhost/Settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace qorhost::settings::detail {

namespace {

// Judges names by one character rule and turns failures into one-line messages. A refused name
// goes from CheckName through Printable into Report, which prints the line if an atomic switch
// allows it and then appends it to a shared log holding at most this many messages. TakeMessages
// empties that log under the same mutex. The public validity functions at the end only judge and
// report nothing.
constexpr std::size_t kKeptMessages = 100;

struct MessageLog {
  std::mutex mutex;
  std::deque<std::string> messages;
};

MessageLog& Log() {
  // Never deleted, so a Report from a static destructor still finds a live mutex and queue.
  static MessageLog* log = new MessageLog;  // reports may come during exit
  return *log;
}

std::atomic<bool> g_reportToStandardError{true};

// strerror_r comes in two forms; whichever this C library has, the text is
// where that form puts it.
[[maybe_unused]] const char* TextOf(int /*xsiResult*/, const char* buffer) { return buffer; }
[[maybe_unused]] const char* TextOf(const char* gnuResult, const char* /*buffer*/) {
  return gnuResult;
}

// Plain ASCII ranges keep the answer independent of the locale.
bool IsNameCharacter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

}  // namespace

bool IsValidName(const char* text, std::size_t maxLength) noexcept {
  if (text == nullptr) return false;
  // One character past the limit is enough to tell too long from just fitting: with a limit of 64,
  // a 64-character name gives 64 and a longer one 65.
  const std::size_t length = strnlen(text, maxLength + 1);
  if (length == 0 || length > maxLength) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsNameCharacter(text[i])) return false;
  }
  return true;
}

bool CheckName(const char* text, std::size_t maxLength, const char* what) {
  if (IsValidName(text, maxLength)) return true;
  if (text == nullptr) {
    Report(std::string("refused a null ") + what);
  } else {
    const std::size_t length = strnlen(text, maxLength + 1);
    Report(std::string("refused the ") + what + " " + Printable(std::string_view(text, length)) +
           ": it must be 1 to " + std::to_string(maxLength) +
           " characters among letters, digits, '_', '.' and '-'");
  }
  return false;
}

namespace {

// The limit counts input bytes, not output: 80 control bytes become 320 characters. Quotes and
// backslashes are escaped too, so the closing quote is unambiguous; a quote comes out as \x27.
std::string Escaped(std::string_view text, std::size_t limit) {
  std::string out = "'";
  const std::size_t shown = text.size() < limit ? text.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte >= 0x7f || byte == '\'' || byte == '\\') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '\'';
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace

std::string Printable(std::string_view text) { return Escaped(text, 80); }

std::string PrintablePath(std::string_view path) { return Escaped(path, path.size()); }

std::string ErrorText(int error) {
  // Starts empty, so it is readable as text even if strerror_r writes nothing into it.
  char buffer[256] = "";
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

void Report(const std::string& message) {
  // Standard error refusing the line leaves nowhere else to say it; the
  // message is still kept below.
  if (g_reportToStandardError.load()) {
    static_cast<void>(std::fprintf(stderr, "qor: settings: %s\n", message.c_str()));
  }
  MessageLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.messages.push_back(message);
  // Runs after the push, so the 101st message pushes out the oldest.
  if (log.messages.size() > kKeptMessages) log.messages.pop_front();
}

}  // namespace qorhost::settings::detail

namespace qorhost::settings {

void SetReportToStandardError(bool report) { detail::g_reportToStandardError.store(report); }

std::vector<std::string> TakeMessages() {
  detail::MessageLog& log = detail::Log();
  // Copying and clearing under one lock means a message reported meanwhile is neither lost nor
  // returned twice.
  std::lock_guard lock(log.mutex);
  std::vector<std::string> out(log.messages.begin(), log.messages.end());
  log.messages.clear();
  return out;
}

bool IsValidRepositoryName(const char* name) noexcept {
  return detail::IsValidName(name, detail::kMaxRepositoryName);
}

bool IsValidKey(const char* key) noexcept { return detail::IsValidName(key, detail::kMaxKey); }

}  // namespace qorhost::settings
