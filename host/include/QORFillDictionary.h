// QORFillDictionary: the interface dictionary, which maps a pair (component
// class, interface) to the function that creates the tie for it.
#pragma once

#include "GUID.h"
#include "QORHostExport.h"

class IUnknown;
class QORBaseUnknown;
class QORMetaClass;

using QORTieCreationFunction = IUnknown* (*)(QORBaseUnknown* implementation, QORBaseUnknown* other);
using QORTieConditionFunction = int (*)(QORBaseUnknown* implementation, const GUID& iid);

class QOR_HOST_API QORFillDictionary {
 public:
  // Enters (component, interface) with its tie-creation function. The
  // condition function, when not null, is asked before a tie is made; a zero
  // answer hides the interface. Returns true when the pair was new, false when
  // it was known already (the entry is kept as first registered) or an
  // argument was null.
  static bool Register(QORMetaClass* component, QORMetaClass* interfaceMeta,
                       QORTieCreationFunction create, QORTieConditionFunction condition, int flags);
};
