// SPDX-License-Identifier: Apache-2.0
// The host's trace: one JSON object per line for every host operation a
// module calls and every protocol call the host makes into a module, in the
// order they happen. The format of an entry and how each argument is shown:
// docs/trace-format.md.
//
// Cost when off: one relaxed atomic load per traced operation; arguments are
// only turned into JSON when tracing is on (use QOR_TRACE).
#pragma once

#include "qorhost/ServicesExport.h"

#include "QORTraceSwitch.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

class QORBaseUnknown;
class QORDialog;
class QORSettingInfo;
class QORSysSettingRepository;

namespace qorhost::trace {

inline bool Enabled() noexcept { return QORHostTraceActive.load(std::memory_order_relaxed); }

// Starts tracing into a file (appending) or into memory; either replaces the
// previous sink. The sequence number restarts at 1. Returns false (and leaves
// tracing off) when the file cannot be opened.
QOR_HOST_SERVICES_API bool StartToFile(const std::string& path, std::string* error = nullptr);
QOR_HOST_SERVICES_API void StartInMemory();
QOR_HOST_SERVICES_API void Stop();
// Whether the trace file last started lost an entry (or its closing failed):
// it is incomplete, which was said once on standard error. Stays so after
// Stop, until the next start.
QOR_HOST_SERVICES_API bool Incomplete();
// The entries recorded in memory since StartInMemory (or the last Take).
QOR_HOST_SERVICES_API std::vector<nlohmann::json> TakeEntries();

// Appends one entry. self may be null (free and static operations).
QOR_HOST_SERVICES_API void Emit(std::string_view call, const nlohmann::json* self,
                                nlohmann::json args, const nlohmann::json* result = nullptr);

// How arguments are shown.
QOR_HOST_SERVICES_API nlohmann::json Name(const QORDialog* widget);           // its name, or null
QOR_HOST_SERVICES_API nlohmann::json Name(const QORSysSettingRepository* r);  // its name, or null
QOR_HOST_SERVICES_API nlohmann::json Name(
    const QORSettingInfo* info);  // its key, or null if never filled
QOR_HOST_SERVICES_API nlohmann::json Component(const QORBaseUnknown* object);  // IsA(), or null
QOR_HOST_SERVICES_API nlohmann::json Text(const char* text);   // the string, or null
QOR_HOST_SERVICES_API nlohmann::json IntAt(const int* value);  // *value, or null

}  // namespace qorhost::trace

// QOR_TRACE(call, self, arg...): self and the arguments are expressions that
// convert to nlohmann::json, evaluated only when tracing is on. Build nested
// lists with nlohmann::json::array(...) explicitly (a braced pair would read
// as an object).
#define QOR_TRACE(call, self, ...)                                                              \
  do {                                                                                          \
    if (::qorhost::trace::Enabled()) {                                                          \
      const ::nlohmann::json qor_trace_self_ = (self);                                          \
      ::qorhost::trace::Emit((call), &qor_trace_self_, ::nlohmann::json::array({__VA_ARGS__})); \
    }                                                                                           \
  } while (false)

// For free and static operations: no self.
#define QOR_TRACE_STATIC(call, ...)                                                    \
  do {                                                                                 \
    if (::qorhost::trace::Enabled()) {                                                 \
      ::qorhost::trace::Emit((call), nullptr, ::nlohmann::json::array({__VA_ARGS__})); \
    }                                                                                  \
  } while (false)
