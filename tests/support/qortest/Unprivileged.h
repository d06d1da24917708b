// SPDX-License-Identifier: Apache-2.0
// An ordinary user for tests of what a user may not read or write, which
// mean nothing to root. When the tests run as root, a child process drops to
// kNobody (the user and its group of the same number) before it does what
// is tested.
//
// Thread rule: DropTo is async-signal-safe (for a child between fork and
// exec); the others, one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace qortest {

inline constexpr uid_t kNobody = 65534;

// Becomes user id and its group of the same number, with no supplementary
// groups. Returns false when any step fails.
bool DropTo(uid_t id) noexcept;

// In a root process, DropTo(kNobody); any other process is ordinary already.
bool BecomeUnprivileged() noexcept;

// Gives path and everything under it to user id (and its group), so that
// user may work there; links are changed, not what they point to.
void HandOver(const std::filesystem::path& path, uid_t id);

}  // namespace qortest
