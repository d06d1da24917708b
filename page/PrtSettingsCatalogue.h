// SPDX-License-Identifier: Apache-2.0
// The catalogue of the Part settings page: the repository that holds the
// page's options, each option's key, widgets, load rule, presence and reset
// membership, the page's widget table in creation order, the layout steps,
// and the order in which each operation of the page visits the options.
//
// It is fixed data, walked by QORPrtPropertyFrame's Build, LoadSettingValues
// and OnOptionChanged and by the editor's reset; only the presence of the
// non-manifold warning option is decided at run time, by the host constant
// prt_non_manifold_warning, which each operation tests itself every time it
// runs. Everything here is constant and owns nothing (the texts are string
// literals); it may be read from any thread.
#pragma once

#include "QORPrtPropertyFrame.h"

#include <array>
#include <cstddef>
#include <string_view>

class QORDlgCheckButton;

namespace qorprt {

// The repository of every option, opened by name on every run of a page
// operation.
inline constexpr const char* kRepositoryName = "Part";
// The page's name inside the page container the options dialog hands over.
inline constexpr const char* kPageName = "PartSettingsframe";
// The page's resource file: the widgets' texts under their names and the
// technological-result warning under kTechnologicalResultWarning.
inline constexpr const char* kResourceFile = "QORPrtPropertyFrame";
inline constexpr const char* kTechnologicalResultWarning = "DisplayTRParms";

// The host constant that decides whether the non-manifold warning option is
// present.
inline constexpr const char* kHostConstantName = "prt_non_manifold_warning";

// Option values: 1 on, 0 off, and the not-set value that a read starts from
// and that a button in neither state is written as.
inline constexpr int kValueOn = 1;
inline constexpr int kValueOff = 0;
inline constexpr int kValueNotSet = -2;

// Check-button states of the toolkit; any other code is neither.
inline constexpr unsigned int kStateChecked = 0x40000;
inline constexpr unsigned int kStateUnchecked = 0x80000;

// Widget styles: every frame (the page's own base included) and every other
// widget.
inline constexpr unsigned long long kFrameStyle = 0x80000;
inline constexpr unsigned long long kWidgetStyle = 0;

// The options, numbered in page order (the order in which the page attaches
// their groups); kOptions is indexed by this number.
enum class Option : unsigned char {
  ThreadDisplay,
  ThreadStandard,
  SurfaceBasedColor,
  TechnologicalResult,
  VidPanel,
  NonManifoldWarning,
  SurfaceIWO,
};
inline constexpr std::size_t kOptionCount = 7;

constexpr std::size_t IndexOf(Option option) noexcept { return static_cast<std::size_t>(option); }

// How a stored value is shown: equals-one checks only a stored 1; non-zero
// checks everything but a stored 0 (so an unset option shows checked).
enum class LoadRule : unsigned char { EqualsOne, NonZero };

struct OptionEntry {
  Option option;
  const char* key;
  LoadRule loadRule;
  // Present only while prt_non_manifold_warning is non-zero.
  bool needsHostConstant;
  bool inResetList;
  // The group's widgets. The thread standard option has no title frame of
  // its own (null): it shares the thread display option's group.
  const char* titleFrame;
  const char* headingLabel;
  const char* separator;
  const char* optionFrame;
  const char* checkButton;
  const char* lock;
  // The page member that keeps the check button.
  QORDlgCheckButton* QORPrtPropertyFrame::*buttonMember;
};

inline constexpr std::array<OptionEntry, kOptionCount> kOptions = {{
    {Option::ThreadDisplay, "PRT_Settings_Thread", LoadRule::EqualsOne, false, true,
     "ThreadFrameTitle", "labelThreadFrame", "separatorThreadFrame1", "ThreadFrame",
     "DisplayThread", "LockThread", &QORPrtPropertyFrame::_pThreadDisplayButton},
    {Option::ThreadStandard, "PRT_Settings_Thread_Standard", LoadRule::NonZero, false, true,
     nullptr, nullptr, nullptr, "ThreadFrameStd", "DisplayThreadStd", "LockThreadStd",
     &QORPrtPropertyFrame::_pThreadStandardButton},
    {Option::SurfaceBasedColor, "PRT_Settings_SurfaceBased_Color", LoadRule::NonZero, false, true,
     "ColorFrameTitle", "LabelColorFrame", "separatorColorFrame1", "ColorFrame", "DisplayColor",
     "LockColor", &QORPrtPropertyFrame::_pSurfaceBasedColorButton},
    {Option::TechnologicalResult, "PRT_Settings_Technological_Result_Parms", LoadRule::EqualsOne,
     false, true, "TRFrameTitle", "labelTRFrame", "separatorTRFrame", "TRFrame", "DisplayTR",
     "LockTR", &QORPrtPropertyFrame::_pTechnologicalResultButton},
    {Option::VidPanel, "PRT_Settings_Vid_Panel", LoadRule::NonZero, false, true,
     "PanelVidFrameTittle", "LabelPanelVidFrame", "separatorPanelVidFrame", "PanelVidFrame",
     "DisplayVidPanelChkBtn", "LockPanelVid", &QORPrtPropertyFrame::_pVidPanelButton},
    {Option::NonManifoldWarning, "PRT_Settings_NonManifold_Warning", LoadRule::EqualsOne, true,
     false, "NonManifoldWarningFrameTitle", "NonManifoldWarningLabel",
     "NonManifoldWarningSeparator", "NonManifoldWarningFrame", "NonManifoldWarningButton",
     "NonManifoldWarningLock", &QORPrtPropertyFrame::_pNonManifoldWarningButton},
    {Option::SurfaceIWO, "PRT_Settings_Surface_IWO", LoadRule::EqualsOne, false, true,
     "SurfaceIWOFrameTitle", "labelSurfaceIWOFrame", "separatorSurfaceIWOFrame", "SurfaceIWOFrame",
     "DisplaySurfaceIWO", "LockSurfaceIWO", &QORPrtPropertyFrame::_pSurfaceIWOButton},
}};

constexpr const OptionEntry& EntryOf(Option option) noexcept { return kOptions[IndexOf(option)]; }

// hostConstant is the value of prt_non_manifold_warning, read by the caller.
constexpr bool IsPresent(Option option, int hostConstant) noexcept {
  return !EntryOf(option).needsHostConstant || hostConstant != 0;
}

constexpr unsigned int StateFromValue(LoadRule rule, int value) noexcept {
  if (rule == LoadRule::EqualsOne) return value == kValueOn ? kStateChecked : kStateUnchecked;
  return value == kValueOff ? kStateUnchecked : kStateChecked;
}

constexpr int ValueFromState(unsigned int state) noexcept {
  if (state == kStateUnchecked) return kValueOff;
  if (state == kStateChecked) return kValueOn;
  return kValueNotSet;
}

// The page's widgets, in the order Build creates them (not uniform per
// option: the groups interleave).
enum class WidgetClass : unsigned char { Frame, Label, Separator, CheckButton, Lock };

struct WidgetRow {
  WidgetClass widgetClass;
  const char* name;
  // The parent frame's name; null for a frame of the page itself.
  const char* parent;
  unsigned long long style;
  // The option whose group the widget belongs to: a lock is constructed with
  // that option's setting information, a check button is kept in that
  // option's page member, and the whole row exists only while the option is
  // present.
  Option option;
};

inline constexpr std::size_t kWidgetRowCount = 39;

inline constexpr std::array<WidgetRow, kWidgetRowCount> kWidgetRows = {{
    {WidgetClass::Frame, "ThreadFrameTitle", nullptr, kFrameStyle, Option::ThreadDisplay},
    {WidgetClass::Label, "labelThreadFrame", "ThreadFrameTitle", kWidgetStyle,
     Option::ThreadDisplay},
    {WidgetClass::Separator, "separatorThreadFrame1", "ThreadFrameTitle", kWidgetStyle,
     Option::ThreadDisplay},
    {WidgetClass::Frame, "ThreadFrame", nullptr, kFrameStyle, Option::ThreadDisplay},
    {WidgetClass::CheckButton, "DisplayThread", "ThreadFrame", kWidgetStyle, Option::ThreadDisplay},
    {WidgetClass::Lock, "LockThread", "ThreadFrame", kWidgetStyle, Option::ThreadDisplay},
    {WidgetClass::Frame, "ColorFrameTitle", nullptr, kFrameStyle, Option::SurfaceBasedColor},
    {WidgetClass::Separator, "separatorColorFrame1", "ColorFrameTitle", kWidgetStyle,
     Option::SurfaceBasedColor},
    {WidgetClass::Frame, "ColorFrame", nullptr, kFrameStyle, Option::SurfaceBasedColor},
    {WidgetClass::CheckButton, "DisplayColor", "ColorFrame", kWidgetStyle,
     Option::SurfaceBasedColor},
    {WidgetClass::Lock, "LockColor", "ColorFrame", kWidgetStyle, Option::SurfaceBasedColor},
    {WidgetClass::Label, "LabelColorFrame", "ColorFrameTitle", kWidgetStyle,
     Option::SurfaceBasedColor},
    {WidgetClass::Frame, "ThreadFrameStd", nullptr, kFrameStyle, Option::ThreadStandard},
    {WidgetClass::CheckButton, "DisplayThreadStd", "ThreadFrameStd", kWidgetStyle,
     Option::ThreadStandard},
    {WidgetClass::Lock, "LockThreadStd", "ThreadFrameStd", kWidgetStyle, Option::ThreadStandard},
    {WidgetClass::Frame, "TRFrameTitle", nullptr, kFrameStyle, Option::TechnologicalResult},
    {WidgetClass::Label, "labelTRFrame", "TRFrameTitle", kWidgetStyle, Option::TechnologicalResult},
    {WidgetClass::Separator, "separatorTRFrame", "TRFrameTitle", kWidgetStyle,
     Option::TechnologicalResult},
    {WidgetClass::Frame, "TRFrame", nullptr, kFrameStyle, Option::TechnologicalResult},
    {WidgetClass::CheckButton, "DisplayTR", "TRFrame", kWidgetStyle, Option::TechnologicalResult},
    {WidgetClass::Lock, "LockTR", "TRFrame", kWidgetStyle, Option::TechnologicalResult},
    {WidgetClass::Frame, "NonManifoldWarningFrameTitle", nullptr, kFrameStyle,
     Option::NonManifoldWarning},
    {WidgetClass::Separator, "NonManifoldWarningSeparator", "NonManifoldWarningFrameTitle",
     kWidgetStyle, Option::NonManifoldWarning},
    {WidgetClass::Frame, "NonManifoldWarningFrame", nullptr, kFrameStyle,
     Option::NonManifoldWarning},
    {WidgetClass::CheckButton, "NonManifoldWarningButton", "NonManifoldWarningFrame", kWidgetStyle,
     Option::NonManifoldWarning},
    {WidgetClass::Lock, "NonManifoldWarningLock", "NonManifoldWarningFrame", kWidgetStyle,
     Option::NonManifoldWarning},
    {WidgetClass::Label, "NonManifoldWarningLabel", "NonManifoldWarningFrameTitle", kWidgetStyle,
     Option::NonManifoldWarning},
    {WidgetClass::Frame, "PanelVidFrameTittle", nullptr, kFrameStyle, Option::VidPanel},
    {WidgetClass::Frame, "PanelVidFrame", nullptr, kFrameStyle, Option::VidPanel},
    {WidgetClass::Label, "LabelPanelVidFrame", "PanelVidFrameTittle", kWidgetStyle,
     Option::VidPanel},
    {WidgetClass::Separator, "separatorPanelVidFrame", "PanelVidFrameTittle", kWidgetStyle,
     Option::VidPanel},
    {WidgetClass::Lock, "LockPanelVid", "PanelVidFrame", kWidgetStyle, Option::VidPanel},
    {WidgetClass::CheckButton, "DisplayVidPanelChkBtn", "PanelVidFrame", kWidgetStyle,
     Option::VidPanel},
    {WidgetClass::Frame, "SurfaceIWOFrameTitle", nullptr, kFrameStyle, Option::SurfaceIWO},
    {WidgetClass::Label, "labelSurfaceIWOFrame", "SurfaceIWOFrameTitle", kWidgetStyle,
     Option::SurfaceIWO},
    {WidgetClass::Separator, "separatorSurfaceIWOFrame", "SurfaceIWOFrameTitle", kWidgetStyle,
     Option::SurfaceIWO},
    {WidgetClass::Frame, "SurfaceIWOFrame", nullptr, kFrameStyle, Option::SurfaceIWO},
    {WidgetClass::CheckButton, "DisplaySurfaceIWO", "SurfaceIWOFrame", kWidgetStyle,
     Option::SurfaceIWO},
    {WidgetClass::Lock, "LockSurfaceIWO", "SurfaceIWOFrame", kWidgetStyle, Option::SurfaceIWO},
}};

// The row of the widget named name, or kNoRow.
inline constexpr std::size_t kNoRow = kWidgetRowCount;
constexpr std::size_t RowOf(const char* name) noexcept {
  if (name == nullptr) return kNoRow;
  for (std::size_t i = 0; i < kWidgetRowCount; ++i) {
    if (std::string_view(kWidgetRows[i].name) == name) return i;
  }
  return kNoRow;
}

// Each row's parent row (kNoRow: the page), resolved once from the names.
inline constexpr std::array<std::size_t, kWidgetRowCount> kParentRows = [] {
  std::array<std::size_t, kWidgetRowCount> rows{};
  for (std::size_t i = 0; i < kWidgetRowCount; ++i) rows[i] = RowOf(kWidgetRows[i].parent);
  return rows;
}();

// The rows of each option's group (kNoRow where the option has none).
struct GroupRows {
  std::size_t titleFrame, headingLabel, separator, optionFrame, checkButton, lock;
};
inline constexpr std::array<GroupRows, kOptionCount> kGroupRows = [] {
  std::array<GroupRows, kOptionCount> rows{};
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    const OptionEntry& e = kOptions[i];
    rows[i] = {RowOf(e.titleFrame),  RowOf(e.headingLabel), RowOf(e.separator),
               RowOf(e.optionFrame), RowOf(e.checkButton),  RowOf(e.lock)};
  }
  return rows;
}();

