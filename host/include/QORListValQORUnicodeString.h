// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORListValQORUnicodeString: a list of Unicode strings, by value.
///
/// Thread rule: one thread at a time per object; distinct objects in any threads.
#pragma once

#include "QORHostExport.h"
#include "QORUnicodeString.h"

#include <vector>

/// A list of Unicode strings, by value.
class QOR_HOST_API QORListValQORUnicodeString {
 public:
  /// An empty list.
  QORListValQORUnicodeString();
  ~QORListValQORUnicodeString();
  /// @name Copies
  ///@{

  /// A copy holds copies of the strings.
  QORListValQORUnicodeString(const QORListValQORUnicodeString&);
  QORListValQORUnicodeString& operator=(const QORListValQORUnicodeString&);
  ///@}

  /// Adds a copy of item at the end.
  void Append(const QORUnicodeString& item);
  /// The number of strings.
  int Size() const noexcept;
  /// The i-th string, i counting from 1 (std::out_of_range outside 1 to
  /// Size()); valid until the list changes.
  const QORUnicodeString& operator[](int i) const;

 private:
  std::vector<QORUnicodeString> m_items;
};
