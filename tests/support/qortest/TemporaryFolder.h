// SPDX-License-Identifier: Apache-2.0
// Temporary folders for tests, benchmarks and fuzz targets: everything they
// write lives in a folder of its own that goes when they are done.
//
// Thread rule: one thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qortest {

// A new folder <base>/<prefix>-XXXXXX (base: the system's temporary folder
// unless given), removed with everything in it when destroyed, after the
// owner's permissions are given back throughout (tests take them away).
// Throws std::runtime_error when the folder cannot be made.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::string_view prefix, const std::filesystem::path& base = {});
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return m_path; }
  // Path()/name as a string.
  std::string File(std::string_view name) const;
  // Writes content to the file name in the folder; returns its path.
  std::string Write(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path m_path;
};

}  // namespace qortest
