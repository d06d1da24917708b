// SPDX-License-Identifier: Apache-2.0
#include "qorhost/Fault.h"

#include <atomic>
#include <mutex>

namespace qorhost::fault {

namespace {
// Holds the process-wide switches that make an allocation, the repository or a widget's
// constructor fail on demand, and counts allocations asked for and still live. Numbers and flags
// are separate atomics; the widget name needs the mutex, with g_throwArmed as a quick check before
// it.
std::atomic<long> g_asked{0};
std::atomic<long> g_live{0};
std::atomic<long> g_failAt{0};  // absolute count at which to refuse, 0: off
std::atomic<std::size_t> g_failSize{0};
std::atomic<bool> g_noRepository{false};

std::mutex g_throwMutex;
std::string& ThrowName() {
  static std::string* name = new std::string;
  return *name;
}
std::atomic<bool> g_throwArmed{false};
}  // namespace

long AllocationCount() noexcept { return g_asked.load(); }
long LiveAllocations() noexcept { return g_live.load(); }

// Counted from now: with 10 already asked for, n = 3 stores 13, so the third request from here is
// refused, once. Zero or less turns it off.
void FailNthAllocation(long n) noexcept { g_failAt.store(n > 0 ? g_asked.load() + n : 0); }
void FailAllocationsOfSize(std::size_t size) noexcept { g_failSize.store(size); }

bool ShouldFailAllocation(std::size_t size) noexcept {
  const long count = g_asked.fetch_add(1) + 1;
  const long failAt = g_failAt.load();
  if (failAt != 0 && count == failAt) return true;
  const std::size_t failSize = g_failSize.load();
  // Unlike the counted failure, this one repeats for each request of that size until cleared.
  return failSize != 0 && size == failSize;
}

void NoteAllocated() noexcept { g_live.fetch_add(1); }
void NoteFreed() noexcept { g_live.fetch_sub(1); }

void SetRepositoryUnavailable(bool on) noexcept { g_noRepository.store(on); }
bool RepositoryUnavailable() noexcept { return g_noRepository.load(); }

void ThrowInWidgetConstructor(const std::string& name) {
  std::lock_guard lock(g_throwMutex);
  ThrowName() = name;
  g_throwArmed.store(!name.empty());
}

void CheckWidgetConstructor(const char* name) {
  if (!g_throwArmed.load()) return;
  std::lock_guard lock(g_throwMutex);
  if (name != nullptr && ThrowName() == name) {
    throw InjectedFault("injected fault in the constructor of widget " + ThrowName());
  }
}

void Reset() noexcept {
  g_failAt.store(0);
  g_failSize.store(0);
  g_noRepository.store(false);
  g_throwArmed.store(false);
  // g_live is left alone, since objects still alive will be freed later and would take a zeroed
  // count below zero.
  g_asked.store(0);
}

}  // namespace qorhost::fault
