// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORListPtrQOREditorPage: a list of page containers, by non-owning pointer.
///
/// Thread rule: one thread at a time per object; distinct objects in any threads.
#pragma once

#include "QORHostExport.h"

#include <vector>

class QOREditorPage;

/// A list of page containers, by non-owning pointer.
class QOR_HOST_API QORListPtrQOREditorPage {
 public:
  /// An empty list.
  QORListPtrQOREditorPage();
  ~QORListPtrQOREditorPage();
  /// @name Copies
  ///@{

  /// A copy lists the same containers.
  QORListPtrQOREditorPage(const QORListPtrQOREditorPage&);
  QORListPtrQOREditorPage& operator=(const QORListPtrQOREditorPage&);
  ///@}

  /// Adds page at the end; the list does not take it.
  void Append(QOREditorPage* page);
  /// The number of containers.
  int Size() const noexcept;
  /// The i-th container, i counting from 1 (std::out_of_range outside 1 to
  /// Size()). Owned by its dialog tree, not by the list or the caller.
  QOREditorPage* operator[](int i) const;

 private:
  std::vector<QOREditorPage*> m_items;
};
