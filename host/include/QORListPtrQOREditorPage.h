// QORListPtrQOREditorPage: a list of page containers, by non-owning pointer.
#pragma once

#include "QORHostExport.h"

#include <vector>

class QOREditorPage;

class QOR_HOST_API QORListPtrQOREditorPage {
 public:
  QORListPtrQOREditorPage();
  ~QORListPtrQOREditorPage();
  QORListPtrQOREditorPage(const QORListPtrQOREditorPage&);
  QORListPtrQOREditorPage& operator=(const QORListPtrQOREditorPage&);

  void Append(QOREditorPage* page);
  int Size() const noexcept;
  // i counts from 1.
  QOREditorPage* operator[](int i) const;

 private:
  std::vector<QOREditorPage*> m_items;
};
