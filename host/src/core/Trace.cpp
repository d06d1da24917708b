// SPDX-License-Identifier: Apache-2.0
#include "qorhost/Trace.h"

#include "QORBaseUnknown.h"
#include "QORDialog.h"
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

// Records traced calls as JSON objects, either appended to a file or kept in memory, depending on
// which start function ran last. A single sink behind one mutex holds the state, and this flag
// says whether a trace is running; Emit tests it under the mutex before it touches the sink. Both
// start functions close the previous target first, and TakeEntries empties the memory list. The
// small helpers at the end turn names and pointers into JSON values, with null for a null pointer.
std::atomic<bool> QORHostTraceActive{false};

namespace qorhost::trace {

namespace {

struct Sink {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::string path;
  // A trace that lost an entry says so once, on standard error: a reader of
  // the file must not take it for complete.
  bool lostEntries = false;
  bool memory = false;
  std::vector<nlohmann::json> entries;
  long long seq = 0;

  // Needs the mutex held and errno still as the failed call left it.
  void NoteLostLocked() {
    if (lostEntries) return;
    lostEntries = true;
    const std::string why = std::error_code(errno, std::generic_category()).message();
    (void)std::fprintf(stderr, "qor: trace: cannot write the trace %s (%s); it is incomplete\n",
                       path.c_str(), why.c_str());
  }

  // Leaves the collected entries and the loss flag alone, so TakeEntries and Incomplete still
  // answer after Stop.
  void CloseLocked() {
    if (file != nullptr) {
      // Closing flushes what is still buffered, so an entry can be lost even here.
      if (std::fclose(file) != 0) NoteLostLocked();
      file = nullptr;
    }
    memory = false;
  }
};

Sink& TheSink() {
  static Sink* sink = new Sink;  // never destroyed: traced calls may run during exit
  return *sink;
}

}  // namespace

bool StartToFile(const std::string& path, std::string* error) {
  {
    Sink& s = TheSink();
    std::lock_guard lock(s.mutex);
    s.CloseLocked();
    // Switched off before the open, so a failed open leaves no trace running.
    QORHostTraceActive.store(false);
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) {
      if (error != nullptr) *error = std::error_code(errno, std::generic_category()).message();
      return false;
    }
    s.file = f;
    s.path = path;
    s.lostEntries = false;
    s.seq = 0;
    QORHostTraceActive.store(true);
  }
  // Runs append to one file: each starts with this entry, so a reader can
  // tell where it begins (the program, its process, the time in UTC).
  char started[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) != nullptr) {
    static_cast<void>(std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc));
  }
  // Emit locks the sink's mutex itself, which is why the block above ends first.
  Emit("host:TraceStart", nullptr,
       nlohmann::json::array(
           {program_invocation_short_name, static_cast<long long>(::getpid()), started}),
       nullptr);
  return true;
}

void StartInMemory() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  s.CloseLocked();
  s.memory = true;
  s.entries.clear();
  s.seq = 0;
  QORHostTraceActive.store(true);
}

void Stop() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  QORHostTraceActive.store(false);
  s.CloseLocked();
}

bool Incomplete() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  return s.lostEntries;
}

std::vector<nlohmann::json> TakeEntries() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  std::vector<nlohmann::json> out;
  // The numbering goes on after a take: with 3 entries taken, the next one has seq 4.
  out.swap(s.entries);
  return out;
}

void Emit(std::string_view call, const nlohmann::json* self, nlohmann::json args,
          const nlohmann::json* result) {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  // Relaxed order is enough, as the flag is stored under this same mutex. A call that waited while
  // Stop ran ends here.
  if (!QORHostTraceActive.load(std::memory_order_relaxed)) return;
  nlohmann::json entry = nlohmann::json::object();
  entry["seq"] = ++s.seq;
  entry["call"] = std::string(call);
  if (self != nullptr) entry["self"] = *self;
  entry["args"] = std::move(args);
  if (result != nullptr) entry["result"] = *result;
  if (s.file != nullptr) {
    // Invalid UTF-8 is replaced, where the default handler would throw. Line breaks inside strings
    // are escaped, so one entry is one line.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Flushed per entry, so entries already written survive a crash of the process. The chain
    // stops at the first failure, before a later call can change errno.
    const bool written = std::fwrite(line.data(), 1, line.size(), s.file) == line.size() &&
                         std::fputc('\n', s.file) != EOF && std::fflush(s.file) == 0;
    if (!written) s.NoteLostLocked();
  }
  // Must stay last, since it moves the entry away.
  if (s.memory) s.entries.push_back(std::move(entry));
}

nlohmann::json Name(const QORDialog* widget) {
  if (widget == nullptr) return nullptr;
  return widget->GetName();
}

nlohmann::json Name(const QORSysSettingRepository* r) {
  if (r == nullptr) return nullptr;
  return r->GetName();
}

nlohmann::json Name(const QORSettingInfo* info) {
  // An info that is not filled counts as absent, like a null pointer.
  if (info == nullptr || !info->IsFilled()) return nullptr;
  return info->GetKey();
}

nlohmann::json Component(const QORBaseUnknown* object) {
  if (object == nullptr) return nullptr;
  const char* name = object->IsA();
  if (name == nullptr) return nullptr;
  return name;
}

nlohmann::json Text(const char* text) {
  // A JSON string cannot be built from a null char pointer, hence the test.
  if (text == nullptr) return nullptr;
  return text;
}

nlohmann::json IntAt(const int* value) {
  if (value == nullptr) return nullptr;
  return *value;
}

}  // namespace qorhost::trace
