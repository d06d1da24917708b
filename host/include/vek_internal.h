// SPDX-License-Identifier: Apache-2.0
/// @file
/// vek::internal: the component model's services for class descriptions.
///
/// Descriptions returned are never null for valid arguments; they are owned
/// by the component model and stay valid until the process ends.

///
/// Thread rule: everything here may be called from any thread.
#pragma once

#include "ENUMTypeOfClass.h"
#include "GUID.h"
#include "QORHostExport.h"

class QORMetaClass;

namespace vek::internal {

/// Returns the description of the class named name, creating it on the first
/// call for that name with the given kind, base description (null: none),
/// extended class name ("QORNull" or null: none; otherwise the class is also
/// declared an extension of the component of that name, if one exists or once
/// it is created), framework name and object size. A later call with the same
/// name returns the description made first.
QOR_HOST_API QORMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind,
                                                  QORMetaClass* base, const char* extendedClass,
                                                  const char* framework, unsigned long long size);

/// Returns the description of the class named name, or null if none exists.
QOR_HOST_API QORMetaClass* fct_FindMetaObject(const char* name);

/// Creates (first call) or returns the description of an interface tie: its
/// name is "TIE" + interface name + implementation class name, its identifier
/// the interface's.
QOR_HOST_API QORMetaClass* Tie_InitMetaObject(const GUID& iid, const char* interfaceName,
                                              QORMetaClass* interfaceMeta,
                                              QORMetaClass* implementationMeta,
                                              ENUMTypeOfClass kind);

/// The component model's one process-wide guard, taken by the constructor and
/// released by the destructor. Re-entrant: a thread that holds it may take it
/// again (each constructor is matched by one destructor).
class QOR_HOST_API om_guard {
 public:
  om_guard();
  ~om_guard();
  om_guard(const om_guard&) = delete;
  om_guard& operator=(const om_guard&) = delete;
};

}  // namespace vek::internal
