// SPDX-License-Identifier: Apache-2.0
// The windowed commands of qor-options, built only with Qt 6: `gui` opens
// the options dialog in a window, `screenshot` renders it offscreen to a
// PNG file. Like the other commands, each runs to the end and returns the
// program's exit code, and throws CommandError (or the session's and the
// store's errors) when it fails.
#pragma once

#include "OptionsSession.h"
#include "OptionsWindow.h"
#include "PartStore.h"
#include "qorhost/SettingsPages.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qoroptions {

// The window shows every settings page of the installed modules, a tab
// each (the default page first, the others by name), and opens on the tab
// of page (its repository's name; the default page when empty). A module
// or page that cannot be loaded is named in one sentence on standard error
// and in the window's message bar, and the window shows the others; the
// page asked for must be among those shown, else CommandError.

// The options dialog in a window on the display (X11 or Wayland, or
// QT_QPA_PLATFORM=offscreen). Returns when the window is closed: OK saves,
// Cancel and closing the window roll back. The exit code is GuiExitCode's.
int RunGui(const std::string& page);

// The exit code of a closed window: kExitOk after OK saved (or had nothing
// to save); kExitCancelled after Cancel, Escape or closing the window; and
// when the person cancelled after a save had failed, CommandError with
// kExitRuntime saying why nothing was saved.
int GuiExitCode(const OptionsWindow& window);

// The options dialog as it opens on the current stores, on the tab of
// page, rendered offscreen and written to file as a PNG; nothing is saved.
int RunScreenshot(const std::string& file, const std::string& page);

// Every settings page the window shows, each with its store and session,
// opened in the pages' order; what could not be opened is in problems.
class OpenPages {
 public:
  OpenPages();
  // Sessions close in the reverse of the order they opened (the first made
  // the application frame the others share).
  ~OpenPages();
  OpenPages(const OpenPages&) = delete;
  OpenPages& operator=(const OpenPages&) = delete;

  std::vector<OptionsWindow::Page> Pages() const;
  const std::vector<std::string>& Problems() const noexcept { return m_problems; }
  // Throws CommandError when page (the default page when empty) is not
  // among the pages opened, saying why.
  void Require(const std::string& page) const;

 private:
  std::vector<std::shared_ptr<const qorhost::pages::SettingsPage>> m_found;
  std::vector<std::unique_ptr<PartStore>> m_stores;
  std::vector<std::unique_ptr<OptionsSession>> m_sessions;
  std::vector<std::string> m_problems;
  std::map<std::string, std::string> m_pageProblems;  // by page
};

}  // namespace qoroptions
