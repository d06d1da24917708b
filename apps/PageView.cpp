// SPDX-License-Identifier: Apache-2.0
#include "PageView.h"

#include "OptionsSession.h"
#include "PartStore.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QORSettingInfo.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Resources.h"
#include "qorhost/TextFrontEnd.h"

#include <utility>

namespace qoroptions {

// Turns a session's options and their store into three outputs: notes on which options differ from
// what lies beneath them, a text drawing of the page with those notes beside the options, and a
// JSON dump. OptionNotes does the comparing, and both DrawPage and DumpPage start from its list,
// so drawing and dump agree on what counts as changed. Lock facts come from the page's own lock
// where it has one, stored values from the store. Each note points at its option rather than
// copying it, so the options must outlive the notes.
std::vector<OptionNote> OptionNotes(const OptionsSession& session, const PartStore& store) {
  std::vector<OptionNote> notes;
  const bool admin = qorhost::IsAdminSession();
  for (const PartOption& option : session.Options()) {
    OptionNote note;
    note.option = &option;
    note.onPage = session.Button(option) != nullptr;
    const qorhost::settings::KeyState state = store.State(option);
    // The lock shows what the page bound it to; the store says the rest.
    if (const QORDlgLock* lock = session.Lock(option); lock != nullptr) {
      const QORSettingInfo& info = lock->GetSettingInfo();
      note.locked = info.IsLocked();
      if (info.HasAdminValue()) note.adminValue = info.GetAdminValue();
      note.origin = info.GetOrigin();
    } else {
      note.locked = state.locked;
      note.adminValue = state.adminValue;
    }
    // Reached with an empty origin when there is no lock widget or the lock names no store; the
    // store's own answer then fills in, the locking store first.
    if (note.origin.empty()) note.origin = state.locked ? state.lockStore : state.adminStore;
    if (admin) {
      // Compares what is shown, not the numbers: if 1 shows on and no value shows on too, an
      // administrator value of 1 is no change.
      note.changed = state.adminValue.has_value() &&
                     ShownChecked(option, state.adminValue) != ShownChecked(option, std::nullopt);
    } else {
      // A person's value is measured against the administrator's, or against no value when there
      // is none. Under a lock it never counts as a change, even while it is still stored.
      note.changed =
          !state.locked && state.userValue.has_value() &&
          ShownChecked(option, state.userValue) != ShownChecked(option, state.adminValue);
    }
    notes.push_back(note);
  }
  return notes;
}

std::string NoteText(const OptionNote& note) {
  if (!note.changed) return {};
  return note.option->inResetList ? "changed" : "changed, kept by reset";
}

std::string DrawPage(const OptionsSession& session, const PartStore& store) {
  const QORDialog* page = session.Page();
  if (page == nullptr) return {};
  const std::string drawing = qorhost::frontend::DrawText(*page);

  // The front end draws an option as one row, lock then "[x] text"; the note
  // goes at the end of the row that ends with the option's button.
  std::vector<std::pair<std::string, std::string>> endings;
  for (const OptionNote& note : OptionNotes(session, store)) {
    const std::string text = NoteText(note);
    const QORDlgCheckButton* button = session.Button(*note.option);
    if (text.empty() || button == nullptr) continue;
    // The leading "] " ties the match to the end of the check box, so a longer text that merely
    // ends in the same words does not match.
    endings.emplace_back("] " + qorhost::resources::WidgetText(*button), text);
  }
  std::string out;
  std::size_t start = 0;
  // Every line goes out with a newline, even a last one that had none: "a\nb" becomes "a\nb\n".
  // Blank lines stay.
  while (start < drawing.size()) {
    std::size_t end = drawing.find('\n', start);
    if (end == std::string::npos) end = drawing.size();
    std::string line = drawing.substr(start, end - start);
    const std::size_t last = line.find_last_not_of(' ');
    const std::string trimmed =
        last == std::string::npos ? std::string() : line.substr(0, last + 1);
    for (const auto& [ending, text] : endings) {
      // The length test must come first: the subtraction is unsigned and would wrap on a shorter
      // line, making compare throw.
      if (trimmed.size() >= ending.size() &&
          trimmed.compare(trimmed.size() - ending.size(), ending.size(), ending) == 0) {
        // Dropping the padding puts the note three spaces after the text; rows without a note keep
        // their trailing spaces.
        line = trimmed;
        line += "   <- ";
        line += text;
        break;
      }
    }
    out += line;
    out += '\n';
    start = end + 1;
  }
  return out;
}

nlohmann::json OptionRecord(const PartOption& option, const qorhost::settings::KeyState& state,
                            const PartStore& store) {
  using nlohmann::json;
  using qorhost::settings::Origin;
  const auto optional = [](const std::optional<int>& v) { return v ? json(*v) : json(nullptr); };
  const auto path = [](const std::string& p) { return p.empty() ? json(nullptr) : json(p); };
  json j;
  j["key"] = std::string(option.key);
  j["button"] = std::string(option.button);
  j["value"] = optional(state.value);
  j["from"] = qorhost::settings::OriginName(state.origin);
  // An origin that is neither the user nor the administrator has no store to name, so this is
  // null.
  j["store"] = state.origin == Origin::User            ? path(store.UserStorePath())
               : state.origin == Origin::Administrator ? path(state.valueStore)
                                                       : json(nullptr);
  j["shows"] = ShownChecked(option, state.value) ? "on" : "off";
  j["user"] = optional(state.userValue);
  j["administrator"] = optional(state.adminValue);
  j["locked"] = state.locked;
  j["lockStore"] = state.locked ? path(state.lockStore) : json(nullptr);
  // The settings schema the program read the option's key, button and
  // values from: what a crafted schema on the resource path would change.
  j["schema"] = path(CurrentPage().schemaFile);
  return j;
}

const char* StateName(unsigned int state) {
  if (state == QORDlgChecked) return "checked";
  if (state == QORDlgUnchecked) return "unchecked";
  return "neither";
}

nlohmann::json DumpPage(const OptionsSession& session, const PartStore& store) {
  nlohmann::json options = nlohmann::json::array();
  for (const OptionNote& note : OptionNotes(session, store)) {
    const QORDlgCheckButton* button = session.Button(*note.option);
    // The record comes first because the lock fields set below overwrite its "locked" and
    // "lockStore".
    nlohmann::json o = OptionRecord(*note.option, store.State(*note.option), store);
    o["onPage"] = note.onPage;
    if (button != nullptr) {
      const unsigned int state = qorhost::HostSide::ShownState(*button);
      o["state"] = state;
      o["stateName"] = StateName(state);
      // A state that is neither checked nor unchecked gives null, so it can't be mistaken for off.
      o["checked"] = state == QORDlgChecked     ? nlohmann::json(true)
                     : state == QORDlgUnchecked ? nlohmann::json(false)
                                                : nlohmann::json(nullptr);
      o["text"] = qorhost::resources::WidgetText(*button);
    } else {
      // Nulls keep the same keys in each entry, whether or not the page has the button.
      o["state"] = nullptr;
      o["stateName"] = nullptr;
      o["checked"] = nullptr;
      o["text"] = nullptr;
    }
    // What the page's lock shows, which is what the page bound it to.
    o["locked"] = note.locked;
    o["lockStore"] =
        note.locked && !note.origin.empty() ? nlohmann::json(note.origin) : nlohmann::json(nullptr);
    o["changed"] = note.changed;
    o["note"] = NoteText(note);
    options.push_back(std::move(o));
  }
  nlohmann::json out;
  out["options"] = std::move(options);
  const QORDialog* page = session.Page();
  out["page"] = page != nullptr ? qorhost::frontend::DumpJson(*page) : nlohmann::json(nullptr);
  return out;
}

}  // namespace qoroptions
