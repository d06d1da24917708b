// SPDX-License-Identifier: Apache-2.0
/// @file
/// IUnknown: identity and reference counting, the root of every interface.
///
/// Thread rule: AddRef and Release from any thread; QueryInterface as the class says.
#pragma once

#include "GUID.h"
#include "QORHostExport.h"

/// Identity and reference counting, the root of every interface.
///
/// The destructor is protected and not virtual on purpose: the first virtual
/// operations of every object are QueryInterface, AddRef and Release, and the
/// virtual destructor is declared later, by QORBaseUnknown, at its fixed place.
class QOR_HOST_API IUnknown {
 public:
  /// Stores in *out the object's answer for iid, holding a reference of its
  /// own, and returns 0; or stores null and returns a negative QORResult.
  virtual long QueryInterface(const GUID& iid, void** out) = 0;
  /// Adds a reference; returns the new count.
  virtual unsigned long AddRef() = 0;
  /// Gives back a reference; the object is destroyed when the count reaches 0.
  /// Returns the count left.
  virtual unsigned long Release() = 0;

 protected:
  /// @name Made, copied and destroyed only as part of an object
  ///@{

  /// Only a derived object makes, copies and destroys its interface part.
  IUnknown() = default;
  IUnknown(const IUnknown&) = default;
  IUnknown& operator=(const IUnknown&) = default;
  ~IUnknown() = default;
  ///@}
};
