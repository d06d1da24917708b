// SPDX-License-Identifier: Apache-2.0
// Internals of the component model shared by its source files.
#pragma once

#include "ENUMTypeOfClass.h"
#include "GUID.h"
#include "QORFillDictionary.h"

#include <string>
#include <vector>

class QORMetaClass;
class QORBaseUnknown;

namespace qorhost::core {

// Finds or creates a description without tracing (the host's own uses).
// identifier null: derived from the name.
QORMetaClass* RetrieveMeta(const char* name, ENUMTypeOfClass kind, QORMetaClass* base,
                           const char* extendedClass, const char* framework,
                           unsigned long long size, const GUID* identifier = nullptr);
QORMetaClass* FindMeta(const char* name);
QORMetaClass* FindMetaById(const GUID& id);

// Host classes that must be found by name from the start.
void EnsureHostClasses();

// The dictionary lookup behind QueryInterface: a new tie for interfaceMeta on
// object, or null.
QORBaseUnknown* CreateTieFor(QORBaseUnknown* object, QORMetaClass* interfaceMeta);

// Descriptions of the host's root classes, untraced.
QORMetaClass* BaseUnknownMeta();

}  // namespace qorhost::core
