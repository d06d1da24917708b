// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORBaseUnknown_var: a smart handle holding one reference on a component.
///
/// Thread rule: one thread at a time per handle; handles on one component in any threads.
#pragma once

#include "QORHostExport.h"

class QORBaseUnknown;

/// A smart handle holding one reference on a component.
class QOR_HOST_API QORBaseUnknown_var {
 public:
  /// An empty handle.
  QORBaseUnknown_var() noexcept = default;
  /// Adds a reference on object (null allowed); the caller keeps its own.
  QORBaseUnknown_var(QORBaseUnknown* object);  // NOLINT(google-explicit-constructor)
  /// @name Copies
  ///@{

  /// A copy adds a reference of its own; assignment releases the reference
  /// held before.
  QORBaseUnknown_var(const QORBaseUnknown_var& other);
  QORBaseUnknown_var& operator=(const QORBaseUnknown_var& other);
  ///@}
  /// Releases the reference held.
  ~QORBaseUnknown_var();

  /// @name The component
  ///@{

  /// The component held, or null. The handle keeps the reference: no
  /// reference is added for the caller, and the pointer stays valid while
  /// the handle holds it.
  QORBaseUnknown* operator->() const noexcept { return m_pObject; }
  QORBaseUnknown* Get() const noexcept { return m_pObject; }
  ///@}
  /// True when the handle holds a component.
  explicit operator bool() const noexcept { return m_pObject != nullptr; }

 private:
  QORBaseUnknown* m_pObject = nullptr;
};
