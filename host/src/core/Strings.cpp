// SPDX-License-Identifier: Apache-2.0
#include "QORString.h"
#include "QORUnicodeString.h"

// Wraps text in two value classes that each own a copy of the bytes and turn a null pointer into
// empty text. Both compare byte by byte, but their lengths differ: QORString counts bytes,
// QORUnicodeString counts the characters of UTF-8 text.
QORString::QORString() = default;
QORString::QORString(const char* text) : m_text(text != nullptr ? text : "") {}
QORString::QORString(const QORString& other) = default;
QORString& QORString::operator=(const QORString& other) = default;
QORString::~QORString() = default;
// The pointer belongs to this object and is good only until the text is assigned to or destroyed.
QORString::operator const char*() const noexcept { return m_text.c_str(); }
const char* QORString::CastToCharPtr() const noexcept { return m_text.c_str(); }
int QORString::GetLengthInChar() const noexcept { return static_cast<int>(m_text.size()); }
bool QORString::operator==(const QORString& other) const noexcept { return m_text == other.m_text; }

QORUnicodeString::QORUnicodeString() = default;
QORUnicodeString::QORUnicodeString(const char* text) : m_utf8(text != nullptr ? text : "") {}
QORUnicodeString::QORUnicodeString(const QORUnicodeString& other) = default;
QORUnicodeString& QORUnicodeString::operator=(const QORUnicodeString& other) = default;
QORUnicodeString::~QORUnicodeString() = default;
QORUnicodeString::operator const char*() const noexcept { return m_utf8.c_str(); }
const char* QORUnicodeString::ConvertToChar() const noexcept { return m_utf8.c_str(); }

int QORUnicodeString::GetLengthInChar() const noexcept {
  int n = 0;
  for (const char c : m_utf8) {
    // Count every byte that does not continue a sequence.
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
  }
  return n;
}

bool QORUnicodeString::operator==(const QORUnicodeString& other) const noexcept {
  return m_utf8 == other.m_utf8;
}
