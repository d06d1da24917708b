// SPDX-License-Identifier: Apache-2.0
// Fault injection for tests: refuse allocations, hide repositories, make
// widget constructors throw. All switches are process-wide and off by default.
#pragma once

#include "qorhost/ServicesExport.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace qorhost::fault {

// Counting of QORBaseUnknown::operator new: the number of allocations asked
// for since the last Reset, and the number of blocks given and not returned.
QOR_HOST_SERVICES_API long AllocationCount() noexcept;
QOR_HOST_SERVICES_API long LiveAllocations() noexcept;

// Refuse the n-th allocation asked for after this call (1 = the next one);
// only that one. 0 turns it off.
QOR_HOST_SERVICES_API void FailNthAllocation(long n) noexcept;
// Refuse every allocation of exactly size bytes; 0 turns it off.
QOR_HOST_SERVICES_API void FailAllocationsOfSize(std::size_t size) noexcept;
// Whether an allocation of size must be refused now (called by operator new,
// which counts it).
QOR_HOST_SERVICES_API bool ShouldFailAllocation(std::size_t size) noexcept;
QOR_HOST_SERVICES_API void NoteAllocated() noexcept;
QOR_HOST_SERVICES_API void NoteFreed() noexcept;

// QORSysSettingRepository::GetRepository answers null while this is on.
QOR_HOST_SERVICES_API void SetRepositoryUnavailable(bool on) noexcept;
QOR_HOST_SERVICES_API bool RepositoryUnavailable() noexcept;

// A widget constructor for a widget of this name throws InjectedFault;
// "" turns it off.
QOR_HOST_SERVICES_API void ThrowInWidgetConstructor(const std::string& name);
QOR_HOST_SERVICES_API void CheckWidgetConstructor(const char* name);  // throws when armed for name

struct QOR_HOST_SERVICES_API InjectedFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns every switch off and resets the counters.
QOR_HOST_SERVICES_API void Reset() noexcept;

}  // namespace qorhost::fault