// Visiting orders. Each operation skips the non-manifold warning option while
// it is absent.
inline constexpr std::array<Option, kOptionCount> kGetInfoOrder = {
    Option::ThreadDisplay,      Option::ThreadStandard,    Option::TechnologicalResult,
    Option::NonManifoldWarning, Option::SurfaceBasedColor, Option::VidPanel,
    Option::SurfaceIWO};
// The page order: the page attaches each present option's title frame (if it
// has one) and option frame, in this order, at consecutive indices.
inline constexpr std::array<Option, kOptionCount> kPageOrder = {
    Option::ThreadDisplay,       Option::ThreadStandard, Option::SurfaceBasedColor,
    Option::TechnologicalResult, Option::VidPanel,       Option::NonManifoldWarning,
    Option::SurfaceIWO};
inline constexpr std::array<Option, kOptionCount> kSubscriptionOrder = {Option::SurfaceIWO,
                                                                        Option::ThreadDisplay,
                                                                        Option::ThreadStandard,
                                                                        Option::TechnologicalResult,
                                                                        Option::NonManifoldWarning,
                                                                        Option::SurfaceBasedColor,
                                                                        Option::VidPanel};
inline constexpr std::array<Option, kOptionCount> kLoadOrder = {
    Option::ThreadDisplay,      Option::ThreadStandard,    Option::TechnologicalResult,
    Option::NonManifoldWarning, Option::SurfaceBasedColor, Option::VidPanel,
    Option::SurfaceIWO};
