// SPDX-License-Identifier: Apache-2.0
// Files the program writes for the person (an export, a policy, a
// screenshot): whole or not at all, and only ever as a regular file.
//
// Thread rule: any thread; two calls for one file at once leave one of them.
#pragma once

#include <string>
#include <string_view>

namespace qoroptions {

// Writes bytes to file through a new file beside it (created exclusively,
// never through a link), synced, then renamed over file, so that a failure
// never leaves half a file under its name and a reader sees the old file or
// the new one. An existing file keeps its mode. Only a regular file or a new
// name is replaced: a link, a FIFO, a device node or a folder there is
// refused and left as it is, checked before the write and again just
// before the rename. Returns "" when written, else why not (one phrase:
// "it is not a regular file", or the system's reason).
std::string ReplaceFileWhole(const std::string& file, std::string_view bytes);

// The phrase ReplaceFileWhole gives for a target that is not a regular file.
inline constexpr std::string_view kNotARegularFile = "it is not a regular file";

}  // namespace qoroptions
