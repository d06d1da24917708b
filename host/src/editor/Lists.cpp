// SPDX-License-Identifier: Apache-2.0
// The editor framework's small value types.
#include "QORBaseUnknown.h"
#include "QORBaseUnknown_var.h"
#include "QORCommandGlobalUndo.h"
#include "QORDocument.h"
#include "QORListPtrQOREditorPage.h"
#include "QORListValQORBaseUnknown_var.h"
#include "QORListValQORUnicodeString.h"
#include "QORSettingRepository.h"

#include <stdexcept>

// Implements the counted object reference and the lists that editors exchange. Each
// QORBaseUnknown_var holds one reference of its own: construction and copying add it, destruction
// releases it, and null is carried along uncounted. The lists number their items from 1 and send
// each lookup through Index, which turns a bad position into an exception.
QORBaseUnknown_var::QORBaseUnknown_var(QORBaseUnknown* object) : m_pObject(object) {
  if (m_pObject != nullptr) m_pObject->AddRef();
}

QORBaseUnknown_var::QORBaseUnknown_var(const QORBaseUnknown_var& other)
    : QORBaseUnknown_var(other.m_pObject) {}

// The new reference is taken before the old one is dropped. When two holders share one object, its
// count goes 2, 3, 2 and does not dip on the way.
QORBaseUnknown_var& QORBaseUnknown_var::operator=(const QORBaseUnknown_var& other) {
  if (this == &other) return *this;
  if (other.m_pObject != nullptr) other.m_pObject->AddRef();
  if (m_pObject != nullptr) m_pObject->Release();
  m_pObject = other.m_pObject;
  return *this;
}

QORBaseUnknown_var::~QORBaseUnknown_var() {
  if (m_pObject != nullptr) m_pObject->Release();
}

namespace {
template <typename Vec>
std::size_t Index(const Vec& v, int i) {
  // Positions run from 1 to the size: with three items, 1 maps to 0 and 3 to 2, while 0 and 4
  // throw. The test for i < 1 has to stay, because 0 would pass the size test and then wrap to a
  // huge index.
  if (i < 1 || static_cast<std::size_t>(i) > v.size()) throw std::out_of_range("list index");
  return static_cast<std::size_t>(i - 1);
}
}  // namespace

QORListValQORBaseUnknown_var::QORListValQORBaseUnknown_var() = default;
QORListValQORBaseUnknown_var::~QORListValQORBaseUnknown_var() = default;
QORListValQORBaseUnknown_var::QORListValQORBaseUnknown_var(const QORListValQORBaseUnknown_var&) =
    default;
QORListValQORBaseUnknown_var& QORListValQORBaseUnknown_var::operator=(
    const QORListValQORBaseUnknown_var&) = default;
// Storing the item copies it, so the list holds its own reference to the object.
void QORListValQORBaseUnknown_var::Append(const QORBaseUnknown_var& item) {
  m_items.push_back(item);
}
int QORListValQORBaseUnknown_var::Size() const noexcept { return static_cast<int>(m_items.size()); }
// Returns the list's own element, not a copy, so the result is good only while that element stays
// in place.
const QORBaseUnknown_var& QORListValQORBaseUnknown_var::operator[](int i) const {
  return m_items[Index(m_items, i)];
}
// Destroying the elements releases the reference each one held, which may destroy objects nobody
// else holds.
void QORListValQORBaseUnknown_var::RemoveAll() { m_items.clear(); }

QORListValQORUnicodeString::QORListValQORUnicodeString() = default;
QORListValQORUnicodeString::~QORListValQORUnicodeString() = default;
QORListValQORUnicodeString::QORListValQORUnicodeString(const QORListValQORUnicodeString&) = default;
QORListValQORUnicodeString& QORListValQORUnicodeString::operator=(
    const QORListValQORUnicodeString&) = default;
void QORListValQORUnicodeString::Append(const QORUnicodeString& item) { m_items.push_back(item); }
int QORListValQORUnicodeString::Size() const noexcept { return static_cast<int>(m_items.size()); }
const QORUnicodeString& QORListValQORUnicodeString::operator[](int i) const {
  return m_items[Index(m_items, i)];
}

QORListPtrQOREditorPage::QORListPtrQOREditorPage() = default;
// The pages are plain pointers and are not deleted here. Copies of the list point at the same
// pages, so the pages must outlive every list that is still read.
QORListPtrQOREditorPage::~QORListPtrQOREditorPage() = default;
QORListPtrQOREditorPage::QORListPtrQOREditorPage(const QORListPtrQOREditorPage&) = default;
QORListPtrQOREditorPage& QORListPtrQOREditorPage::operator=(const QORListPtrQOREditorPage&) =
    default;
void QORListPtrQOREditorPage::Append(QOREditorPage* page) { m_items.push_back(page); }
int QORListPtrQOREditorPage::Size() const noexcept { return static_cast<int>(m_items.size()); }
QOREditorPage* QORListPtrQOREditorPage::operator[](int i) const {
  return m_items[Index(m_items, i)];
}

QORDocument::QORDocument() noexcept = default;
QORDocument::~QORDocument() = default;
QORCommandGlobalUndo::QORCommandGlobalUndo() noexcept = default;
QORCommandGlobalUndo::~QORCommandGlobalUndo() = default;
