// SPDX-License-Identifier: Apache-2.0
// The settings documents qor-options reads and writes (export, import and
// the administrator's policies): read from a file or standard input, at
// most 1 MiB; written whole or not at all; parsed as JSON that names no key
// twice in one object.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qoroptions {

// file "-": standard input. Fails (CommandError) when the file cannot be
// read or is larger than 1 MiB.
std::string ReadDocument(const std::string& file);
// Writes text to file through a new temporary file beside it, so a failure
// never leaves half a document under the file's name.
void WriteDocument(const std::string& file, const std::string& text);
// The JSON document in text, read from file; a document that is no valid
// JSON or names a key twice in one object fails with "nothing was <done>".
nlohmann::json ParseDocument(const std::string& file, const std::string& text,
                             const std::string& done);

}  // namespace qoroptions
