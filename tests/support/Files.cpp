// SPDX-License-Identifier: Apache-2.0
#include "qortest/Files.h"

#include <cstdio>
#include <fstream>

namespace qortest {

// Reads in chunks of up to 8192 bytes until fread returns 0: a 10000-byte file arrives as 8192 and
// then 1808 bytes, and an empty file gives "".
std::string ReadFile(const std::filesystem::path& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  // The stream is a temporary, so the file is closed when this statement ends.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qortest
