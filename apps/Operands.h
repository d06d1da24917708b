// SPDX-License-Identifier: Apache-2.0
// The operands of qor-options' commands: NAMEs of options (a check button's
// name or its option's key), their values, and NAME=VALUE assignments. A
// mistake in one is a usage error (CommandError, exit 2) that says what
// would have been right.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qoroptions {

struct PartOption;

const PartOption& OptionNamed(const std::string& name);
// The options named, each once, in the order given.
std::vector<const PartOption*> OptionsNamed(const std::vector<std::string>& names);

// The non-manifold warning option is on the page only when the host constant
// says so; asking for it otherwise is a mistake of the command line.
void CheckOnPage(const PartOption& option);
// The page writes on, off and the not-set value only; a command refuses to
// store anything else under its keys.
void CheckWrittenValue(const PartOption& option, int value);

// "on" or "1", "off" or "0"; nothing for anything else.
std::optional<bool> ParseOnOff(std::string_view text);
// A whole decimal 32-bit integer; nothing for anything else.
std::optional<int> ParseInt32(std::string_view text);

struct Assignment {
  const PartOption* option = nullptr;
  std::optional<std::string> value;  // none: NAME alone (a lock change)
};
// NAME=VALUE, or NAME alone when no value is required.
Assignment SplitAssignment(const std::string& text, bool valueRequired);

}  // namespace qoroptions
