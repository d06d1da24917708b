#include "Commands.h"

#include "OptionsSession.h"
#include "PageView.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "Policy.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QORPrtHostConstants.h"
#include "QORSettingInfo.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Resources.h"
#include "qorhost/Settings.h"
#include "qorhost/StoreWatch.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>

namespace qoroptions {

namespace {

namespace settings = qorhost::settings;
using nlohmann::json;

[[noreturn]] void Usage(const std::string& sentence) { throw CommandError(kExitUsage, sentence); }
[[noreturn]] void Fail(const std::string& sentence) { throw CommandError(kExitRuntime, sentence); }

// A path or a text of the system, quoted and escaped but never cut.
std::string Quoted(const std::string& text) { return ShownArgument(text, std::string::npos); }

// strerror_r comes in two forms; whichever this C library has, the text is
// where that form puts it.
[[maybe_unused]] const char* TextOf(int /*xsiResult*/, const char* buffer) { return buffer; }
[[maybe_unused]] const char* TextOf(const char* gnuResult, const char* /*buffer*/) {
  return gnuResult;
}

// The C library's text for an errno value (strerror's buffer is shared).
std::string ErrorText(int error) {
  char buffer[256] = "";
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

const PartOption& OptionNamed(const std::string& name) {
  const PartOption* option = FindPartOption(name);
  if (option == nullptr) {
    Usage("unknown option name " + ShownArgument(name) + "; valid names are " + ValidNames());
  }
  return *option;
}

// The non-manifold warning option is on the page only when the host constant
// says so; asking for it otherwise is a mistake of the command line.
void CheckOnPage(const PartOption& option) {
  if (option.nonManifoldOption && prt_non_manifold_warning == 0) {
    Usage(std::string(option.button) + " (" + std::string(option.key) +
          ") is on the page only with --non-manifold-warning");
  }
}

std::optional<bool> ParseOnOff(std::string_view text) {
  if (text == "on" || text == "1") return true;
  if (text == "off" || text == "0") return false;
  return std::nullopt;
}

// The page writes on, off and the not-set value only; a command refuses to
// store anything else under its keys.
void CheckWrittenValue(const PartOption& option, int value) {
  if (IsWrittenValue(option, value)) return;
  Usage("the value " + std::to_string(value) + " is not one the page writes for " +
        std::string(option.button) + " (" + std::string(option.key) + "); its values are " +
        WrittenValuesText(option));
}

std::optional<int> ParseInt32(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

struct Assignment {
  const PartOption* option = nullptr;
  std::optional<std::string> value;  // none: NAME alone (a lock change)
};

Assignment SplitAssignment(const std::string& text, bool valueRequired) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    if (valueRequired) {
      Usage("malformed assignment " + ShownArgument(text) + ": write NAME=on or NAME=off");
    }
    return {&OptionNamed(text), std::nullopt};
  }
  return {&OptionNamed(text.substr(0, eq)), text.substr(eq + 1)};
}

// After Cancel (the changes were made, and then dropped).
void SayCancelled() { std::cerr << "qor-options: cancelled; nothing was saved\n"; }

// Standard output, ending with a line break; a failed write is an error.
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

std::string LockedSentence(const PartOption& option, const QORDlgLock* lock,
                           const settings::KeyState& state) {
  std::string s =
      "cannot change " + std::string(option.button) + " (" + std::string(option.key) + "): ";
  if (!state.lockReason.empty()) {
    return s + "the administrator store " + Quoted(state.lockStore) + " cannot be read (" +
           state.lockReason + "), so every option is locked; nothing was saved";
  }
  s += "it is locked by the administrator";
  std::optional<int> adminValue = state.adminValue;
  std::string origin = state.lockStore;
  if (lock != nullptr) {
    const QORSettingInfo& info = lock->GetSettingInfo();
    if (info.HasAdminValue()) adminValue = info.GetAdminValue();
    if (*info.GetOrigin() != '\0') origin = info.GetOrigin();
  }
  if (adminValue.has_value()) s += " at the value " + std::to_string(*adminValue);
  if (!origin.empty()) s += " in " + Quoted(origin);
  return s + "; nothing was saved";
}

// Writes text to file through a new temporary file beside it, so a failed
// export never leaves half a document under the file's name. The temporary
// file is created exclusively: an existing file or link of that name is never
// written through.
void WriteFileWhole(const std::string& file, const std::string& text) {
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

// A settings document is a few hundred bytes; this bounds what a mistaken
// FILE (/dev/zero, a large file) can make the program read.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;

// "-" is standard input. At most kMaxDocumentBytes.
std::string ReadFileWhole(const std::string& file) {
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

std::string OptionalText(const std::optional<int>& value) {
  return value.has_value() ? std::to_string(*value) : std::string("-");
}

std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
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

// One row of list (and of watch): key, value, where it comes from, what the
// page shows, the lock.
std::string ListRow(const PartOption& option, const settings::KeyState& state) {
  return Pad(std::string(option.key), 41) + Pad(OptionalText(state.value), 7) +
         Pad(settings::OriginName(state.origin), 15) +
         Pad(ShownChecked(option, state.value) ? "on" : "off", 7) + LockText(state);
}

// The options named, each once, in the order given.
std::vector<const PartOption*> OptionsNamed(const std::vector<std::string>& names) {
  std::vector<const PartOption*> options;
  for (const std::string& name : names) {
    const PartOption* option = &OptionNamed(name);
    if (std::find(options.begin(), options.end(), option) == options.end()) {
      options.push_back(option);
    }
  }
  return options;
}

std::string YesNo(bool yes) { return yes ? "yes" : "no"; }

[[noreturn]] void FailUnknownKey(const std::string& file, const std::string& key) {
  std::string known;
  for (const PartOption& o : PartOptions()) {
    if (!known.empty()) known += ", ";
    known += o.key;
  }
  Fail(Quoted(file) + " holds the unknown key " + ShownArgument(key) + "; the keys of \"" +
       std::string(kPartRepository) + "\" are " + known);
}

// The JSON document in text, read from file; a document that is no valid
// JSON or names a key twice in one object (which would otherwise quietly take
// its last value) fails with "nothing was <done>".
json ParseJsonText(const std::string& file, const std::string& text, const std::string& done) {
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

}  // namespace

namespace {

// Standard output as the program writes it: std::cout over file descriptor
// 1 through a buffer of its own, which keeps the first write's error (the C
// library's stream would leave only a flag, and errno is long overwritten
// by the time the program asks). After an error, output is dropped.
class StandardOutputBuffer final : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(m_buffer, m_buffer + sizeof m_buffer); }
  int Error() const noexcept { return m_error; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() noexcept {
    const char* at = pbase();
    const char* const end = pptr();
    while (m_error == 0 && at < end) {
      const ssize_t n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(end - at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        m_error = errno;
      } else {
        at += n;
      }
    }
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return m_error == 0;
  }

  char m_buffer[8192];
  int m_error = 0;
};

StandardOutputBuffer* g_standardOutput = nullptr;

}  // namespace

void UseStandardOutputBuffer() {
  // Never destroyed: std::cout is flushed once more when the program ends.
  static StandardOutputBuffer* const buffer = new StandardOutputBuffer;
  std::cout.flush();
  std::cout.rdbuf(buffer);
  g_standardOutput = buffer;
}

void CheckStandardOutput() {
  std::cout.flush();
  int error = g_standardOutput != nullptr ? g_standardOutput->Error() : 0;
  if (g_standardOutput == nullptr && std::fflush(stdout) != 0) error = errno;
  if (error == 0 && std::cout) return;
  Fail("cannot write to standard output" + (error != 0 ? ": " + ErrorText(error) : std::string()));
}

void SayStoreMessages() {
  for (const std::string& message : settings::TakeMessages()) {
    std::cerr << "qor-options: " << message << '\n';
  }
}

void DropStoreMessages() { static_cast<void>(settings::TakeMessages()); }

namespace {

// text with control characters and bytes that are not UTF-8 as \xHH, cut
// after limit characters; the suffix says how long text was when cut.
std::string Escape(std::string_view text, std::size_t limit, std::string* cutSuffix) {
  std::string shown;
  std::size_t characters = 0;
  std::size_t at = 0;
  const auto escape = [&shown](unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
  };
  while (at < text.size() && characters < limit) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The length of a well-formed UTF-8 sequence starting here, 0 if none.
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      length = 1;
      code = byte;
    } else if (byte >= 0xc2 && byte <= 0xf4) {
      length = byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
      code = byte & (0x7f >> length);
      for (std::size_t i = 1; i < length; ++i) {
        const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
        if ((next & 0xc0) != 0x80) {
          length = 0;
          break;
        }
        code = (code << 6) | (next & 0x3f);
      }
      const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
      if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) length = 0;
    }
    if (length == 0 || code < 0x20 || (code >= 0x7f && code < 0xa0)) {
      if (length == 0) length = 1;
      for (std::size_t i = 0; i < length; ++i) escape(static_cast<unsigned char>(text[at + i]));
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
    ++characters;
  }
  cutSuffix->clear();
  if (at < text.size()) *cutSuffix = "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

}  // namespace

std::string ShownArgument(std::string_view text, std::size_t limit) {
  std::string suffix;
  const std::string shown = Escape(text, limit, &suffix);
  return "'" + shown + "'" + suffix;
}

std::string EscapedText(std::string_view text, std::size_t limit) {
  std::string suffix;
  const std::string shown = Escape(text, limit, &suffix);
  return shown + suffix;
}

int RunShow(bool asJson) {
  PartStore store;
  OptionsSession session;
  PrintPage(session, store, asJson);
  // Closing the dialog without OK.
  session.Cancel();
  return kExitOk;
}

namespace {

// The administrator's values and locks go straight to the administrator
// store; the page plays no part in them.
int RunAdminSet(const std::vector<std::string>& assignments, bool cancel, LockChange lock,
                bool quiet) {
  struct Change {
    const PartOption* option;
    std::optional<int> value;
  };
  std::vector<Change> changes;
  for (const std::string& text : assignments) {
    const Assignment a = SplitAssignment(text, lock == LockChange::Keep);
    std::optional<int> value;
    if (a.value.has_value()) {
      if (const auto onOff = ParseOnOff(*a.value); onOff.has_value()) {
        value = *onOff ? 1 : 0;
      } else {
        value = ParseInt32(*a.value);
      }
      if (!value.has_value()) {
        Usage("malformed value " + ShownArgument(*a.value) + " for " + std::string(a.option->key) +
              ": write on, off or one of " + WrittenValuesText(*a.option));
      }
      CheckWrittenValue(*a.option, *value);
    }
    changes.push_back({a.option, value});
  }
  CheckOneAdministratorStore("set");
  PartStore::CheckAdminWritable();
  PartStore store;
  for (const Change& c : changes) {
    if (c.value.has_value()) store.WriteAdminValue(*c.option, *c.value);
    if (lock != LockChange::Keep) store.SetAdminLock(*c.option, lock == LockChange::Lock);
  }
  if (cancel) {
    store.Rollback();
  } else {
    store.Save();
  }
  const int code = quiet ? kExitOk : RunList(false);
  if (cancel) SayCancelled();
  return code;
}

// Clicks on the page's check buttons, as a user, then OK or Cancel.
int RunUserSet(const std::vector<std::string>& assignments, bool cancel, bool quiet) {
  struct Click {
    const PartOption* option;
    bool on;
  };
  std::vector<Click> clicks;
  for (const std::string& text : assignments) {
    const Assignment a = SplitAssignment(text, true);
    const std::optional<bool> on = ParseOnOff(*a.value);
    if (!on.has_value()) {
      Usage("malformed value " + ShownArgument(*a.value) + " for " + std::string(a.option->button) +
            ": write on or off");
    }
    CheckOnPage(*a.option);
    clicks.push_back({a.option, *on});
  }

  PartStore store;
  store.CheckChangesAllowed();
  OptionsSession session;
  for (const Click& c : clicks) {
    QORDlgCheckButton* button = session.Button(*c.option);
    if (button == nullptr) {
      session.Cancel();
      Fail("the page has no check button " + std::string(c.option->button) + "; nothing was saved");
    }
    const unsigned int wanted = c.on ? QORDlgChecked : QORDlgUnchecked;
    const unsigned int state = qorhost::HostSide::ShownState(*button);
    if (state == wanted) continue;
    // A click toggles between the two states; a button in neither state is
    // set to the wanted one as a user's choice.
    const QORResult r = (state == QORDlgChecked || state == QORDlgUnchecked)
                            ? qorhost::HostSide::UserClick(*button)
                            : qorhost::HostSide::UserSetState(*button, wanted);
    if (r == QOR_E_INSENSITIVE) {
      session.Cancel();
      Fail(LockedSentence(*c.option, session.Lock(*c.option), store.State(*c.option)));
    }
    if (!QORSucceeded(r)) {
      session.Cancel();
      Fail("the check button " + std::string(c.option->button) + " refused the click (error " +
           std::to_string(r) + "); nothing was saved");
    }
  }
  if (cancel) {
    session.Cancel();
  } else {
    session.Ok();
    store.CheckSaved();
  }
  // Shows what the store holds now, after OK or Cancel: after Cancel, the
  // page as it was, whatever the page said while the buttons were clicked.
  session.ShowStoredValues();
  if (!quiet) PrintPage(session, store, false);
  if (cancel) SayCancelled();
  return kExitOk;
}

}  // namespace

int RunSet(const std::vector<std::string>& assignments, bool cancel, LockChange lock, bool quiet) {
  if (assignments.empty()) Usage("set needs at least one NAME=on or NAME=off");
  if (qorhost::IsAdminSession()) return RunAdminSet(assignments, cancel, lock, quiet);
  if (lock != LockChange::Keep) {
    Usage("--lock and --unlock are administrator commands; add --admin");
  }
  return RunUserSet(assignments, cancel, quiet);
}

namespace {

// The administrator's values and locks of options go, in the store the
// session writes.
int RunAdminReset(const std::vector<const PartOption*>& options, bool cancel) {
  CheckOneAdministratorStore("reset");
  if (!cancel) PartStore::CheckAdminWritable();
  PartStore store;
  store.Checkpoint();
  for (const PartOption* option : options) {
    store.SetAdministrator(std::string(option->key), std::nullopt, false);
  }
  if (cancel) {
    store.Rollback();
  } else {
    store.Save();
  }
  const int code = RunList(false);
  if (cancel) SayCancelled();
  return code;
}

}  // namespace

int RunReset(const std::vector<std::string>& names, bool cancel) {
  if (names.empty() && qorhost::IsAdminSession()) {
    Usage("--admin reset needs the names of the options whose administrator value and lock go");
  }
  if (names.empty()) {
    PartStore store;
    if (!cancel) store.CheckChangesAllowed();
    OptionsSession session;
    session.Reset();
    if (cancel) {
      session.Cancel();
    } else {
      session.Ok();
      store.CheckSaved();
    }
    // What stays: the reset after OK, the page as it was after Cancel.
    session.ShowStoredValues();
    PrintPage(session, store, false);
    if (cancel) SayCancelled();
    return kExitOk;
  }
  // Named options: their values go whether the page's reset would drop them
  // or not, and whether the page shows them or not.
  const std::vector<const PartOption*> options = OptionsNamed(names);
  if (qorhost::IsAdminSession()) return RunAdminReset(options, cancel);
  PartStore store;
  if (!cancel) store.CheckChangesAllowed();
  store.Checkpoint();
  for (const PartOption* option : options) store.ResetValue(*option);
  if (cancel) {
    store.Rollback();
  } else {
    store.Save();
  }
  OptionsSession session;
  PrintPage(session, store, false);
  session.Cancel();
  if (cancel) SayCancelled();
  return kExitOk;
}

int RunGet(const std::string& name, bool asJson) {
  const PartOption& option = OptionNamed(name);
  PartStore store;
  const settings::KeyState state = store.State(option);
  if (asJson) {
    Print(OptionRecord(option, state, store).dump(2));
  } else {
    Print(ShownChecked(option, state.value) ? "on" : "off");
  }
  return kExitOk;
}

int RunDescribe(const std::string& name, bool asJson) {
  const PartOption& option = OptionNamed(name);
  const settings::SchemaKey& key = *option.schemaKey;
  const std::string text =
      qorhost::resources::Lookup(PartSchema().resourceFile, option.button).value_or("");
  PartStore store;
  const settings::KeyState state = store.State(option);
  const std::string adminPath = store.AdminStorePath();
  const json record = OptionRecord(option, state, store);
  if (asJson) {
    json j = record;
    j["text"] = text;
    j["kind"] = "on-off";
    j["values"] = {{"on", key.onValue}, {"off", key.offValue}};
    j["shownWhenNotSet"] = key.shownWhenNotSet ? "on" : "off";
    j["reset"] = key.inReset;
    j["needsHostConstant"] = key.needsHostConstant;
    Print(j.dump(2));
    return kExitOk;
  }
  std::ostringstream out;
  out << "key: " << option.key << '\n'
      << "button: " << option.button << '\n'
      << "text: " << text << '\n'
      << "kind: on-off (on " << key.onValue << ", off " << key.offValue << ")\n"
      << "shows when not set: " << (key.shownWhenNotSet ? "on" : "off") << '\n'
      << "the page's reset drops it: " << YesNo(key.inReset) << '\n'
      << "on the page: " << (key.needsHostConstant ? "with --non-manifold-warning" : "always")
      << '\n'
      << "value: " << OptionalText(state.value) << '\n'
      << "from: " << settings::OriginName(state.origin) << '\n'
      << "store: " << (record.at("store").is_null() ? "-" : record.at("store").get<std::string>())
      << '\n'
      << "shows: " << (ShownChecked(option, state.value) ? "on" : "off") << '\n'
      << "user value: " << OptionalText(state.userValue) << '\n'
      << "administrator value: " << OptionalText(state.adminValue) << '\n'
      << "lock: " << LockText(state) << '\n';
  Print(out.str());
  return kExitOk;
}

int RunList(bool asJson) {
  PartStore store;
  const std::string adminPath = store.AdminStorePath();
  const bool admin = qorhost::IsAdminSession();
  if (asJson) {
    json::array_t all;
    for (const PartOption& option : PartOptions()) {
      all.push_back(OptionRecord(option, store.State(option), store));
    }
    Print(json(all).dump(2));
    return kExitOk;
  }
  std::ostringstream out;
  if (admin) {
    out << Pad("KEY", 41) << Pad("ADMIN", 7) << "LOCK\n";
    for (const PartOption& option : PartOptions()) {
      const settings::KeyState state = store.State(option);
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
  return kExitOk;
}

namespace {

std::atomic<qorhost::StoreWatcher*> g_watcher{nullptr};

extern "C" void StopWatching(int /*signal*/) {
  if (qorhost::StoreWatcher* watcher = g_watcher.load()) watcher->Interrupt();
}

// Installs StopWatching for SIGINT and SIGTERM while it lives.
class StopOnSignals {
 public:
  explicit StopOnSignals(qorhost::StoreWatcher& watcher) {
    g_watcher.store(&watcher);
    struct sigaction action {};
    action.sa_handler = StopWatching;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_int);
    sigaction(SIGTERM, &action, &m_term);
  }
  ~StopOnSignals() {
    sigaction(SIGINT, &m_int, nullptr);
    sigaction(SIGTERM, &m_term, nullptr);
    g_watcher.store(nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction m_int {};
  struct sigaction m_term {};
};

// What the stores hold now for options, read afresh from the files.
std::vector<settings::KeyState> ReadStates(const std::vector<const PartOption*>& options) {
  std::vector<settings::KeyState> states;
  {
    PartStore store;
    for (const PartOption* option : options) states.push_back(store.State(*option));
  }
  settings::DropAllRepositories();
  return states;
}

}  // namespace

int RunWatch(const std::vector<std::string>& names, bool asJson) {
  std::vector<const PartOption*> options = OptionsNamed(names);
  if (names.empty()) {
    for (const PartOption& option : PartOptions()) options.push_back(&option);
  }
  // Every reading from now on opens the same files.
  const settings::StorePaths paths = settings::CurrentStorePaths();
  settings::SetStorePaths(paths);
  // Watching starts before the first reading, so no change falls between.
  std::vector<std::string> watched{paths.user};
  for (const std::string& admin : settings::AdminStoreCascade(paths)) watched.push_back(admin);
  qorhost::StoreWatcher watcher(watched);
  const StopOnSignals stop(watcher);
  std::vector<settings::KeyState> before = ReadStates(options);
  while (!watcher.Interrupted()) {
    if (watcher.Wait().empty()) continue;
    std::vector<settings::KeyState> now;
    try {
      now = ReadStates(options);
    } catch (const StoreError& e) {
      // The store's fault is said; the next change reads again.
      DropStoreMessages();
      std::cerr << "qor-options: " << e.what() << '\n';
      continue;
    }
    SayStoreMessages();
    PartStore store;  // for the stores' paths in the lines
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (now[i].value == before[i].value && now[i].locked == before[i].locked) continue;
      if (asJson) {
        Print(OptionRecord(*options[i], now[i], store).dump());
      } else {
        Print(ListRow(*options[i], now[i]));
      }
    }
    before = std::move(now);
  }
  return kExitOk;
}

int RunExport(const std::string& file) {
  if (qorhost::IsAdminSession()) return RunPolicyExport(file);
  PartStore store;
  json values = json::object();
  for (const PartOption& option : PartOptions()) {
    const settings::KeyState state = store.State(option);
    if (state.userValue.has_value()) values[std::string(option.key)] = *state.userValue;
  }
  json document;
  document[std::string(kPartRepository)] = values;
  const std::string text = document.dump(2) + "\n";
  if (file.empty() || file == "-") {
    std::cout << text;
    CheckStandardOutput();
  } else {
    WriteFileWhole(file, text);
  }
  return kExitOk;
}

int RunImport(const std::string& file, bool skipLocked) {
  const json document = ParseJsonText(file, ReadFileWhole(file), "imported");

  // The whole document is checked before anything is written.
  const std::string part(kPartRepository);
  if (!document.is_object() || !document.contains(part) || !document[part].is_object()) {
    Fail(Quoted(file) + " holds no \"" + part + "\" object of settings");
  }
  for (const auto& [repository, ignored] : document.items()) {
    if (repository != part) {
      Fail(Quoted(file) + " holds the repository " + ShownArgument(repository) + "; only \"" +
           part + "\" can be imported");
    }
  }
  struct Value {
    const PartOption* option;
    int value;
  };
  std::vector<Value> values;
  for (const auto& [key, value] : document[part].items()) {
    const PartOption* option = FindPartOption(key);
    if (option == nullptr || option->key != key) FailUnknownKey(file, key);
    const bool fits =
        (value.is_number_integer() && !value.is_number_unsigned() &&
         value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
         value.get<std::int64_t>() <= std::numeric_limits<int>::max()) ||
        (value.is_number_unsigned() &&
         value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()));
    if (!fits) {
      Fail(Quoted(file) + ": the value of " + key + " must be a 32-bit integer, not " +
           value.dump());
    }
    values.push_back({option, static_cast<int>(value.get<std::int64_t>())});
  }

  PartStore store;
  store.CheckChangesAllowed();
  std::vector<Value> apply;
  std::string locked;
  std::size_t unchanged = 0;
  for (const Value& v : values) {
    const settings::KeyState state = store.State(*v.option);
    // A value the key already has (as the user's value, or as what it reads
    // as, a lock's value included) is no change: nothing to check, refuse
    // or write. So what export wrote always imports back.
    if (state.userValue == v.value || state.value == v.value) {
      ++unchanged;
      continue;
    }
    CheckWrittenValue(*v.option, v.value);
    if (state.locked) {
      locked += (locked.empty() ? "" : ", ") + std::string(v.option->key);
      continue;
    }
    apply.push_back(v);
  }
  if (!locked.empty()) {
    if (!skipLocked) {
      Fail(Quoted(file) + " sets keys the administrator locked (" + locked +
           "); nothing was imported (--skip-locked imports the others)");
    }
    std::cerr << "qor-options: skipped the locked keys " << locked << '\n';
  }

  store.Checkpoint();
  try {
    for (const Value& v : apply) store.WriteUserValue(*v.option, v.value);
    store.Save();
  } catch (...) {
    store.Rollback();
    throw;
  }
  std::cout << "imported " << apply.size() << (apply.size() == 1 ? " setting" : " settings")
            << " into " << Quoted(store.UserStorePath());
  if (unchanged > 0) std::cout << " (" << unchanged << " already as given)";
  std::cout << '\n';
  CheckStandardOutput();
  return kExitOk;
}

void CheckOneAdministratorStore(const std::string& command) {
  if (std::string reason;
      settings::AdminSessionStore(settings::CurrentStorePaths(), &reason).empty()) {
    Usage("--admin " + command + ": " + reason);
  }
}

std::string ReadDocument(const std::string& file) { return ReadFileWhole(file); }

void WriteDocument(const std::string& file, const std::string& text) { WriteFileWhole(file, text); }

nlohmann::json ParseDocument(const std::string& file, const std::string& text,
                             const std::string& done) {
  return ParseJsonText(file, text, done);
}

}  // namespace qoroptions
