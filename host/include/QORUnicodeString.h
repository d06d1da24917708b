// QORUnicodeString: the host's Unicode string, held as UTF-8. Constructed from
// 8-bit (UTF-8) text; converts back to it.
#pragma once

#include "QORHostExport.h"

#include <string>

class QOR_HOST_API QORUnicodeString {
 public:
  QORUnicodeString();
  // Copies text; a null pointer gives the empty string.
  QORUnicodeString(const char* text);  // NOLINT(google-explicit-constructor): host convention
  QORUnicodeString(const QORUnicodeString& other);
  QORUnicodeString& operator=(const QORUnicodeString& other);
  ~QORUnicodeString();

  // The 8-bit (UTF-8) text, valid while the string lives unchanged.
  operator const char*() const noexcept;  // NOLINT(google-explicit-constructor)
  const char* ConvertToChar() const noexcept;
  int GetLengthInChar() const noexcept;  // in code points

  // True exactly when both strings hold the same text.
  bool operator==(const QORUnicodeString& other) const noexcept;

 private:
  std::string m_utf8;
};
