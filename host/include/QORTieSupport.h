// SPDX-License-Identifier: Apache-2.0
/// @file
/// Tie support: the component model's half of an interface tie.
///
/// A tie is a small object that implements one interface for one component
/// class. Its layout after the interface base (itself exactly a QORBaseUnknown,
/// sizeof(QORBaseUnknown) bytes) is fixed: the implementation pointer, then the
/// tie's 32-bit reference count. The tie declares both fields and never writes
/// them; the functions below set them up and keep them.
///
/// On 64-bit Linux `long` is 64 bits wide while the tie's count is 32 bits, so
/// the count is passed as int* (a 64-bit write through a long* would run past
/// the field).
///
/// Thread rule: any thread: counts are atomic, shared implementations made under a lock.
#pragma once

#include "ENUMTypeOfClass.h"
#include "GUID.h"
#include "QORHostExport.h"

#include <cstddef>

class QORBaseUnknown;
class QORMetaClass;

/// Offset of the tie's implementation pointer from the start of the tie.
inline constexpr std::size_t QORTieImplementationOffset = 16;
/// Offset of the tie's 32-bit reference count from the start of the tie.
inline constexpr std::size_t QORTieCountOffset = 24;

/// Sets up tie: stores the implementation (holding a reference on it while the
/// tie lives) and a count of 1. For a tie of an extension (componentKind 3 and
/// an implementation that is not itself of the component's class) it fills
/// sharedSlot from create on first use; the shared object lives until the host
/// shuts down. other is kept for the tie's life without a reference.
QOR_HOST_API void Tie_Construct(QORBaseUnknown& tie, const QORMetaClass* tieMeta,
                                QORBaseUnknown* implementation, const GUID& componentId,
                                ENUMTypeOfClass componentKind, QORBaseUnknown*& sharedSlot,
                                QORBaseUnknown* (*create)(), QORBaseUnknown* other);

/// Answers iid for tie: the tie itself (with a new reference) for IID_IUnknown
/// and the tie's interface, else what the implementation answers. Returns 0 or
/// a negative QORResult; *out is null on failure.
QOR_HOST_API long Tie_Query(QORBaseUnknown& tie, const QORMetaClass* tieMeta, int mode,
                            const GUID& iid, void** out);

/// Adds one to *count; returns the new count.
QOR_HOST_API unsigned long Tie_AddRef(QORBaseUnknown* implementation, ENUMTypeOfClass kind,
                                      int* count);

/// Takes one from the tie's count; sets *destroy non-zero when it reached 0
/// and the tie must delete itself. Returns the count left.
QOR_HOST_API unsigned long Tie_Release(int* destroy, QORBaseUnknown& tie, ENUMTypeOfClass kind);

/// Called first by the tie's destructor: gives back the reference held on the
/// implementation.
QOR_HOST_API void Tie_Destruct(QORBaseUnknown& tie, ENUMTypeOfClass kind);
