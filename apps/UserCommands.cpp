// SPDX-License-Identifier: Apache-2.0
#include "UserCommands.h"

#include "CommandError.h"
#include "Documents.h"
#include "Operands.h"
#include "OptionsSession.h"
#include "PageSchemaCheck.h"
#include "PageView.h"
#include "PartOptions.h"
#include "PartStore.h"
#include "Policy.h"
#include "Printing.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QORSettingInfo.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Resources.h"
#include "qorhost/Settings.h"
#include "qorhost/StoreWatch.h"

#include <nlohmann/json.hpp>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <limits>
#include <sstream>

namespace qoroptions {

namespace {

// OK (and the store must have saved) or Cancel, then the page as the store
// holds it now: after Cancel the page as it was, whatever it said while the
// buttons were clicked.
int EndWithOkOrCancel(OptionsSession& session, PartStore& store, bool cancel, bool print) {
  if (cancel) {
    session.Cancel();
  } else {
    session.Ok();
    // Stands before the page is printed: if the check throws, no page is shown as though it had
    // been saved.
    store.CheckSaved();
  }
  session.ShowStoredValues();
  if (print) PrintPage(session, store, false);
  if (cancel) SayCancelled();
  return kExitOk;
}

namespace settings = qorhost::settings;
using nlohmann::json;

// The sentence for a refused click. A store that cannot be read comes first, since it locks the
// options without an administrator having chosen it. Otherwise the value and path are added when
// known, as in "it is locked by the administrator at the value 1 in '/path'; nothing was saved".
std::string LockedSentence(const PartOption& option, const QORDlgLock* lock,
                           const settings::KeyState& state) {
  std::string s =
      "cannot change " + std::string(option.button) + " (" + std::string(option.key) + "): ";
  if (!state.lockReason.empty()) {
    return s + "the administrator store " + Quoted(state.lockStore) + " cannot be read (" +
           state.lockReason + "), so every option is locked; nothing was saved";
  }
  s += "it is locked by the administrator";
  std::optional<int> adminValue = state.adminValue;
  std::string origin = state.lockStore;
  if (lock != nullptr) {
    const QORSettingInfo& info = lock->GetSettingInfo();
    // What the page's own lock reports replaces what the store's state said; where the lock has no
    // value or an empty origin, the state's stays.
    if (info.HasAdminValue()) adminValue = info.GetAdminValue();
    if (*info.GetOrigin() != '\0') origin = info.GetOrigin();
  }
  if (adminValue.has_value()) s += " at the value " + std::to_string(*adminValue);
  if (!origin.empty()) s += " in " + Quoted(origin);
  return s + "; nothing was saved";
}

std::string YesNo(bool yes) { return yes ? "yes" : "no"; }

// Declared noreturn because RunImport uses the option pointer right after this call without
// another test; Usage must therefore leave by an exception or exit.
[[noreturn]] void FailUnknownKey(const std::string& file, const std::string& key) {
  std::string known;
  for (const PartOption& o : PartOptions()) {
    if (!known.empty()) known += ", ";
    known += o.key;
  }
  Usage(Quoted(file) + " holds the unknown key " + ShownArgument(key) + "; the keys of \"" +
        PageRepository() + "\" are " + known + "; nothing was imported");
}

}  // namespace

int RunShow(bool asJson) {
  PartStore store;
  OptionsSession session;
  PrintPage(session, store, asJson);
  // Closing the dialog without OK.
  session.Cancel();
  return kExitOk;
}

namespace {

// For a command that writes the stores without the page: the page is built
// and shown once, and closed, so that the schema whose keys and values the
// command takes is checked against it first (OptionsSession throws when it
// does not describe the page).
void CheckPageSchema() {
  OptionsSession session;
  session.Cancel();
}

// After clicks, before OK: what the page wrote of each option must read
// as the page shows it, by the values and load rule of the schema. The
// values the page writes are seen only once it writes them.
void CheckWrittenAsShown(OptionsSession& session, const PartStore& store) {
  for (const PartOption& option : PartOptions()) {
    const QORDlgCheckButton* button = session.Button(option);
    // An option may have no button on this page; there is then nothing shown to compare with.
    if (button == nullptr) continue;
    const unsigned int state = qorhost::HostSide::ShownState(*button);
    // A button in neither state shows no on or off that the stored value could contradict.
    if (state != QORDlgChecked && state != QORDlgUnchecked) continue;
    const std::optional<int> value = store.State(option).value;
    // Both sides are reduced to on or off. A button showing on passes if the schema's load rule
    // reads the stored value as on, whatever the number is.
    if (ShownChecked(option, value) == (state == QORDlgChecked)) continue;
    // The clicks are dropped before the exception leaves, so the mismatching values are not saved.
    session.Cancel();
    throw SessionError(SchemaMismatch(
        CurrentPage(), "the page stores " + OptionalText(value) + " for " +
                           std::string(option.key) + " while it shows " +
                           std::string(option.button) + (state == QORDlgChecked ? " on" : " off") +
                           ", and the schema reads that value as " +
                           (state == QORDlgChecked ? "off" : "on")));
  }
}

// Clicks on the page's check buttons, as a user, then OK or Cancel.
int RunUserSet(const std::vector<std::string>& assignments, bool cancel, bool quiet) {
  // Holds the state that is wanted, not a toggle, so the outcome does not depend on how the button
  // stood before.
  struct Click {
    const PartOption* option;
    bool on;
  };
  // The assignments are parsed in full before the store and the page are opened, so a malformed
  // last one fails before the first has been clicked.
  std::vector<Click> clicks;
  for (const std::string& text : assignments) {
    const Assignment a = SplitAssignment(text, true);
    const std::optional<bool> on = ParseOnOff(*a.value);
    if (!on.has_value()) {
      Usage("malformed value " + ShownArgument(*a.value) + " for " + std::string(a.option->button) +
            ": write on or off");
    }
    CheckOnPage(*a.option);
    clicks.push_back({a.option, *on});
  }

  PartStore store;
  store.CheckChangesAllowed();
  OptionsSession session;
  // Clicks go in the order given, so for the same button the later assignment decides: on and then
  // off ends as off.
  for (const Click& c : clicks) {
    QORDlgCheckButton* button = session.Button(*c.option);
    if (button == nullptr) {
      session.Cancel();
      Fail("the page has no check button " + std::string(c.option->button) + "; nothing was saved");
    }
    const unsigned int wanted = c.on ? QORDlgChecked : QORDlgUnchecked;
    const unsigned int state = qorhost::HostSide::ShownState(*button);
    // A button already as wanted is not touched, so asking a locked button for the state it shows
    // succeeds instead of failing on the lock.
    if (state == wanted) continue;
    // A click toggles between the two states; a button in neither state is
    // set to the wanted one as a user's choice.
    const QORResult r = (state == QORDlgChecked || state == QORDlgUnchecked)
                            ? qorhost::HostSide::UserClick(*button)
                            : qorhost::HostSide::UserSetState(*button, wanted);
    // An insensitive button is the page's sign of a lock. Cancel drops the earlier clicks too, so
    // a set with one locked name among several changes none of them.
    if (r == QOR_E_INSENSITIVE) {
      session.Cancel();
      Fail(LockedSentence(*c.option, session.Lock(*c.option), store.State(*c.option)));
    }
    if (!QORSucceeded(r)) {
      session.Cancel();
      Fail("the check button " + std::string(c.option->button) + " refused the click (error " +
           std::to_string(r) + "); nothing was saved");
    }
  }
  // Has to stand between the last click and OK: before the clicks the page has written nothing to
  // compare, and after OK the values would be saved already.
  CheckWrittenAsShown(session, store);
  return EndWithOkOrCancel(session, store, cancel, !quiet);
}

}  // namespace

int RunSet(const std::vector<std::string>& assignments, bool cancel, LockChange lock, bool quiet) {
  if (assignments.empty()) Usage("set needs at least one NAME=on or NAME=off");
  if (qorhost::IsAdminSession()) {
    // The administrator path writes without clicking the page, so the schema is checked here;
    // RunUserSet builds its own session and needs no such call.
    CheckPageSchema();
    return RunAdminSet(assignments, cancel, lock, quiet);
  }
  if (lock != LockChange::Keep) {
    Usage("--lock and --unlock are administrator commands; add --admin");
  }
  return RunUserSet(assignments, cancel, quiet);
}
int RunReset(const std::vector<std::string>& names, bool cancel) {
  if (names.empty() && qorhost::IsAdminSession()) {
    Usage("--admin reset needs the names of the options whose administrator value and lock go");
  }
  // Without names the page's own reset runs, and it decides which values go. With names the page
  // is bypassed and the store is changed directly.
  if (names.empty()) {
    PartStore store;
    // With cancel nothing is going to be saved, so a store that allows no changes is no obstacle
    // to trying the reset.
    if (!cancel) store.CheckChangesAllowed();
    OptionsSession session;
    session.Reset();
    return EndWithOkOrCancel(session, store, cancel, true);
  }
  // Named options: their values go whether the page's reset would drop them
  // or not, and whether the page shows them or not.
  const std::vector<const PartOption*> options = OptionsNamed(names);
  CheckPageSchema();
  if (qorhost::IsAdminSession()) return RunAdminReset(options, cancel);
  PartStore store;
  if (!cancel) store.CheckChangesAllowed();
  // Marks the state that Rollback returns to, so it must come before the first ResetValue.
  store.Checkpoint();
  for (const PartOption* option : options) store.ResetValue(*option);
  if (cancel) {
    store.Rollback();
  } else {
    store.Save();
  }
  // Opened after the save or rollback, so the page printed shows the outcome. The Cancel below
  // just closes it.
  OptionsSession session;
  PrintPage(session, store, false);
  session.Cancel();
  if (cancel) SayCancelled();
  return kExitOk;
}

int RunGet(const std::string& name, bool asJson) {
  const PartOption& option = OptionNamed(name);
  PartStore store;
  const settings::KeyState state = store.State(option);
  if (asJson) {
    Print(OptionRecord(option, state, store).dump(2));
  } else {
    // Prints what the page would show, so an option without a value still answers on or off, by
    // its load rule.
    Print(ShownChecked(option, state.value) ? "on" : "off");
  }
  return kExitOk;
}

int RunDescribe(const std::string& name, bool asJson) {
  const PartOption& option = OptionNamed(name);
  const settings::SchemaKey& key = *option.schemaKey;
  const std::string text =
      qorhost::resources::Lookup(PartSchema().resourceFile, option.button).value_or("");
  PartStore store;
  const settings::KeyState state = store.State(option);
  const std::string adminPath = store.AdminStorePath();
  // Built for the text form as well, which takes the path on its store line from the record.
  const json record = OptionRecord(option, state, store);
  if (asJson) {
    // Extends the record that get prints as JSON, so the fields the two commands share have the
    // same names and meaning.
    json j = record;
    j["text"] = text;
    j["kind"] = "on-off";
    j["values"] = {{"on", key.onValue}, {"off", key.offValue}};
    j["shownWhenNotSet"] = key.shownWhenNotSet ? "on" : "off";
    j["reset"] = key.inReset;
    j["needsHostConstant"] = key.needsHostConstant;
    Print(j.dump(2));
    return kExitOk;
  }
  std::ostringstream out;
  out << "key: " << option.key << '\n'
      << "button: " << option.button << '\n'
      << "text: " << text << '\n'
      << "kind: on-off (on " << key.onValue << ", off " << key.offValue << ")\n"
      << "shows when not set: " << (key.shownWhenNotSet ? "on" : "off") << '\n'
      << "the page's reset drops it: " << YesNo(key.inReset) << '\n'
      << "on the page: " << (key.needsHostConstant ? "with --non-manifold-warning" : "always")
      << '\n'
      << "value: " << OptionalText(state.value) << '\n'
      << "from: " << settings::OriginName(state.origin) << '\n'
      << "store: " << (record.at("store").is_null() ? "-" : record.at("store").get<std::string>())
      << '\n'
      << "shows: " << (ShownChecked(option, state.value) ? "on" : "off") << '\n'
      << "user value: " << OptionalText(state.userValue) << '\n'
      << "administrator value: " << OptionalText(state.adminValue) << '\n'
      << "lock: " << LockText(state) << '\n';
  Print(out.str());
  return kExitOk;
}

int RunList(bool asJson) {
  PrintList(asJson);
  return kExitOk;
}

namespace {

// A signal handler receives no object, so the watcher reaches it through this pointer. There is
// one slot, so just one StopOnSignals may live at a time.
std::atomic<qorhost::StoreWatcher*> g_watcher{nullptr};

extern "C" void StopWatching(int /*signal*/) {
  // Loaded once, so the null test and the call see the same pointer. This runs inside a signal
  // handler, so Interrupt must keep to what is allowed there.
  if (qorhost::StoreWatcher* watcher = g_watcher.load()) watcher->Interrupt();
}

// Installs StopWatching for SIGINT and SIGTERM while it lives.
class StopOnSignals {
 public:
  explicit StopOnSignals(qorhost::StoreWatcher& watcher) {
    // Set before the handlers are installed, so a signal that arrives at once already finds the
    // watcher.
    g_watcher.store(&watcher);
    struct sigaction action {};
    // The flags stay zero, without SA_RESTART, so a blocking call that may be interrupted returns
    // with EINTR instead of being resumed.
    action.sa_handler = StopWatching;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_int);
    sigaction(SIGTERM, &action, &m_term);
  }
  ~StopOnSignals() {
    // The former handlers return before the pointer is cleared, the reverse of the constructor's
    // order.
    sigaction(SIGINT, &m_int, nullptr);
    sigaction(SIGTERM, &m_term, nullptr);
    g_watcher.store(nullptr);
  }
  // A copy would put the former handlers back a second time, and too early.
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction m_int {};
  struct sigaction m_term {};
};

// What the stores hold now for options, read afresh from the files.
std::vector<settings::KeyState> ReadStates(const std::vector<const PartOption*>& options) {
  std::vector<settings::KeyState> states;
  {
    // The inner block ends the store's life before the repositories it reads from are dropped.
    PartStore store;
    for (const PartOption* option : options) states.push_back(store.State(*option));
  }
  // Without this the next call could be answered from repositories still in memory and miss the
  // change in the files.
  settings::DropAllRepositories();
  return states;
}

}  // namespace

