// QORListValQORUnicodeString: a list of Unicode strings, by value.
#pragma once

#include "QORHostExport.h"
#include "QORUnicodeString.h"

#include <vector>

class QOR_HOST_API QORListValQORUnicodeString {
 public:
  QORListValQORUnicodeString();
  ~QORListValQORUnicodeString();
  QORListValQORUnicodeString(const QORListValQORUnicodeString&);
  QORListValQORUnicodeString& operator=(const QORListValQORUnicodeString&);

  void Append(const QORUnicodeString& item);
  int Size() const noexcept;
  // i counts from 1.
  const QORUnicodeString& operator[](int i) const;

 private:
  std::vector<QORUnicodeString> m_items;
};
