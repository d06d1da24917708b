// SPDX-License-Identifier: Apache-2.0
// OptionsSession: one run of the host's options dialog over the Part
// settings page, driven the way the host drives every options page.
//
// Opening a session creates the application frame and its main window (unless
// the host already has them), an options window holding a page container,
// loads the Part settings module by name, obtains its editor through the
// component model (an editor manager's QORIPrtPropertyEditorFactory,
// HandlesEditor, CreateEditor, then QORIUserSettings) and has it build the
// page and show the stored values. The user's actions are real toolkit
// actions on the page's check buttons; Ok and Cancel end the dialog as its
// buttons would. Every protocol call the session makes into the module is
// traced just before it is made.
//
// Ownership: the session holds the only references to the editor and its
// QORIUserSettings tie and gives them back when destroyed; it then destroys
// the options window with the page in it, and the application frame if it
// created it. It leaves the host itself running: the program calls
// qorhost::Shutdown once every session is gone. Thread rule: like every
// dialog, a session is used on one thread only.
#pragma once

#include "PartOptions.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QORBaseUnknown;
class QORDialog;
class QORDlgCheckButton;
class QORDlgLock;
class QORDlgWindow;
class QOREditorPage;
class QORIUserSettings;

namespace qoroptions {

// A session could not be opened; what() is one sentence naming what failed.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OptionsSession {
 public:
  // Opens the dialog over page (its module is loaded by name and its editor
  // asked for by name, as the page's schema says) and shows the stored
  // values. Throws SessionError, having given back whatever it had
  // obtained. page must outlive the session.
  explicit OptionsSession(const qorhost::pages::SettingsPage& page = CurrentPage());
  ~OptionsSession();
  OptionsSession(const OptionsSession&) = delete;
  OptionsSession& operator=(const OptionsSession&) = delete;

  QORDlgWindow* Window() const noexcept { return m_pWindow; }
  QOREditorPage* Container() const noexcept { return m_pContainer; }
  // The page the editor built ("PartSettingsframe"), or null when it built
  // none.
  QORDialog* Page() const;
  // The option's widgets on the page, or null when the page has none (the
  // non-manifold warning option is absent unless the host constant is set).
  QORDlgCheckButton* Button(const PartOption& option) const;
  QORDlgLock* Lock(const PartOption& option) const;

  // The page the session shows, and its options in page order.
  const qorhost::pages::SettingsPage& ShownPage() const noexcept { return m_page; }
  const std::vector<PartOption>& Options() const noexcept { return m_options; }
  // The page's option whose key or check button's name is name, or null.
  const PartOption* FindOption(std::string_view name) const;

  // The protocol's calls, as the dialog's buttons make them.
  void ShowStoredValues();  // SetUserSettingsValue
  void Reset();             // ResetUserSettingsValue
  void Ok();                // CommitModification
  void Cancel();            // CancelModification

 private:
  void Close() noexcept;
  QORBaseUnknown* CreateEditor();

  const qorhost::pages::SettingsPage& m_page;
  std::vector<PartOption> m_options;
  bool m_ownsFrame = false;
  QORDlgWindow* m_pWindow = nullptr;
  QOREditorPage* m_pContainer = nullptr;
  QORBaseUnknown* m_pEditor = nullptr;          // what CreateEditor answered
  QORIUserSettings* m_pUserSettings = nullptr;  // the editor's tie
};

}  // namespace qoroptions
