// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORListValQORBaseUnknown_var: a list of component handles, by value.
///
/// Thread rule: one thread at a time per object; distinct objects in any threads.
#pragma once

#include "QORBaseUnknown_var.h"
#include "QORHostExport.h"

#include <vector>

/// A list of component handles, by value.
class QOR_HOST_API QORListValQORBaseUnknown_var {
 public:
  /// An empty list.
  QORListValQORBaseUnknown_var();
  /// Releases the references the list holds.
  ~QORListValQORBaseUnknown_var();
  /// @name Copies
  ///@{

  /// A copy holds references of its own on the same components.
  QORListValQORBaseUnknown_var(const QORListValQORBaseUnknown_var&);
  QORListValQORBaseUnknown_var& operator=(const QORListValQORBaseUnknown_var&);
  ///@}

  /// Adds a copy of item (a reference of the list's own) at the end.
  void Append(const QORBaseUnknown_var& item);
  /// The number of handles.
  int Size() const noexcept;
  /// The i-th handle, i counting from 1 as in every host list
  /// (std::out_of_range outside 1 to Size()); valid until the list changes.
  const QORBaseUnknown_var& operator[](int i) const;
  /// Empties the list, releasing its references.
  void RemoveAll();

 private:
  std::vector<QORBaseUnknown_var> m_items;
};