inline constexpr std::array<Option, kOptionCount> kChangeOrder = kLoadOrder;

// The keys a reset gives back to the administrator, in the order the
// repository receives them. The non-manifold warning is never among them.
inline constexpr std::size_t kResetKeyCount = 6;
inline constexpr std::array<Option, kResetKeyCount> kResetOrder = {
    Option::ThreadDisplay,     Option::ThreadStandard, Option::TechnologicalResult,
    Option::SurfaceBasedColor, Option::SurfaceIWO,     Option::VidPanel};
// The reset keys, in kResetOrder.
const std::array<const char*, kResetKeyCount>& ResetKeys() noexcept;

// The frames' attachments and the locks' associations, in the order Build
// makes them, after the page's own attachments.
enum class LayoutAction : unsigned char {
  // On the title frame: its heading label at vertical 0 (kind 1), its
  // separator at vertical 3 (kind 4), both at horizontal 0 (kind 5).
  TitleFrameAttachments,
  // On the option frame: its lock at vertical 0 (kind 1), its check button at
  // vertical 1 (kind 4), both at horizontal 0 (kind 5), the lock first.
  OptionFrameAttachments,
  // The option's lock governs its check button.
  Association,
};

struct LayoutStep {
  LayoutAction action;
  Option option;
};

inline constexpr std::array<LayoutStep, 20> kLayoutSteps = {{
    {LayoutAction::TitleFrameAttachments, Option::ThreadDisplay},
    {LayoutAction::OptionFrameAttachments, Option::ThreadDisplay},
    {LayoutAction::OptionFrameAttachments, Option::ThreadStandard},
    {LayoutAction::Association, Option::ThreadDisplay},
    {LayoutAction::Association, Option::ThreadStandard},
    {LayoutAction::Association, Option::SurfaceBasedColor},
    {LayoutAction::TitleFrameAttachments, Option::SurfaceBasedColor},
    {LayoutAction::OptionFrameAttachments, Option::SurfaceBasedColor},
    {LayoutAction::TitleFrameAttachments, Option::TechnologicalResult},
    {LayoutAction::OptionFrameAttachments, Option::TechnologicalResult},
    {LayoutAction::Association, Option::TechnologicalResult},
    {LayoutAction::Association, Option::VidPanel},
    {LayoutAction::TitleFrameAttachments, Option::VidPanel},
    {LayoutAction::OptionFrameAttachments, Option::VidPanel},
    {LayoutAction::Association, Option::NonManifoldWarning},
    {LayoutAction::TitleFrameAttachments, Option::NonManifoldWarning},
    {LayoutAction::OptionFrameAttachments, Option::NonManifoldWarning},
    {LayoutAction::TitleFrameAttachments, Option::SurfaceIWO},
    {LayoutAction::OptionFrameAttachments, Option::SurfaceIWO},
    {LayoutAction::Association, Option::SurfaceIWO},
}};

}  // namespace qorprt
