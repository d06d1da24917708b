// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgCheckButton: an on/off button.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"
#include "QORResult.h"

#include <memory>

class QORNotification;

namespace qorhost {
struct HostSide;  // the host's side of the class (qorhost/HostSide_p.h)
}

inline constexpr unsigned int QORDlgChecked = 0x40000;    ///< the state of a checked button
inline constexpr unsigned int QORDlgUnchecked = 0x80000;  ///< the state of an unchecked button

/// An on/off button.
///
/// States: 0x40000 checked, 0x80000 unchecked; other codes may be set and are
/// reported as they are. A new button is unchecked.
///
/// SetState, the program's way, never sends the modify notification, so a page
/// that shows stored values never writes them back. A change made by the user
/// (UserSetState, called by front ends and tests) sends it synchronously to
/// every subscriber; it is refused when the button is not sensitive (a locked
/// administrator lock governs it in a user session).
class QOR_HOST_API QORDlgCheckButton : public QORDialog {
 public:
  /// An unchecked button named name, owned by parent (see QORDialog).
  QORDlgCheckButton(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgCheckButton() override;

  const char* GetWidgetClassName() const override;

  /// The state set last, by the program or the user.
  unsigned int GetState() const noexcept;
  /// Shows state. mode 1: refresh now. Sends no notification.
  void SetState(unsigned long state, int mode);
  /// The notification sent when the user changes the state. Owned by the
  /// button and part of it: never released by callers.
  QORNotification* GetChkBModifyNotification() const noexcept;

  /// Why the button refuses user input ("" when it accepts it). The text
  /// stays valid until the next call on this button.
  const char* GetInsensitiveReason() const;

 private:
  friend struct qorhost::dialog::Access;
  friend struct qorhost::HostSide;
  /// The host's side (qorhost/HostSide_p.h says what they do).
  QORResult UserSetState(unsigned int state);
  QORResult UserClick();
  unsigned int ShownState() const noexcept;

  struct Private;
  std::unique_ptr<Private> d;
};
