// SPDX-License-Identifier: Apache-2.0
#include "Printing.h"

#include "CommandError.h"
#include "OptionsSession.h"
#include "PageView.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "qorhost/Host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace qoroptions {

namespace {

namespace settings = qorhost::settings;
using nlohmann::json;

// strerror_r comes in two forms; whichever this C library has, the text is
// where that form puts it.
[[maybe_unused]] const char* TextOf(int /*xsiResult*/, const char* buffer) { return buffer; }
[[maybe_unused]] const char* TextOf(const char* gnuResult, const char* /*buffer*/) {
  return gnuResult;
}

// Text as long as width or longer comes back whole, so a column is widened rather than cut. The
// width counts bytes: Pad("on", 7) gives "on" and five spaces.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Standard output as the program writes it: std::cout over file descriptor
// 1 through a buffer of its own, which keeps the first write's error (the C
// library's stream would leave only a flag, and errno is long overwritten
// by the time the program asks). After an error, output is dropped.
class StandardOutputBuffer final : public std::streambuf {
 public:
  // The whole array is handed to the stream as its put area, so overflow is called once 8192 bytes
  // are waiting.
  StandardOutputBuffer() { setp(m_buffer, m_buffer + sizeof m_buffer); }
  int Error() const noexcept { return m_error; }

 protected:
  // Called when the put area is full. Drain empties it first, which makes the room that c needs;
  // when the drain fails, eof tells std::cout to set its bad state.
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    // c itself may be eof, which would read as a failure here; not_eof turns it into another
    // value.
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  // Writes what is waiting and empties the buffer. The first error stays in m_error, so from then
  // on the loop is not entered and waiting bytes are discarded, while the result stays false.
  bool Drain() noexcept {
    const char* at = pbase();
    const char* const end = pptr();
    while (m_error == 0 && at < end) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(end - at));
      // A signal arrived before a byte was written; the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        m_error = errno;
      } else {
        // write may take fewer bytes than asked: if 3000 of 8192 went out, the next turn starts at
        // byte 3000.
        at += n;
      }
    }
    // Done after an error too, so that the put area has room again and overflow cannot write past
    // its end.
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return m_error == 0;
  }

  char m_buffer[8192];
  int m_error = 0;
};

// Null until UseStandardOutputBuffer has run; CheckStandardOutput tells by it where std::cout
// writes and where the error is to be found.
StandardOutputBuffer* g_standardOutput = nullptr;

}  // namespace

// strerror's buffer is shared; strerror_r's is this call's own.
std::string ErrorText(int error) {
  // Starts as an empty string, so the form that returns a status yields readable text even if it
  // wrote nothing.
  char buffer[256] = "";
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

void UseStandardOutputBuffer() {
  // Never destroyed: std::cout is flushed once more when the program ends.
  static StandardOutputBuffer* const buffer = new StandardOutputBuffer;
  // What std::cout holds so far leaves through the old buffer before the switch, which keeps the
  // output in order.
  std::cout.flush();
  std::cout.rdbuf(buffer);
  g_standardOutput = buffer;
}

// The flush runs sync and so Drain, which brings a write error to light now rather than at the end
// of the program.
void CheckStandardOutput() {
  std::cout.flush();
  int error = g_standardOutput != nullptr ? g_standardOutput->Error() : 0;
  // Without the program's own buffer the bytes may still wait in the C library's stdout, so that
  // is flushed and errno read at once.
  if (g_standardOutput == nullptr && std::fflush(stdout) != 0) error = errno;
  // The stream can be in a failed state with no errno known; the sentence then ends without a
  // reason.
  if (error == 0 && std::cout) return;
  Fail("cannot write to standard output" + (error != 0 ? ": " + ErrorText(error) : std::string()));
}

void SayStoreMessages() {
  for (const std::string& message : settings::TakeMessages()) {
    std::cerr << "qor-options: " << message << '\n';
  }
}

void DropStoreMessages() { static_cast<void>(settings::TakeMessages()); }

// An empty text prints nothing, not even a line break. The check follows each call, so a failed
// write throws from the Print that met it.
void Print(const std::string& text) {
  std::cout << text;
  if (!text.empty() && text.back() != '\n') std::cout << '\n';
  CheckStandardOutput();
}

void PrintPage(const OptionsSession& session, const PartStore& store, bool asJson) {
  if (asJson) {
    Print(DumpPage(session, store).dump(2));
  } else {
    Print(DrawPage(session, store));
  }
}

std::string OptionalText(const std::optional<int>& value) {
  return value.has_value() ? std::to_string(*value) : std::string("-");
}

std::string LockText(const settings::KeyState& state) {
  if (!state.locked) return "open";
  if (!state.lockReason.empty()) {
    return "locked: the administrator store " + Quoted(state.lockStore) + " cannot be read (" +
           state.lockReason + ")";
  }
  return "locked by the administrator" +
         (state.lockStore.empty() ? std::string() : " in " + Quoted(state.lockStore));
}

// The widths 41, 7, 15 and 7 are those of the heading in PrintList; change them in both places or
// the columns no longer line up.
std::string ListRow(const PartOption& option, const settings::KeyState& state) {
  return Pad(std::string(option.key), 41) + Pad(OptionalText(state.value), 7) +
         Pad(settings::OriginName(state.origin), 15) +
         Pad(ShownChecked(option, state.value) ? "on" : "off", 7) + LockText(state);
}

void PrintList(bool asJson) {
  PartStore store;
  const std::string adminPath = store.AdminStorePath();
  const bool admin = qorhost::IsAdminSession();
  if (asJson) {
    json::array_t all;
    for (const PartOption& option : PartOptions()) {
      all.push_back(OptionRecord(option, store.State(option), store));
    }
    Print(json(all).dump(2));
    return;
  }
  // The table is gathered here and printed in one go, so an exception while the stores are read
  // leaves no half list on standard output.
  std::ostringstream out;
  if (admin) {
    // The store the session writes, as it holds each option.
    const std::vector<settings::KeyState> held = store.AdminKeys();
    out << Pad("KEY", 41) << Pad("ADMIN", 7) << "LOCK\n";
    for (const PartOption& option : PartOptions()) {
      const auto found = std::find_if(held.begin(), held.end(), [&](const settings::KeyState& k) {
        return k.key == option.key;
      });
      // An option the store has no entry for gets a default KeyState, so it still has its row.
      const settings::KeyState state = found != held.end() ? *found : settings::KeyState{};
      out << Pad(std::string(option.key), 41) << Pad(OptionalText(state.adminValue), 7)
          << (state.locked ? "locked" : "open") << '\n';
    }
    out << "administrator store: " << (adminPath.empty() ? "none" : Quoted(adminPath)) << '\n';
  } else {
    out << Pad("KEY", 41) << Pad("VALUE", 7) << Pad("FROM", 15) << Pad("SHOWS", 7) << "LOCK\n";
    for (const PartOption& option : PartOptions()) {
      out << ListRow(option, store.State(option)) << '\n';
    }
  }
  Print(out.str());
}

void SayCancelled() { std::cerr << "qor-options: cancelled; nothing was saved\n"; }

}  // namespace qoroptions
