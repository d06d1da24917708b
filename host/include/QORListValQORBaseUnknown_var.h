// QORListValQORBaseUnknown_var: a list of component handles, by value.
#pragma once

#include "QORBaseUnknown_var.h"
#include "QORHostExport.h"

#include <vector>

class QOR_HOST_API QORListValQORBaseUnknown_var {
 public:
  QORListValQORBaseUnknown_var();
  ~QORListValQORBaseUnknown_var();
  QORListValQORBaseUnknown_var(const QORListValQORBaseUnknown_var&);
  QORListValQORBaseUnknown_var& operator=(const QORListValQORBaseUnknown_var&);

  void Append(const QORBaseUnknown_var& item);
  int Size() const noexcept;
  // i counts from 1, as in every host list.
  const QORBaseUnknown_var& operator[](int i) const;
  void RemoveAll();

 private:
  std::vector<QORBaseUnknown_var> m_items;
};
