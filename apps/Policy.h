// SPDX-License-Identifier: Apache-2.0
// Policies: the administrator store's values and locks as a JSON document
// (docs/policy-format.md) that an administrator keeps under version control,
// and the document made the store's content again, exactly and at once.
#pragma once

#include <string>

namespace qoroptions {

// The format version this program writes, and the newest it reads.
inline constexpr int kPolicyVersion = 1;

// Administrator session: the values and locks of "Part" in the administrator
// store it writes, as a policy document; file "" or "-": standard output.
int RunPolicyExport(const std::string& file);

// Administrator session: makes the administrator store hold exactly what the
// policy in file ("-": standard input) says for the repositories it names;
// their keys it does not name lose their value and lock. The whole document
// is checked against the settings schema first; a bad one fails (exit 1)
// with nothing changed. One save replaces the store, and only when
// something changes: applying the same document again leaves the file as it
// is. Prints how many keys changed (json: the changes as a document);
// dryRun: prints the changes and writes nothing.
int RunPolicyApply(const std::string& file, bool dryRun, bool json);

}  // namespace qoroptions
