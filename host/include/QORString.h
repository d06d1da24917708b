// QORString: the host's 8-bit string. A value type; copies are independent.
#pragma once

#include "QORHostExport.h"

#include <string>

class QOR_HOST_API QORString {
 public:
  QORString();
  // Copies text; a null pointer gives the empty string.
  QORString(const char* text);  // NOLINT(google-explicit-constructor): host convention
  QORString(const QORString& other);
  QORString& operator=(const QORString& other);
  ~QORString();

  // The 8-bit text, NUL-terminated, valid while the string lives unchanged.
  operator const char*() const noexcept;  // NOLINT(google-explicit-constructor)
  const char* CastToCharPtr() const noexcept;
  int GetLengthInChar() const noexcept;

  bool operator==(const QORString& other) const noexcept;

 private:
  std::string m_text;
};
