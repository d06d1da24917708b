// SPDX-License-Identifier: Apache-2.0
// What qor-options prints: operands and paths as messages show them,
// standard output that reports a failed write, the page and the list of
// options, and the settings repository's reports said in the program's
// words.
#pragma once

#include "Quoting.h"
#include "qorhost/Settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qoroptions {

class OptionsSession;
class PartStore;
struct PartOption;

// The C library's text for an errno value.
std::string ErrorText(int error);

// Sends std::cout to file descriptor 1 through a buffer that keeps the
// first failed write's error, for CheckStandardOutput to say. Once, first
// thing in the program.
void UseStandardOutputBuffer();
// Throws CommandError (runtime) when something written to standard output
// did not reach it (a full disk, a closed stream): one sentence with why.
void CheckStandardOutput();
// Standard output, ending with a line break; a failed write is an error.
void Print(const std::string& text);

// The page as the session shows it, drawn or as JSON.
void PrintPage(const OptionsSession& session, const PartStore& store, bool asJson);
// The options with their values, origins and locks, read from the stores
// now (in an administrator session: the administrator's values and locks).
void PrintList(bool asJson);
// One row of list (and of watch): key, value, where it comes from, what the
// page shows, the lock.
std::string ListRow(const PartOption& option, const qorhost::settings::KeyState& state);
// What the list says of a key's lock.
std::string LockText(const qorhost::settings::KeyState& state);
// A value, or "-" for none.
std::string OptionalText(const std::optional<int>& value);

// After Cancel (the changes were made, and then dropped).
void SayCancelled();

// Says on standard error, in the program's words, what the settings
// repository reported and the program has not said yet (a corrupt store
// moved aside, entries ignored); the program takes those reports over from
// the repository (see main).
void SayStoreMessages();
// Forgets those reports: a failure's own sentence has said the cause.
void DropStoreMessages();

}  // namespace qoroptions
