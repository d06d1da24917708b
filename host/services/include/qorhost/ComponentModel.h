// Host-side view of the component model: the interface dictionary, class
// descriptions and identifiers, for the program, the loader and tests.
#pragma once

#include "GUID.h"
#include "QORFillDictionary.h"

#include <string>
#include <vector>

// The host services are part of the host library's exported surface for
// the host's own program and tests (modules never include them).
#pragma GCC visibility push(default)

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
std::vector<DictionaryEntry> DictionaryEntries();

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
std::string GuidToString(const GUID& id);

// The identifier the component model gives a class of that name.
GUID ClassIdentifier(const char* name);

// Number of descriptions created so far (each name counts once).
int MetaClassCount();

// How often the shared implementation of an extension was created.
int SharedImplementationCount();

}  // namespace qorhost

#pragma GCC visibility pop
