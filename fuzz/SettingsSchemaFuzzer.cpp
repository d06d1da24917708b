// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the settings schema reader: any input either reads as
// a schema whose names are all valid and distinct, or is refused with one
// sentence naming the file; it never crashes, hangs or recurses without end.
#include "qorhost/SettingsSchema.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool PlainName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  qorhost::settings::SettingsSchema schema;
  std::string error;
  if (qorhost::settings::ParseSchema(content, "fuzz.schema.json", &schema, &error)) {
    Check(error.empty());
    Check(PlainName(schema.repository) && PlainName(schema.page));
    std::set<std::string> names;
    for (const qorhost::settings::SchemaKey& k : schema.keys) {
      Check(PlainName(k.key) && PlainName(k.button) && PlainName(k.widgets.lock));
      Check(k.onValue != k.offValue);
      Check(names.insert(k.key).second);
      Check(k.button == k.key || names.insert(k.button).second);
    }
  } else {
    Check(error.rfind("settings schema 'fuzz.schema.json': ", 0) == 0);
    Check(error.size() > std::string_view("settings schema 'fuzz.schema.json': ").size());
  }
  return 0;
}
