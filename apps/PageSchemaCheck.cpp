// SPDX-License-Identifier: Apache-2.0
#include "PageSchemaCheck.h"

#include "OptionsSession.h"
#include "QORDialog.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QORPrtHostConstants.h"
#include "QORSettingInfo.h"
#include "QORSysSettingRepository.h"
#include "Quoting.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Settings.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qoroptions {

namespace {

namespace settings = qorhost::settings;

// The host's constants a schema may name, by name; a name the host does not
// have is no constant the page can read, so its options are never present.
int HostConstant(const std::string& name) {
  if (name == "prt_non_manifold_warning") return prt_non_manifold_warning;
  return 0;
}

void Collect(const QORDialog& widget, std::vector<const QORDialog*>* out) {
  for (const QORDialog* child : widget.GetChildren()) {
    out->push_back(child);
    Collect(*child, out);
  }
}

template <typename T>
const T* Widget(const QORDialog& page, const std::string& path) {
  return dynamic_cast<const T*>(page.FindDescendant(path.c_str()));
}

}  // namespace

std::string SchemaMismatch(const qorhost::pages::SettingsPage& page, const std::string& what) {
  return "the settings schema " + Quoted(page.schemaFile) + " does not describe the page " +
         page.name + " the module " + page.module + " builds: " + what + "; nothing was saved";
}

void CheckSchemaDescribesPage(const qorhost::pages::SettingsPage& page, const QORDialog& built) {
  const settings::SettingsSchema& schema = *page.schema;
  const auto fail = [&page](const std::string& what) {
    throw SessionError(SchemaMismatch(page, what));
  };
  const char* resourceFile = built.GetResourceFilename(0);
  if (resourceFile == nullptr || schema.resourceFile != resourceFile) {
    fail("the page takes its texts from " +
         std::string(resourceFile == nullptr ? "no resource file" : resourceFile) + ", not from " +
         schema.resourceFile);
  }
  const int hostConstant = HostConstant(schema.hostConstant);
  // The value a locked option shows: in a user session the lock's; in an
  // administrator session the page shows the store the session writes,
  // which is the lock's when the lock comes from it.
  const std::string ownStore =
      qorhost::IsAdminSession() ? settings::AdminSessionStore(settings::CurrentStorePaths()) : "";
  // The page shows each open option by what the repository answers for its
  // key: the schema's load rule must read that value the same way. Without
  // the repository (short of memory) only the locks are compared.
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(schema.repository.c_str(), 0);
  struct ReleaseRepository {
    QORSysSettingRepository* r;
    ~ReleaseRepository() {
      if (r != nullptr) r->Release();
    }
  } releaseRepository{repository};
  std::set<const QORDialog*> named;
  for (const settings::SchemaKey& k : schema.keys) {
    const bool present = !k.needsHostConstant || hostConstant != 0;
    const std::string frame = k.widgets.optionFrame + "/";
    const QORDlgCheckButton* button = Widget<QORDlgCheckButton>(built, frame + k.button);
    const QORDlgLock* lock = Widget<QORDlgLock>(built, frame + k.widgets.lock);
    // Not present, or not made (a page built short of memory leaves out
    // what it could not make): nothing of it to compare. Every widget the
    // page did make is named below.
    if (!present) continue;
    if (button != nullptr) named.insert(button);
    if (lock != nullptr) named.insert(lock);
    if (button == nullptr || lock == nullptr) continue;
    const QORSettingInfo& info = lock->GetSettingInfo();
    // An unfilled lock: the page had no repository to ask, and reads and
    // writes nothing either.
    if (info.IsFilled() &&
        (k.key != info.GetKey() || schema.repository != info.GetRepositoryName())) {
      fail("the key of " + k.button + " is " + info.GetKey() + " of " + info.GetRepositoryName() +
           ", not " + k.key + " of " + schema.repository);
    }
    const std::vector<QORDialog*>& governed = lock->GetAssociatedDialogs();
    if (std::find(governed.begin(), governed.end(), button) == governed.end()) {
      fail("the lock " + k.widgets.lock + " does not govern the check button " + k.button);
    }
    // A locked option shows the administrator's value, as the page reads it
    // by its load rule: the schema's values and rule must show the same.
    const unsigned int state = qorhost::HostSide::ShownState(*button);
    if (info.IsLocked() && info.HasAdminValue() &&
        (ownStore.empty() || ownStore == info.GetOrigin())) {
      const bool shown = schema.ShownOn(k, info.GetAdminValue());
      if (state != (shown ? QORDlgChecked : QORDlgUnchecked)) {
        fail("the page shows " + k.button + " " + (shown ? "off" : "on") +
             " for the locked value " + std::to_string(info.GetAdminValue()) +
             ", which the schema says shows " + (shown ? "on" : "off"));
      }
    } else if (repository != nullptr && !info.IsLocked() &&
               (state == QORDlgChecked || state == QORDlgUnchecked)) {
      int stored = 0;
      const QORResult read = repository->ReadAttr(k.key.c_str(), &stored, 1);
      // Not found: nothing stored. Any other failure tells nothing.
      const std::optional<int> value =
          QORSucceeded(read) ? std::optional<int>(stored) : std::nullopt;
      const bool shown = schema.ShownOn(k, value);
      if ((QORSucceeded(read) || read == QOR_E_NOTFOUND) &&
          state != (shown ? QORDlgChecked : QORDlgUnchecked)) {
        fail("the page shows " + k.button + " " + (shown ? "off" : "on") + " for " +
             (value.has_value() ? "the value " + std::to_string(*value) : "no stored value") +
             ", which the schema says shows " + (shown ? "on" : "off"));
      }
    }
  }
  std::vector<const QORDialog*> widgets;
  Collect(built, &widgets);
  for (const QORDialog* w : widgets) {
    const bool option = dynamic_cast<const QORDlgCheckButton*>(w) != nullptr ||
                        dynamic_cast<const QORDlgLock*>(w) != nullptr;
    if (option && named.count(w) == 0) {
      fail("the page has the " + std::string(w->GetWidgetClassName()) + " " + w->GetName() +
           ", which the schema does not name");
    }
  }
}

}  // namespace qoroptions
