// QORBaseUnknown_var: a smart handle holding one reference on a component.
#pragma once

#include "QORHostExport.h"

class QORBaseUnknown;

class QOR_HOST_API QORBaseUnknown_var {
 public:
  QORBaseUnknown_var() noexcept = default;
  // Adds a reference on object (null allowed).
  QORBaseUnknown_var(QORBaseUnknown* object);  // NOLINT(google-explicit-constructor)
  QORBaseUnknown_var(const QORBaseUnknown_var& other);
  QORBaseUnknown_var& operator=(const QORBaseUnknown_var& other);
  ~QORBaseUnknown_var();

  QORBaseUnknown* operator->() const noexcept { return m_pObject; }
  QORBaseUnknown* Get() const noexcept { return m_pObject; }
  explicit operator bool() const noexcept { return m_pObject != nullptr; }

 private:
  QORBaseUnknown* m_pObject = nullptr;
};
