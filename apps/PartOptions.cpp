#include "PartOptions.h"

namespace qoroptions {

namespace {
// The page's value for "never stored": it presets every value to it before
// reading, so an option with nothing stored shows as this value would.
constexpr int kNotSet = -2;

constexpr std::array<PartOption, 7> kOptions{{
    {"PRT_Settings_Thread", "DisplayThread", "LockThread", "ThreadFrame", LoadRule::EqualsOne, true,
     false},
    {"PRT_Settings_Thread_Standard", "DisplayThreadStd", "LockThreadStd", "ThreadFrameStd",
     LoadRule::NonZero, true, false},
    {"PRT_Settings_SurfaceBased_Color", "DisplayColor", "LockColor", "ColorFrame",
     LoadRule::NonZero, true, false},
    {"PRT_Settings_Technological_Result_Parms", "DisplayTR", "LockTR", "TRFrame",
     LoadRule::EqualsOne, true, false},
    {"PRT_Settings_Vid_Panel", "DisplayVidPanelChkBtn", "LockPanelVid", "PanelVidFrame",
     LoadRule::NonZero, true, false},
    {"PRT_Settings_NonManifold_Warning", "NonManifoldWarningButton", "NonManifoldWarningLock",
     "NonManifoldWarningFrame", LoadRule::EqualsOne, false, true},
    {"PRT_Settings_Surface_IWO", "DisplaySurfaceIWO", "LockSurfaceIWO", "SurfaceIWOFrame",
     LoadRule::EqualsOne, true, false},
}};
}  // namespace

const std::array<PartOption, 7>& PartOptions() { return kOptions; }

const PartOption* FindPartOption(std::string_view name) {
  for (const PartOption& o : kOptions) {
    if (o.key == name || o.button == name) return &o;
  }
  return nullptr;
}

bool ShownChecked(const PartOption& option, std::optional<int> value) {
  const int v = value.value_or(kNotSet);
  return option.rule == LoadRule::EqualsOne ? v == 1 : v != 0;
}

std::string ButtonPath(const PartOption& option) {
  return std::string(kPageName) + "/" + std::string(option.optionFrame) + "/" +
         std::string(option.button);
}

std::string LockPath(const PartOption& option) {
  return std::string(kPageName) + "/" + std::string(option.optionFrame) + "/" +
         std::string(option.lock);
}

std::string ValidNames() {
  std::string out;
  for (const PartOption& o : kOptions) {
    if (!out.empty()) out += ", ";
    out += std::string(o.button) + " (" + std::string(o.key) + ")";
  }
  return out;
}

}  // namespace qoroptions
