// SPDX-License-Identifier: Apache-2.0
// The commands of an administrator session (qor-options --admin) that
// change the administrator store directly: values and locks of options, and
// the reset of options' administrator values. The page plays no part in
// them. Each runs to the end and returns the exit code; a failure throws
// CommandError. Policies (export and apply) are in Policy.h.
#pragma once

#include <string>
#include <vector>

namespace qoroptions {

struct PartOption;

// What the administrator session does with a lock.
enum class LockChange { Keep, Lock, Unlock };

// assignments: KEY=VALUE (KEY alone with a lock change); cancel: nothing is
// saved; quiet: nothing on standard output (else the list of options).
int RunAdminSet(const std::vector<std::string>& assignments, bool cancel, LockChange lock,
                bool quiet);
// Drops the administrator's value and lock of each option.
int RunAdminReset(const std::vector<const PartOption*>& options, bool cancel);

// Throws CommandError (usage) when no one store is the session's to write
// (two are named), naming the command.
void CheckOneAdministratorStore(const std::string& command);

}  // namespace qoroptions
