// SPDX-License-Identifier: Apache-2.0
// PageView: the Part page as the options dialog shows it on a terminal: the
// toolkit's text front end's drawing of the page (which shows each lock and
// says under a locked option why it is locked), with a mark beside each
// option whose stored user value changes what it shows (what a reset would
// undo); or the same as one JSON document, with each option's lock, the
// administrator's value and the store it comes from.
//
// It only reads the dialog tree and the store. Thread rule: one thread.
#pragma once

#include "PartOptions.h"
#include "qorhost/Settings.h"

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
  bool onPage = false;  // the page has the option's check button
  bool locked = false;  // the option's lock is closed
  std::optional<int> adminValue;
  std::string origin;  // the administrator store the lock comes from
  // The user's stored value makes the page show something else than it
  // would with no user value.
  bool changed = false;
};

std::vector<OptionNote> OptionNotes(const OptionsSession& session, const PartStore& store);

// The text the dialog adds beside an option: "changed" when the user's value
// makes a difference a reset would undo, "changed, kept by reset" for the
// option the reset leaves alone, else "". Why an option is locked the front
// end already says under it.
std::string NoteText(const OptionNote& note);

// One option's state as every command's JSON gives it (show, get, list,
// describe, watch); the fields the README calls stable:
//   key, button        the option's key and its check button's name
//   value              what the option reads as (null: nothing stored)
//   from               the kind of source of value: "user", "administrator", "unset"
//   store              the file that gave value (null when from is "unset")
//   shows              "on" or "off": what the page shows for value
//   user, administrator  each layer's value (null when it has none)
//   locked, lockStore  the administrator's lock and the file it comes from
nlohmann::json OptionRecord(const PartOption& option, const qorhost::settings::KeyState& state,
                            const PartStore& store);

// A check button's state code by name: "checked", "unchecked" or "neither".
const char* StateName(unsigned int state);

std::string DrawPage(const OptionsSession& session, const PartStore& store);
nlohmann::json DumpPage(const OptionsSession& session, const PartStore& store);

}  // namespace qoroptions
