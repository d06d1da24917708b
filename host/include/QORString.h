// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORString: the host's 8-bit string.
///
/// Thread rule: one thread at a time per object; distinct objects in any threads.
#pragma once

#include "QORHostExport.h"

#include <string>

/// The host's 8-bit string. A value type; copies are independent.
class QOR_HOST_API QORString {
 public:
  /// The empty string.
  QORString();
  /// Copies text; a null pointer gives the empty string.
  QORString(const char* text);  // NOLINT(google-explicit-constructor): host convention
  /// @name Copies
  ///@{

  /// A copy is independent of the original.
  QORString(const QORString& other);
  QORString& operator=(const QORString& other);
  ///@}
  ~QORString();

  /// @name The text
  ///@{

  /// The 8-bit text, NUL-terminated, owned by the string: valid while the
  /// string lives unchanged.
  operator const char*() const noexcept;  // NOLINT(google-explicit-constructor)
  const char* CastToCharPtr() const noexcept;
  ///@}
  /// The length in bytes.
  int GetLengthInChar() const noexcept;

  /// True exactly when both strings hold the same text.
  bool operator==(const QORString& other) const noexcept;

 private:
  std::string m_text;
};