int RunWatch(const std::vector<std::string>& names, bool asJson) {
  std::vector<const PartOption*> options = OptionsNamed(names);
  // No names means the whole list, in the order of PartOptions.
  if (names.empty()) {
    for (const PartOption& option : PartOptions()) options.push_back(&option);
  }
  // Every reading from now on opens the same files.
  const settings::StorePaths paths = settings::CurrentStorePaths();
  settings::SetStorePaths(paths);
  // Watching starts before the first reading, so no change falls between.
  std::vector<std::string> watched{paths.user};
  for (const std::string& admin : settings::AdminStoreCascade(paths)) watched.push_back(admin);
  qorhost::StoreWatcher watcher(watched);
  // Declared after the watcher and so destroyed before it: the handlers are gone by the time the
  // watcher is.
  const StopOnSignals stop(watcher);
  // The baseline for the first comparison; it is not printed. A store that cannot be read here
  // ends the command, unlike in the loop.
  std::vector<settings::KeyState> before = ReadStates(options);
  while (!watcher.Interrupted()) {
    // An empty result names no changed file; going round again tests whether a signal ended the
    // wait.
    if (watcher.Wait().empty()) continue;
    std::vector<settings::KeyState> now;
    try {
      now = ReadStates(options);
    } catch (const StoreError& e) {
      // The store's fault is said; the next change reads again.
      DropStoreMessages();
      std::cerr << "qor-options: " << e.what() << '\n';
      // before keeps the last good reading, so once the store can be read again, the lines tell
      // what changed since then.
      continue;
    }
    SayStoreMessages();
    PartStore store;  // for the stores' paths in the lines
    for (std::size_t i = 0; i < options.size(); ++i) {
      // A change of origin alone prints nothing: if the same value now comes from another store
      // and the lock is as it was, the row is skipped.
      if (now[i].value == before[i].value && now[i].locked == before[i].locked) continue;
      if (asJson) {
        // Dumped without indentation, so each change is one line that a reader of the stream can
        // parse by itself.
        Print(OptionRecord(*options[i], now[i], store).dump());
      } else {
        Print(ListRow(*options[i], now[i]));
      }
    }
    before = std::move(now);
  }
  return kExitOk;
}

