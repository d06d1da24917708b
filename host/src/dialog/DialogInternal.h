// SPDX-License-Identifier: Apache-2.0
// Internals shared by the dialog toolkit's source files: the private state of
// the widget classes and the links between locks and the widgets they govern.
//
// A lock and a governed widget point at each other (the lock lists its
// associated widgets, the widget lists its governing locks); whichever is
// destroyed first unlinks itself from the other, so neither ever holds a
// dangling pointer. Thread rule: like the whole toolkit, one thread (the
// user-interface thread).
#pragma once

#include "QORDialog.h"
#include "QORDlgAttachment.h"
#include "QORDlgCheckButton.h"
#include "QORDlgFrame.h"
#include "QORDlgLock.h"
#include "QORNotification.h"
#include "QORSettingInfo.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct QORDialog::Private {
  std::string name;
  unsigned long long style = 0;
  std::vector<QORDialog*> children;  // owned, in creation order
  bool sensitive = true;             // as the program set it
  std::vector<QORDlgLock*> governors;
};

struct QORDlgFrame::Private {
  std::vector<QORDlgAttachmentRecord> attachments;
};

struct QORDlgCheckButton::Private {
  unsigned int state = QORDlgUnchecked;
  // A member, not an allocation of its own: the button cannot exist without
  // its notification, and the allocation sweeps of the fault injection see
  // one block per widget.
  QORNotification modify{"QORDlgChkBModifyNotification"};
  mutable std::string reason;
};

struct QORDlgLock::Private {
  QORSettingInfo info;
  std::vector<QORDialog*> associated;
};

namespace qorhost::dialog {

struct Access {
  static QORDialog::Private& Of(const QORDialog& w) noexcept { return *w.d; }
  static QORDlgLock::Private& Of(const QORDlgLock& l) noexcept { return *l.d; }
  static QORDlgFrame::Private& Of(const QORDlgFrame& f) noexcept { return *f.d; }
  static void SetParent(QORDialog& w, QORDialog* parent) noexcept { w.m_pParent = parent; }

  // Destroys widget's subtree (not widget itself), deepest widgets first.
  static void DestroyChildren(QORDialog& widget) noexcept;
  // Links lock and widget both ways (once).
  static void Govern(QORDlgLock& lock, QORDialog& widget);
  // Called by a dying widget: the lock forgets it.
  static void ForgetGoverned(QORDlgLock& lock, const QORDialog& widget) noexcept;
  // Called by a dying lock: the widget forgets it.
  static void ForgetGovernor(QORDialog& widget, const QORDlgLock& lock) noexcept;
  // Called by a dying child of a frame: its attachments forget it.
  static void ForgetAttached(QORDlgFrame& frame, const QORDialog& widget) noexcept;
};

// Whether a governing lock refuses user input for widget now (a locked lock
// in a user session), and which one.
const QORDlgLock* RefusingGovernor(const QORDialog& widget) noexcept;

// Why widget refuses user input, "" when it accepts it.
std::string InsensitiveReason(const QORDialog& widget);

// The widget's name as the trace shows a command: a widget by its name,
// another component by its class.
nlohmann::json CommandName(const QORBaseUnknown* command);

}  // namespace qorhost::dialog
