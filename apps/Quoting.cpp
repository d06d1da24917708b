// SPDX-License-Identifier: Apache-2.0
#include "Quoting.h"

namespace qoroptions {

namespace {

// text with control characters and bytes that are not UTF-8 as \xHH, cut
// after limit characters; the suffix says how long text was when cut.
std::string Escape(std::string_view text, std::size_t limit, std::string* cutSuffix) {
  std::string shown;
  std::size_t characters = 0;
  std::size_t at = 0;
  // Two hex digits per byte, high half first: 0x1b becomes \x1b.
  const auto escape = [&shown](unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
  };
  // The limit counts characters of the input, not bytes or the longer escaped output.
  while (at < text.size() && characters < limit) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The length of a well-formed UTF-8 sequence starting here, 0 if none.
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      length = 1;
      code = byte;
    } else if (byte >= 0xc2 && byte <= 0xf4) {
      // Lead bytes 0xc0, 0xc1 and those above 0xf4 start no valid sequence and keep length 0.
      length = byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
      // The mask keeps the lead byte's payload: for c3 a9 it is 0x1f, giving 3, and (3 << 6) |
      // 0x29 is U+00E9.
      code = byte & (0x7f >> length);
      for (std::size_t i = 1; i < length; ++i) {
        // Past the end the byte counts as 0, which fails the test below, so a sequence cut short
        // is not well formed.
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
    // U+0080 to U+009F are well-formed UTF-8 but control characters: U+009B shows as \xc2\x9b.
    if (length == 0 || code < 0x20 || (code >= 0x7f && code < 0xa0)) {
      // A bad sequence gives up one byte, so that the next byte is judged afresh.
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

std::string Quoted(const std::string& text) { return ShownArgument(text, std::string::npos); }

std::string ShownArgument(std::string_view text, std::size_t limit) {
  std::string suffix;
  const std::string shown = Escape(text, limit, &suffix);
  // The suffix stands outside the quotes, so it cannot be taken for part of the text.
  return "'" + shown + "'" + suffix;
}

std::string EscapedText(std::string_view text, std::size_t limit) {
  std::string suffix;
  const std::string shown = Escape(text, limit, &suffix);
  return shown + suffix;
}

}  // namespace qoroptions
