// SPDX-License-Identifier: Apache-2.0
// A counting replacement of the global operator new for the benchmark
// programs: every allocation of the program passes through it, the
// standard library's and the host's own included. Linking CountingNew.cpp
// into a program replaces the operators; the count is process-wide and
// thread-safe.
#pragma once

namespace qorbench {

// Allocations made through the global operator new (all its forms) so far.
long GlobalNewCount() noexcept;

}  // namespace qorbench
