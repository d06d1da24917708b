// SPDX-License-Identifier: Apache-2.0
// What the fault sweeps share (their stores come from tests/support): the
// sweep itself, which runs an operation once for every allocation it makes,
// refusing that allocation, until a run asks for fewer allocations than the
// one refused (nothing was refused: the sweep is done).
//
// Each run must give back every block it took: the sweep compares the
// host's count of live component blocks before the run and after its
// cleanup. LeakSanitizer (asan preset) sees the rest: strings, records and
// the standard library's own storage.
#pragma once

#include "qorhost/Fault.h"

#include <gtest/gtest.h>

#include <string>

namespace sweepstest {

// Refuses the next n-th allocation for the length of one scope, whatever way
// the scope is left.
class RefuseAllocation {
 public:
  explicit RefuseAllocation(long n) noexcept : m_before(qorhost::fault::AllocationCount()) {
    qorhost::fault::FailNthAllocation(n);
  }
  ~RefuseAllocation() { qorhost::fault::FailNthAllocation(0); }
  RefuseAllocation(const RefuseAllocation&) = delete;
  RefuseAllocation& operator=(const RefuseAllocation&) = delete;
  // Allocations asked for since the scope began.
  long Asked() const noexcept { return qorhost::fault::AllocationCount() - m_before; }

 private:
  long m_before;
};

// A sweep far longer than this has lost its end: the operation keeps
// allocating whatever it is refused.
inline constexpr long kMaxSweep = 2000;

// Runs run(n) for n = 1, 2, ...: run makes the operation inside a
// RefuseAllocation(n) scope, checks the state the refusal left, cleans up
// and returns how many allocations the operation asked for. The sweep ends
// after the first run that asked for fewer than n (nothing was refused) and
// returns that count.
template <typename Run>
long SweepAllocations(Run run) {
  for (long n = 1; n < kMaxSweep; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    const long liveBefore = qorhost::fault::LiveAllocations();
    const long asked = run(n);
    EXPECT_EQ(qorhost::fault::LiveAllocations(), liveBefore) << "component storage leaked";
    if (::testing::Test::HasFatalFailure()) return -1;
    if (asked < n) return asked;
  }
  ADD_FAILURE() << "the operation never stopped allocating";
  return -1;
}

}  // namespace sweepstest
