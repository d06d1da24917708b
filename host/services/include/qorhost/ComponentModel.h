// SPDX-License-Identifier: Apache-2.0
// Host-side view of the component model: the interface dictionary, class
// descriptions and identifiers, for the program, the loader and tests.
#pragma once

#include "qorhost/ServicesExport.h"

#include "GUID.h"
#include "QORFillDictionary.h"

#include <string>
#include <vector>

class QORMetaClass;

namespace qorhost {

struct DictionaryEntry {
  QORMetaClass* component;
  QORMetaClass* interfaceMeta;
  QORTieCreationFunction create;
  QORTieConditionFunction condition;
  int flags;
};

// The dictionary's entries, in registration order.
QOR_HOST_SERVICES_API std::vector<DictionaryEntry> DictionaryEntries();

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
QOR_HOST_SERVICES_API std::string GuidToString(const GUID& id);

// The identifier the component model gives a class of that name.
QOR_HOST_SERVICES_API GUID ClassIdentifier(const char* name);

// Number of descriptions created so far (each name counts once).
QOR_HOST_SERVICES_API int MetaClassCount();

// How often the shared implementation of an extension was created.
QOR_HOST_SERVICES_API int SharedImplementationCount();

}  // namespace qorhost
