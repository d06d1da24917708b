// SPDX-License-Identifier: Apache-2.0
// The host's side of the public classes: what the host, its front ends, its
// program and its tests do to the toolkit's objects and a module never does
// (create and destroy the application frame, act as the user on a check
// button or a lock). The public classes keep these operations private and
// befriend HostSide; this header is installed with the host's services, not
// with the headers a module compiles against.
//
// Thread rule: the same as the public operations of the object passed (the
// toolkit's objects belong to the thread that drives the dialog).
#pragma once

#include "QORApplicationFrame.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QOREditor.h"
#include "QORResult.h"

class QORDlgWindow;

namespace qorhost {

struct HostSide {
  // Creates the application frame, with a main window of that name unless
  // the name is null or empty; the frame that exists already when there is
  // one. The host owns the frame: it is given back by DestroyFrame or at
  // Shutdown, never released by the caller. Null when no memory is left.
  static QORApplicationFrame* CreateFrame(const char* mainWindowName) {
    return QORApplicationFrame::Create(mainWindowName);
  }
  // Destroys the frame and its main window (nothing when there is none).
  static void DestroyFrame() { QORApplicationFrame::Destroy(); }
  // The frame, as GetFrame answers it, without a trace entry (not owned).
  static QORApplicationFrame* CurrentFrame() noexcept { return QORApplicationFrame::Current(); }
  // The main window, as GetMainWindow answers it, without a trace entry;
  // owned by the frame.
  static QORDlgWindow* MainWindow(const QORApplicationFrame& frame) noexcept {
    return frame.MainWindow();
  }

  // A change made by the user: sets state and sends the modify notification;
  // QOR_E_INSENSITIVE (nothing changes, nothing is sent) when the button
  // refuses user input. A state equal to the current one still counts as a
  // user action and notifies.
  static QORResult UserSetState(QORDlgCheckButton& button, unsigned int state) {
    return button.UserSetState(state);
  }
  // A click: checked becomes unchecked, anything else checked.
  static QORResult UserClick(QORDlgCheckButton& button) { return button.UserClick(); }
  // The state, as GetState answers it, without a trace entry (front ends).
  static unsigned int ShownState(const QORDlgCheckButton& button) noexcept {
    return button.ShownState();
  }

  // Administrator session only: toggles the lock of the key in the
  // administrator layer; QOR_E_INSENSITIVE in a user session.
  static QORResult UserToggle(QORDlgLock& lock) { return lock.UserToggle(); }
  // Reads the lock's information (locked, the administrator's value) from
  // its repository again, after the stores changed; a lock without filled
  // information has no key to read (QOR_E_INVALIDARG) and stays as it is.
  static QORResult RefreshLock(QORDlgLock& lock) { return lock.Reread(); }

  // Whether CloseWindowFromEditor was called on editor.
  static bool IsWindowClosed(const QOREditor& editor) noexcept { return editor.IsWindowClosed(); }
};

}  // namespace qorhost
