// SPDX-License-Identifier: Apache-2.0
// The resource file parser (format: qorhost/Resources.h). Depends on nothing
// but the standard library, so the fuzz target builds it on its own.
#include "qorhost/Resources.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace qorhost::resources {

namespace {

constexpr std::size_t kMaxKeyLength = 128;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Returns the offset of the first bad byte, or npos.
std::size_t FirstInvalidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07u, min = 0x10000;
    } else {
      return i;
    }
    if (n - i < len) return i;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool Fail(ParseError* error, std::string_view file, int line, std::string message) {
  if (error != nullptr) *error = ParseError{std::string(file), line, std::move(message)};
  return false;
}

std::string Printable(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  static const char* hex = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 0xF];
}

// The steps of Parse, one line at a time; each returns what is wrong with
// its part of the line, or nothing.

// Every byte of a line: strict UTF-8, no control character but a tab.
std::string CheckCharacters(std::string_view line) {
  if (const auto bad = FirstInvalidUtf8(line); bad != std::string_view::npos) {
    return "invalid UTF-8 at column " + std::to_string(bad + 1);
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto u = static_cast<unsigned char>(line[i]);
    if ((u < 0x20 && line[i] != '\t') || u == 0x7F) {
      return "control character (" + Printable(line[i]) + ") at column " + std::to_string(i + 1);
    }
  }
  return {};
}

// The key before '=': well formed and not seen on an earlier line (the
// table holds the keys seen so far; lines are what they were read from,
// looked through again only to say where a repeated key came first).
std::string CheckKey(std::string_view key, const ResourceTable& seen,
                     const std::vector<std::pair<std::string_view, int>>& lines) {
  if (key.empty()) return "missing key before '='";
  if (!IsValidKey(key)) {
    return "bad key '" + std::string(key) +
           "' (letters, digits, '_', '.', '-', starting with a letter or '_', at "
           "most 128 characters)";
  }
  if (seen.find(key) != seen.end()) {
    int first = 0;
    for (const auto& [k, line] : lines) {
      if (k == key) {
        first = line;
        break;
      }
    }
    return "duplicate key '" + std::string(key) + "' (first on line " + std::to_string(first) + ")";
  }
  return {};
}

// The text after '=' with its escapes (\n, \t, \\) replaced.
std::string Unescape(std::string_view raw, std::string& text) {
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      // The run up to the next backslash, whole.
      const std::size_t end = std::min(raw.find('\\', i), raw.size());
      text.append(raw.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (i + 1 == raw.size()) return "a backslash ends the line (write \\\\ for one)";
    const char next = raw[++i];
    switch (next) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        return "unknown escape: a backslash before " + Printable(next) + R"( (known: \n, \t, \\))";
    }
  }
  return {};
}

}  // namespace

std::string ParseError::What() const { return file + ":" + std::to_string(line) + ": " + message; }

bool IsValidKey(std::string_view key) noexcept {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  const char first = key.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) {
    return false;
  }
  for (const char c : key) {
    if (!IsKeyChar(c)) return false;
  }
  return true;
}

bool Parse(std::string_view content, std::string_view file, ResourceTable* table,
           ParseError* error) {
  if (table != nullptr) table->clear();
  ResourceTable result;
  std::vector<std::pair<std::string_view, int>> keyLines;
  if (content.size() > kMaxFileSize) {
    return Fail(error, file, 0,
                "the file is larger than " + std::to_string(kMaxFileSize) + " bytes");
  }
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);

  int lineNo = 0;
  while (!content.empty()) {
    ++lineNo;
    const auto eol = content.find('\n');
    std::string_view line = content.substr(0, eol);
    content = eol == std::string_view::npos ? std::string_view() : content.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (std::string problem = CheckCharacters(line); !problem.empty()) {
      return Fail(error, file, lineNo, std::move(problem));
    }
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;

    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
      return Fail(error, file, lineNo, "expected 'Key = text'");
    }
    const std::string_view key = Trim(trimmed.substr(0, eq));
    if (std::string problem = CheckKey(key, result, keyLines); !problem.empty()) {
      return Fail(error, file, lineNo, std::move(problem));
    }
    std::string text;
    if (std::string problem = Unescape(Trim(trimmed.substr(eq + 1)), text); !problem.empty()) {
      return Fail(error, file, lineNo, std::move(problem));
    }
    keyLines.emplace_back(key, lineNo);
    result.emplace(std::string(key), std::move(text));
  }
  if (table != nullptr) *table = std::move(result);
  return true;
}

}  // namespace qorhost::resources