int RunExport(const std::string& file) {
  if (qorhost::IsAdminSession()) return RunPolicyExport(file);
  PartStore store;
  json values = json::object();
  for (const PartOption& option : PartOptions()) {
    const settings::KeyState state = store.State(option);
    // Takes the user's own values. One that comes from elsewhere is left out, so an import does
    // not turn it into a user's value.
    if (state.userValue.has_value()) values[std::string(option.key)] = *state.userValue;
  }
  json document;
  document[PageRepository()] = values;
  const std::string text = document.dump(2) + "\n";
  if (file.empty() || file == "-") {
    std::cout << text;
    CheckStandardOutput();
  } else {
    WriteDocument(file, text);
  }
  return kExitOk;
}

// Works in stages: check the document's form, check the page's schema, sort the values into
// unchanged, locked and to be written, then write. Failures in the first three leave the store as
// it was.
int RunImport(const std::string& file, bool skipLocked) {
  const json document = ParseDocument(file, ReadDocument(file), "imported");

  // The whole document is checked before anything is written.
  const std::string& part = PageRepository();
  // The order of the tests matters: operator[] on a const json object requires the key to exist,
  // so contains must have said so first.
  if (!document.is_object() || !document.contains(part) || !document[part].is_object()) {
    Usage(Quoted(file) + " holds no \"" + part + "\" object of settings; nothing was imported");
  }
  for (const auto& [repository, ignored] : document.items()) {
    if (repository != part) {
      Usage(Quoted(file) + " holds the repository " + ShownArgument(repository) + "; only \"" +
            part + "\" can be imported; nothing was imported");
    }
  }
  struct Value {
    const PartOption* option;
    int value;
  };
  std::vector<Value> values;
  for (const auto& [key, value] : document[part].items()) {
    const PartOption* option = FindPartOption(key);
    // FindPartOption's answer is accepted just when its key is spelled exactly as in the document.
    if (option == nullptr || option->key != key) FailUnknownKey(file, key);
    // is_number_integer holds for unsigned numbers too, so the two kinds are split, each compared
    // in its own type. 2147483648 is refused by the second branch, -1 passes the first, and 1.0 or
    // true fits neither.
    const bool fits =
        (value.is_number_integer() && !value.is_number_unsigned() &&
         value.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
         value.get<std::int64_t>() <= std::numeric_limits<int>::max()) ||
        (value.is_number_unsigned() &&
         value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()));
    if (!fits) {
      Usage(Quoted(file) + " gives " + key + " the value " + value.dump() + "; its values are " +
            WrittenValuesText(*option) + "; nothing was imported");
    }
    // The range was checked above, so neither conversion changes the number.
    values.push_back({option, static_cast<int>(value.get<std::int64_t>())});
  }
  CheckPageSchema();

  PartStore store;
  store.CheckChangesAllowed();
  std::vector<Value> apply;
  std::string locked;
  std::size_t unchanged = 0;
  for (const Value& v : values) {
    const settings::KeyState state = store.State(*v.option);
    // A value the key already has (as the user's value, or as what it reads
    // as, a lock's value included) is no change: nothing to check, refuse
    // or write. So what export wrote always imports back.
    if (state.userValue == v.value || state.value == v.value) {
      ++unchanged;
      continue;
    }
    // Comes before the lock test, so a value the page never writes is refused even for a locked
    // key that --skip-locked would pass over.
    if (!IsWrittenValue(*v.option, v.value)) {
      Usage(Quoted(file) + " gives " + std::string(v.option->key) + " the value " +
            std::to_string(v.value) + ", which the page never writes; its values are " +
            WrittenValuesText(*v.option) + "; nothing was imported");
    }
    // Locked keys are gathered rather than failing at the first, so that one message names them
    // together.
    if (state.locked) {
      locked += (locked.empty() ? "" : ", ") + std::string(v.option->key);
      continue;
    }
    apply.push_back(v);
  }
  if (!locked.empty()) {
    if (!skipLocked) {
      Fail(Quoted(file) + " sets keys the administrator locked (" + locked +
           "); nothing was imported (--skip-locked imports the others)");
    }
    std::cerr << "qor-options: skipped the locked keys " << locked << '\n';
  }

  // Opened after the last check that can refuse the document, so a refusal has nothing to undo.
  store.Checkpoint();
  try {
    for (const Value& v : apply) store.WriteUserValue(*v.option, v.value);
    store.Save();
  } catch (...) {
    // A write or save that fails partway takes the earlier writes back, and the caller still gets
    // the original exception.
    store.Rollback();
    throw;
  }
  // Counts what was written: with three new values and two already there it reads "imported 3
  // settings into", the path, then "(2 already as given)".
  std::cout << "imported " << apply.size() << (apply.size() == 1 ? " setting" : " settings")
            << " into " << Quoted(store.UserStorePath());
  if (unchanged > 0) std::cout << " (" << unchanged << " already as given)";
  std::cout << '\n';
  CheckStandardOutput();
  return kExitOk;
}

}  // namespace qoroptions
