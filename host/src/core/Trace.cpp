#include "qorhost/Trace.h"

#include "QORBaseUnknown.h"
#include "QORDialog.h"
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"

#include <cstdio>
#include <mutex>

namespace qorhost::trace {

namespace detail {
std::atomic<bool> g_enabled{false};
}

namespace {

struct Sink {
  std::mutex mutex;
  std::FILE* file = nullptr;
  bool memory = false;
  std::vector<nlohmann::json> entries;
  long long seq = 0;

  void CloseLocked() {
    if (file != nullptr) {
      std::fclose(file);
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
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  s.CloseLocked();
  detail::g_enabled.store(false);
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    if (error != nullptr) *error = "cannot open trace file " + path;
    return false;
  }
  s.file = f;
  s.seq = 0;
  detail::g_enabled.store(true);
  return true;
}

void StartInMemory() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  s.CloseLocked();
  s.memory = true;
  s.entries.clear();
  s.seq = 0;
  detail::g_enabled.store(true);
}

void Stop() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  detail::g_enabled.store(false);
  s.CloseLocked();
}

std::vector<nlohmann::json> TakeEntries() {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  std::vector<nlohmann::json> out;
  out.swap(s.entries);
  return out;
}

void Emit(std::string_view call, const nlohmann::json* self, nlohmann::json args,
          const nlohmann::json* result) {
  Sink& s = TheSink();
  std::lock_guard lock(s.mutex);
  if (!detail::g_enabled.load(std::memory_order_relaxed)) return;
  nlohmann::json entry = nlohmann::json::object();
  entry["seq"] = ++s.seq;
  entry["call"] = std::string(call);
  if (self != nullptr) entry["self"] = *self;
  entry["args"] = std::move(args);
  if (result != nullptr) entry["result"] = *result;
  if (s.file != nullptr) {
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fputc('\n', s.file);
    std::fflush(s.file);
  }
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
  if (text == nullptr) return nullptr;
  return text;
}

nlohmann::json IntAt(const int* value) {
  if (value == nullptr) return nullptr;
  return *value;
}

}  // namespace qorhost::trace
