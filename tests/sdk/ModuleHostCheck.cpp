// SPDX-License-Identifier: Apache-2.0
// qor-module-check: drives a settings module the way the options dialog
// drives one, for the SDK test. Loads the module by name from the host's
// plug-in folder, obtains its editor through an editor manager, builds its
// page, shows the stored values, clicks one check button, presses OK, then
// reads the key back from the store with a fresh repository.
//
//   qor-module-check MODULE EDITOR PAGE BUTTON-PATH REPOSITORY KEY
//
// Prints what it found ("module <file>", "text <button's text>",
// "stored <key>=<value>") and exits 0; on any failure one line on standard
// error and exit 1.
#include "QORDlgCheckButton.h"
#include "QORDlgWindow.h"
#include "QOREditorManager2.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORString.h"
#include "QORSysSettingRepository.h"
#include "QORUnicodeString.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Resources.h"
#include "qorhost/Settings.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace sdktest {
namespace {

struct Arguments {
  std::string module, editor, page, button, repository, key;
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// One dialog over the module's page: frame, window, container, editor.
int Drive(const Arguments& a) {
  std::string error;
  const qorhost::LoadedModule* loaded = qorhost::LoadModule(a.module, &error);
  if (loaded == nullptr) Fail(error);
  std::printf("module %s\n", loaded->file.c_str());

  QORApplicationFrame* frame = qorhost::HostSide::CreateFrame("MainWindow");
  if (frame == nullptr) Fail("no application frame");
  auto* window = new QORDlgWindow(qorhost::HostSide::MainWindow(*frame), QORString("Options"), 0);
  auto* container = new QOREditorPage(window, QORString("Container"), 0);

  QORBaseUnknown* manager = new QOREditorManager2;
  QORBaseUnknown* tie = manager->QueryInterface("QORIPrtPropertyEditorFactory");
  manager->Release();
  if (tie == nullptr) Fail("the module offers the editor managers no editor factory");
  auto* factory = static_cast<QORIPrtPropertyEditorFactory*>(tie);
  const QORUnicodeString editorName(a.editor.c_str());
  QORBaseUnknown* editor =
      factory->HandlesEditor(editorName) ? factory->CreateEditor(editorName) : nullptr;
  factory->Release();
  if (editor == nullptr) Fail("the module makes no editor " + a.editor);
  QORBaseUnknown* settingsTie = editor->QueryInterface("QORIUserSettings");
  if (settingsTie == nullptr) Fail("the editor does not implement QORIUserSettings");
  auto* settings = static_cast<QORIUserSettings*>(settingsTie);

  settings->BuildEditor(container);
  settings->SetUserSettingsValue(nullptr);
  if (container->FindDescendant(a.page.c_str()) == nullptr) Fail("the editor built no " + a.page);
  auto* button = dynamic_cast<QORDlgCheckButton*>(container->FindDescendant(a.button.c_str()));
  if (button == nullptr) Fail("the page has no check button " + a.button);
  const qorhost::resources::LookupResult text = qorhost::resources::FindWidgetText(*button);
  if (text.status != qorhost::resources::Status::Found) Fail("no text for " + a.button);
  std::printf("text %s\n", text.text.c_str());

  const bool wasChecked = qorhost::HostSide::ShownState(*button) == QORDlgChecked;
  if (qorhost::HostSide::UserClick(*button) != QOR_S_OK) Fail("the click was refused");
  settings->CommitModification(nullptr);

  settings->Release();
  editor->Release();
  delete window;
  qorhost::HostSide::DestroyFrame();

  // What the store holds now, read by a repository opened afresh.
  qorhost::settings::DropAllRepositories();
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(a.repository.c_str(), 0);
  if (repository == nullptr) Fail("cannot open repository " + a.repository);
  int value = -1;
  const QORResult read = repository->ReadAttr(a.key.c_str(), &value, 1);
  repository->Release();
  if (read != QOR_S_OK) Fail("nothing stored under " + a.key);
  std::printf("stored %s=%d\n", a.key.c_str(), value);
  if (value != (wasChecked ? 0 : 1)) Fail("the stored value is not what the click made");
  return 0;
}

}  // namespace
}  // namespace sdktest

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: qor-module-check MODULE EDITOR PAGE BUTTON-PATH REPOSITORY KEY\n", stderr);
    return 2;
  }
  const sdktest::Arguments a{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]};
  int code = 1;
  try {
    code = sdktest::Drive(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qor-module-check: %s\n", e.what());
  }
  qorhost::Shutdown();
  return code;
}
