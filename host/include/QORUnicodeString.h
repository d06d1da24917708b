// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORUnicodeString: the host's Unicode string, held as UTF-8.
///
/// Thread rule: one thread at a time per object; distinct objects in any threads.
#pragma once

#include "QORHostExport.h"

#include <string>

/// The host's Unicode string, held as UTF-8. Constructed from 8-bit (UTF-8)
/// text; converts back to it.
class QOR_HOST_API QORUnicodeString {
 public:
  /// The empty string.
  QORUnicodeString();
  /// Copies text; a null pointer gives the empty string.
  QORUnicodeString(const char* text);  // NOLINT(google-explicit-constructor): host convention
  /// @name Copies
  ///@{

  /// A copy is independent of the original.
  QORUnicodeString(const QORUnicodeString& other);
  QORUnicodeString& operator=(const QORUnicodeString& other);
  ///@}
  ~QORUnicodeString();

  /// @name The text
  ///@{

  /// The 8-bit (UTF-8) text, NUL-terminated, owned by the string: valid
  /// while the string lives unchanged.
  operator const char*() const noexcept;  // NOLINT(google-explicit-constructor)
  const char* ConvertToChar() const noexcept;
  ///@}
  /// The length in code points.
  int GetLengthInChar() const noexcept;

  /// True exactly when both strings hold the same text.
  bool operator==(const QORUnicodeString& other) const noexcept;

 private:
  std::string m_utf8;
};
