// SPDX-License-Identifier: Apache-2.0
// The toolkit's simple widgets: labels, separators, windows, page containers
// and check buttons.
#include "DialogInternal.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLabel.h"
#include "QORDlgSeparator.h"
#include "QORDlgWindow.h"
#include "QOREditorPage.h"
#include "qorhost/Trace.h"

using qorhost::trace::Name;

// Builds the simple dialog widgets on top of QORDialog and holds the check button's state. The
// constructors pass parent, name and style down to the base, and windows and editor pages destroy
// their children from their own destructors. The check button takes changes by two routes:
// SetState stores a value silently, while UserSetState first tests sensitivity, then stores the
// value and notifies subscribers. UserClick goes through UserSetState, so a click meets the same
// test.
QORDlgLabel::QORDlgLabel(QORDialog* parent, const QORString& name, unsigned long long style)
    : QORDialog(parent, name, style) {
  QOR_TRACE("QORDlgLabel::QORDlgLabel", GetName(), Name(parent), GetName(), style);
}
QORDlgLabel::~QORDlgLabel() = default;
const char* QORDlgLabel::GetWidgetClassName() const { return "QORDlgLabel"; }

QORDlgSeparator::QORDlgSeparator(QORDialog* parent, const QORString& name, unsigned long long style)
    : QORDialog(parent, name, style) {
  QOR_TRACE("QORDlgSeparator::QORDlgSeparator", GetName(), Name(parent), GetName(), style);
}
QORDlgSeparator::~QORDlgSeparator() = default;
const char* QORDlgSeparator::GetWidgetClassName() const { return "QORDlgSeparator"; }

QORDlgWindow::QORDlgWindow(QORDialog* parent, const QORString& name, unsigned long long style)
    : QORDialog(parent, name, style) {}
// The children go while this object is still a QORDlgWindow; the base destructor runs after this
// body.
QORDlgWindow::~QORDlgWindow() { qorhost::dialog::Access::DestroyChildren(*this); }
const char* QORDlgWindow::GetWidgetClassName() const { return "QORDlgWindow"; }

QOREditorPage::QOREditorPage(QORDialog* parent, const QORString& name, unsigned long long style)
    : QORDlgFrame(parent, name, style, HostFrame{}) {}
QOREditorPage::~QOREditorPage() { qorhost::dialog::Access::DestroyChildren(*this); }
const char* QOREditorPage::GetWidgetClassName() const { return "QOREditorPage"; }

QORDlgCheckButton::QORDlgCheckButton(QORDialog* parent, const QORString& name,
                                     unsigned long long style)
    : QORDialog(parent, name, style), d(new Private) {
  QOR_TRACE("QORDlgCheckButton::QORDlgCheckButton", GetName(), Name(parent), GetName(), style);
}

QORDlgCheckButton::~QORDlgCheckButton() = default;

const char* QORDlgCheckButton::GetWidgetClassName() const { return "QORDlgCheckButton"; }

unsigned int QORDlgCheckButton::GetState() const noexcept {
  QOR_TRACE("QORDlgCheckButton::GetState", GetName());
  return d->state;
}

// Same value as GetState, but read without leaving a trace entry.
unsigned int QORDlgCheckButton::ShownState() const noexcept { return d->state; }

// The mode goes into the trace and has no effect on the stored state.
void QORDlgCheckButton::SetState(unsigned long state, int mode) {
  QOR_TRACE("QORDlgCheckButton::SetState", GetName(), state, mode);
  // The program shows a value; only a user's change is news to subscribers.
  d->state = static_cast<unsigned int>(state);
}

QORNotification* QORDlgCheckButton::GetChkBModifyNotification() const noexcept {
  QOR_TRACE("QORDlgCheckButton::GetChkBModifyNotification", GetName());
  return &d->modify;
}

// An insensitive button is refused before anything is stored, so its state stays as it was and
// nobody is notified. The state is written ahead of the notification so that a subscriber calling
// GetState sees the new value.
QORResult QORDlgCheckButton::UserSetState(unsigned int state) {
  QOR_TRACE("host:UserSetState", GetName(), state);
  if (!GetSensitivity()) return QOR_E_INSENSITIVE;
  d->state = state;
  // May destroy this button (a subscriber tearing the page down): nothing of
  // it is touched afterwards.
  SendNotification(&d->modify);
  return QOR_S_OK;
}

// Any state other than QORDlgChecked becomes checked, so a click leaves a third state by checking
// the button.
QORResult QORDlgCheckButton::UserClick() {
  return UserSetState(d->state == QORDlgChecked ? QORDlgUnchecked : QORDlgChecked);
}

// The text is kept in the button because a bare pointer is returned; the next call replaces it, so
// callers that need it longer must copy it.
const char* QORDlgCheckButton::GetInsensitiveReason() const {
  d->reason = qorhost::dialog::InsensitiveReason(*this);
  return d->reason.c_str();
}
