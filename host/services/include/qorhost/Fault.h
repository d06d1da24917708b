// Fault injection for tests: refuse allocations, hide repositories, make
// widget constructors throw. All switches are process-wide and off by default.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// The host services are part of the host library's exported surface for
// the host's own program and tests (modules never include them).
#pragma GCC visibility push(default)

namespace qorhost::fault {

// Counting of QORBaseUnknown::operator new: the number of allocations asked
// for since the last Reset, and the number of blocks given and not returned.
long AllocationCount() noexcept;
long LiveAllocations() noexcept;

// Refuse the n-th allocation asked for after this call (1 = the next one);
// only that one. 0 turns it off.
void FailNthAllocation(long n) noexcept;
// Refuse every allocation of exactly size bytes; 0 turns it off.
void FailAllocationsOfSize(std::size_t size) noexcept;
// Whether an allocation of size must be refused now (called by operator new,
// which counts it).
bool ShouldFailAllocation(std::size_t size) noexcept;
void NoteAllocated() noexcept;
void NoteFreed() noexcept;

// QORSysSettingRepository::GetRepository answers null while this is on.
void SetRepositoryUnavailable(bool on) noexcept;
bool RepositoryUnavailable() noexcept;

// A widget constructor for a widget of this name throws InjectedFault;
// "" turns it off.
void ThrowInWidgetConstructor(const std::string& name);
void CheckWidgetConstructor(const char* name);  // throws when armed for name

struct InjectedFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns every switch off and resets the counters.
void Reset() noexcept;

}  // namespace qorhost::fault

#pragma GCC visibility pop
