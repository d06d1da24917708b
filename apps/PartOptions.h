// The Part settings page as the options dialog knows it: for each of the
// page's seven options, its repository key, the names of its check button,
// lock and option frame, and the rule by which the page shows a stored value.
//
// The program is the host's own options dialog, so it may know the names the
// Part page gives its widgets; it needs them to turn a NAME on the command
// line into a click on the right button and to say why an option is locked.
// The table is constant data; every function here is pure and thread-safe.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qoroptions {

// How the page turns a stored value into a check state.
enum class LoadRule {
  EqualsOne,  // 1 shows checked; anything else, unset included, unchecked
  NonZero,    // 0 shows unchecked; anything else, unset included, checked
};

struct PartOption {
  std::string_view key;          // "PRT_Settings_Thread"
  std::string_view button;       // "DisplayThread"
  std::string_view lock;         // "LockThread"
  std::string_view optionFrame;  // "ThreadFrame": holds the lock and the button
  LoadRule rule;
  bool inResetList;        // the editor's reset restores it
  bool nonManifoldOption;  // present only when the host constant says so
};

// The repository all options live in.
inline constexpr std::string_view kPartRepository = "Part";
// The page's name inside the page container.
inline constexpr std::string_view kPageName = "PartSettingsframe";

// In page order.
const std::array<PartOption, 7>& PartOptions();

// The option whose key or check button's name is name, or null.
const PartOption* FindPartOption(std::string_view name);

// Whether the page shows value checked; no value (nothing stored) shows as
// the page's not-set value would.
bool ShownChecked(const PartOption& option, std::optional<int> value);

// "PartSettingsframe/ThreadFrame/DisplayThread": the button's path from the
// page container.
std::string ButtonPath(const PartOption& option);
std::string LockPath(const PartOption& option);

// The valid NAMEs, keys and buttons, for error messages: "DisplayThread
// (PRT_Settings_Thread), ...".
std::string ValidNames();

}  // namespace qoroptions
