// SPDX-License-Identifier: Apache-2.0
// Whole files read and written in one call, for tests that look at what a
// program left on disk or prepare what it is to find.
//
// Thread rule: any thread; the functions share nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qortest {

// The bytes of the file at path; "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Makes bytes the whole content of the file at path (created if missing).
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qortest
