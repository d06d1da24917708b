// SPDX-License-Identifier: Apache-2.0
#include "Operands.h"

#include "CommandError.h"
#include "PartOptions.h"
#include "Printing.h"
#include "QORPrtHostConstants.h"
#include "qorhost/Host.h"

#include <algorithm>
#include <charconv>

namespace qoroptions {

// The reference comes straight from the pointer FindPartOption returned, so this relies on Usage
// not returning for an unknown name.
const PartOption& OptionNamed(const std::string& name) {
  const PartOption* option = FindPartOption(name);
  if (option == nullptr) {
    Usage("unknown option name " + ShownArgument(name) + "; valid names are " + ValidNames());
  }
  return *option;
}

std::vector<const PartOption*> OptionsNamed(const std::vector<std::string>& names) {
  std::vector<const PartOption*> options;
  for (const std::string& name : names) {
    const PartOption* option = &OptionNamed(name);
    // Duplicates are found by address, so a button's name and the same option's key count as one
    // when both lead FindPartOption to one entry. The first mention keeps its place.
    if (std::find(options.begin(), options.end(), option) == options.end()) {
      options.push_back(option);
    }
  }
  return options;
}

void CheckOnPage(const PartOption& option) {
  // Options without the nonManifoldOption flag pass whatever the host constant holds.
  if (option.nonManifoldOption && prt_non_manifold_warning == 0) {
    Usage(std::string(option.button) + " (" + std::string(option.key) +
          ") is on the page only with --non-manifold-warning");
  }
}

void CheckWrittenValue(const PartOption& option, int value) {
  if (IsWrittenValue(option, value)) return;
  Usage("the value " + std::to_string(value) + " is not one the page writes for " +
        std::string(option.button) + " (" + std::string(option.key) + "); its values are " +
        WrittenValuesText(option));
}

// The match is exact and case-sensitive: "On" or "true" gives no value rather than false.
std::optional<bool> ParseOnOff(std::string_view text) {
  if (text == "on" || text == "1") return true;
  if (text == "off" || text == "0") return false;
  return std::nullopt;
}

std::optional<int> ParseInt32(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The number must fill the whole text: "12x" stops at x and is refused, as are "+5", " 5" and
  // 2147483648, which overflows. "-2" is accepted.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

Assignment SplitAssignment(const std::string& text, bool valueRequired) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    if (valueRequired) {
      Usage("malformed assignment " + ShownArgument(text) + ": " +
            (qorhost::IsAdminSession()
                 ? "write KEY=VALUE (VALUE on, off, 1, 0 or -2), or KEY alone with --lock or "
                   "--unlock"
                 : "write NAME=on or NAME=off"));
    }
    return {&OptionNamed(text), std::nullopt};
  }
  // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c". "A=" gives an
  // empty value, which is not the same as no value.
  return {&OptionNamed(text.substr(0, eq)), text.substr(eq + 1)};
}

}  // namespace qoroptions
