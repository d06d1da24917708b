// SPDX-License-Identifier: Apache-2.0
// The settings documents qor-options reads and writes (export, import and
// the administrator's policies): read from a file or standard input, at
// most 1 MiB; written whole or not at all; parsed as JSON that names no key
// twice in one object.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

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

// One document of a folder: its path (the folder's path, a slash, its name)
// and its text.
struct FolderDocument {
  std::string file;
  std::string text;
};

// The *.json documents of folder, in the byte order of their names (as
// `LC_ALL=C ls` lists them); hidden names and every other name are left
// alone, so package managers' and editors' copies (.json.dpkg-old, .json~,
// .name.json.swp) do no harm. Returns none when folder is no folder (or a
// link to one), to be read as a file. The folder is opened once, without
// following a link, and each document relative to it as a regular file,
// never through a link or a FIFO. Run as root, the folder and each document
// must be root's and writable by no other user (group root may), since what
// they say becomes the administrators' rules. Fails (CommandError, "nothing
// was changed") on any of these faults, naming the file, on a document
// larger than 1 MiB, and on a folder that holds no document.
std::optional<std::vector<FolderDocument>> ReadDocumentFolder(const std::string& folder);

}  // namespace qoroptions
