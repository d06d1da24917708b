// SPDX-License-Identifier: Apache-2.0
// Reading small files whole (resources, settings schemas).
#pragma once

#include <cstddef>
#include <string>

namespace qorhost::detail {

// Reads the file at path into *content, at most limit bytes (a file of
// limit bytes or more is cut there). The buffer starts at the file's size,
// so a small file costs a small buffer. False when the file cannot be
// opened or read; *content is then left as it was.
bool ReadBounded(const std::string& path, std::size_t limit, std::string* content);

}  // namespace qorhost::detail
