// SPDX-License-Identifier: Apache-2.0
#include "qortest/Unprivileged.h"

#include <grp.h>
#include <unistd.h>

#include <system_error>

namespace qortest {

bool DropTo(uid_t id) noexcept {
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  // The first failing step stops the rest.
  return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(id)) == 0 && ::setuid(id) == 0;
}

bool BecomeUnprivileged() noexcept { return ::geteuid() != 0 || DropTo(kNobody); }

void HandOver(const std::filesystem::path& path, uid_t id) {
  const auto group = static_cast<gid_t>(id);
  std::error_code ignored;
  // The walk does not enter linked folders and does not visit path itself, which is therefore
  // changed separately after the loop.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    (void)::lchown(entry.path().c_str(), id, group);
  }
  (void)::lchown(path.c_str(), id, group);
}

}  // namespace qortest
