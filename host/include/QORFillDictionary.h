// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORFillDictionary: the interface dictionary.
///
/// Thread rule: any thread; registrations are serialised.
#pragma once

#include "GUID.h"
#include "QORHostExport.h"

class IUnknown;
class QORBaseUnknown;
class QORMetaClass;

/// Makes the tie of an interface for implementation (other: see
/// Tie_Construct). The new tie holds one reference, which goes to the
/// caller; null when no storage is left.
using QORTieCreationFunction = IUnknown* (*)(QORBaseUnknown* implementation, QORBaseUnknown* other);
/// Asked before a tie is made: zero hides the interface iid of
/// implementation.
using QORTieConditionFunction = int (*)(QORBaseUnknown* implementation, const GUID& iid);

/// The interface dictionary, which maps a pair (component class, interface) to
/// the function that creates the tie for it.
class QOR_HOST_API QORFillDictionary {
 public:
  /// Enters (component, interface) with its tie-creation function. The
  /// condition function, when not null, is asked before a tie is made; a zero
  /// answer hides the interface. Returns true when the pair was new, false when
  /// it was known already (the entry is kept as first registered) or an
  /// argument was null.
  static bool Register(QORMetaClass* component, QORMetaClass* interfaceMeta,
                       QORTieCreationFunction create, QORTieConditionFunction condition, int flags);
};
