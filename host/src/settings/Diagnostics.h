// SPDX-License-Identifier: Apache-2.0
// Names and messages of the settings repository: the one place that decides
// which repository names and keys are acceptable, and that prints what went
// wrong on standard error (keeping the latest messages for the host's tests).
// Thread rule: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace qorhost::settings::detail {

inline constexpr std::size_t kMaxRepositoryName = 64;
inline constexpr std::size_t kMaxKey = 128;

// True when text is 1 to maxLength characters of [A-Za-z0-9_.-]. Reads at
// most maxLength + 1 characters of text, so an unterminated or huge string
// costs nothing more.
bool IsValidName(const char* text, std::size_t maxLength) noexcept;

// Checks a name and, when it is refused, prints why ("what" names the kind:
// "repository name", "key"). Returns whether it is acceptable.
bool CheckName(const char* text, std::size_t maxLength, const char* what);

// Text fit for a one-line message: quoted, control and non-ASCII bytes as
// \xNN, cut after 80 characters.
std::string Printable(std::string_view text);
// A path the same way, but whole: it is the person's own (they named it, or
// their configuration did), and a message that cuts it names no file.
std::string PrintablePath(std::string_view path);

// The C library's text for an errno value, safe from any thread (strerror's
// buffer is shared).
std::string ErrorText(int error);

// Prints "qor: settings: <message>" on standard error and keeps it.
void Report(const std::string& message);

}  // namespace qorhost::settings::detail
