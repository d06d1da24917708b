// SPDX-License-Identifier: Apache-2.0
#include "PrtSettingsCatalogue.h"

namespace qorprt {
namespace {

// The tables are written out by hand in the order each operation needs; these
// checks keep them consistent with one another, so a slip in one row fails
// the build instead of building a page with a widget in the wrong group.

constexpr bool OptionsIndexedByPageOrder() {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (IndexOf(kOptions[i].option) != i || IndexOf(kPageOrder[i]) != i) return false;
  }
  return true;
}

template <std::size_t N>
constexpr bool IsEachOptionOnce(const std::array<Option, N>& order, bool withNonManifold) {
  std::array<int, kOptionCount> seen{};
  for (Option o : order) ++seen[IndexOf(o)];
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const bool wanted = withNonManifold || !kOptions[i].needsHostConstant;
    if (seen[i] != (wanted ? 1 : 0)) return false;
  }
  return true;
}

constexpr bool ResetOrderMatchesFlags() {
  if (!IsEachOptionOnce(kResetOrder, false)) return false;
  for (Option o : kResetOrder) {
    if (!EntryOf(o).inResetList) return false;
  }
  std::size_t flagged = 0;
  for (const OptionEntry& e : kOptions) flagged += e.inResetList ? 1 : 0;
  return flagged == kResetKeyCount;
}

constexpr bool RowFits(std::size_t row, WidgetClass widgetClass, Option option,
                       std::size_t parent) {
  if (row == kNoRow) return false;
  const WidgetRow& r = kWidgetRows[row];
  const unsigned long long style = widgetClass == WidgetClass::Frame ? kFrameStyle : kWidgetStyle;
  return r.widgetClass == widgetClass && r.option == option && r.style == style &&
         kParentRows[row] == parent;
}

// Every row belongs to exactly one group role, with the right class, style
// and parent, and each parent is a page frame created before its children.
constexpr bool GroupsMatchWidgetTable() {
  std::array<int, kWidgetRowCount> claimed{};
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const GroupRows& g = kGroupRows[i];
    const Option o = kOptions[i].option;
    if (!RowFits(g.optionFrame, WidgetClass::Frame, o, kNoRow)) return false;
    if (!RowFits(g.checkButton, WidgetClass::CheckButton, o, g.optionFrame)) return false;
    if (!RowFits(g.lock, WidgetClass::Lock, o, g.optionFrame)) return false;
    ++claimed[g.optionFrame];
    ++claimed[g.checkButton];
    ++claimed[g.lock];
    if (kOptions[i].titleFrame == nullptr) {
      if (kOptions[i].headingLabel != nullptr || kOptions[i].separator != nullptr) return false;
      continue;
    }
    if (!RowFits(g.titleFrame, WidgetClass::Frame, o, kNoRow)) return false;
    if (!RowFits(g.headingLabel, WidgetClass::Label, o, g.titleFrame)) return false;
    if (!RowFits(g.separator, WidgetClass::Separator, o, g.titleFrame)) return false;
    ++claimed[g.titleFrame];
    ++claimed[g.headingLabel];
    ++claimed[g.separator];
  }
  for (std::size_t i = 0; i < kWidgetRowCount; ++i) {
    if (claimed[i] != 1) return false;
    if (kParentRows[i] != kNoRow && kParentRows[i] >= i) return false;
  }
  return true;
}

constexpr std::size_t CountRows(bool withNonManifold) {
  std::size_t n = 0;
  for (const WidgetRow& r : kWidgetRows) {
    if (IsPresent(r.option, withNonManifold ? 1 : 0)) ++n;
  }
  return n;
}

static_assert(OptionsIndexedByPageOrder());
static_assert(IsEachOptionOnce(kGetInfoOrder, true));
static_assert(IsEachOptionOnce(kSubscriptionOrder, true));
static_assert(IsEachOptionOnce(kLoadOrder, true));
static_assert(ResetOrderMatchesFlags());
static_assert(GroupsMatchWidgetTable());
static_assert(CountRows(true) == 39 && CountRows(false) == 33);

constexpr std::array<const char*, kResetKeyCount> kResetKeys = [] {
  std::array<const char*, kResetKeyCount> keys{};
  for (std::size_t i = 0; i < kResetKeyCount; ++i) keys[i] = EntryOf(kResetOrder[i]).key;
  return keys;
}();

}  // namespace

const std::array<const char*, kResetKeyCount>& ResetKeys() noexcept { return kResetKeys; }

}  // namespace qorprt
