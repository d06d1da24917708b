// SPDX-License-Identifier: Apache-2.0
// Texts of the system and of the command line as the program's messages
// quote them, so that nothing reaches a terminal as a control sequence.
// Thread rule: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qoroptions {

// An operand of the command line as a message shows it: in single quotes,
// control characters and bytes that are not UTF-8 escaped as \xHH (so
// nothing reaches the terminal as a control sequence), and cut after 64
// characters (limit) with the full length said.
inline constexpr std::size_t kShownOperandCharacters = 64;
std::string ShownArgument(std::string_view text, std::size_t limit = kShownOperandCharacters);
// The same without the quotes: "..." and the length in bytes when cut.
std::string EscapedText(std::string_view text, std::size_t limit);
// A path or a text of the system, quoted and escaped but never cut.
std::string Quoted(const std::string& text);

}  // namespace qoroptions
