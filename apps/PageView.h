// PageView: the Part page as the options dialog shows it on a terminal: the
// toolkit's text front end's drawing of the page, with, beside each option,
// why it is locked and whether the user's stored value changes what it
// shows (what a reset would undo); or the same as one JSON document.
//
// It only reads the dialog tree and the store. Thread rule: one thread.
#pragma once

#include "PartOptions.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qoroptions {

class OptionsSession;
class PartStore;

// What the dialog says beside one option of the page.
struct OptionNote {
  const PartOption* option = nullptr;
  bool onPage = false;   // the page has the option's check button
  bool locked = false;   // the option's lock is closed
  std::optional<int> adminValue;
  std::string origin;    // the administrator store the lock comes from
  // The user's stored value makes the page show something else than it
  // would with no user value.
  bool changed = false;
};

std::vector<OptionNote> OptionNotes(const OptionsSession& session, const PartStore& store);

// The text beside an option: "locked by the administrator (value 0, from
// '/etc/qor/admin.sqlite')", "changed", both, or "".
std::string NoteText(const OptionNote& note);

std::string DrawPage(const OptionsSession& session, const PartStore& store);
nlohmann::json DumpPage(const OptionsSession& session, const PartStore& store);

}  // namespace qoroptions
