// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the resource file parser: any input either parses into
// keys and texts that obey the format, or fails with an error on a line of
// the input; it never crashes, hangs or reads out of bounds.
#include "qorhost/Resources.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  qorhost::resources::ResourceTable table;
  qorhost::resources::ParseError error;
  if (qorhost::resources::Parse(content, "fuzz.qres", &table, &error)) {
    for (const auto& [key, text] : table) {
      Check(qorhost::resources::IsValidKey(key));
      // Texts hold no raw control characters other than the escaped ones.
      for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        Check((u >= 0x20 && u != 0x7F) || c == '\n' || c == '\t');
      }
    }
  } else {
    Check(table.empty());
    Check(!error.message.empty());
    Check(error.file == "fuzz.qres");
    std::size_t lines = 1;
    for (const char c : content) lines += c == '\n' ? 1 : 0;
    Check(error.line >= 0 && static_cast<std::size_t>(error.line) <= lines);
  }
  return 0;
}
