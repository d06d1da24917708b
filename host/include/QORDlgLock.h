// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgLock: an administrator lock beside the widgets it governs.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"
#include "QORResult.h"
#include "QORSettingInfo.h"

#include <memory>
#include <vector>

namespace qorhost {
struct HostSide;  // the host's side of the class (qorhost/HostSide_p.h)
}

/// An administrator lock beside the widgets it governs.
///
/// It shows what its setting information says (locked or not, the
/// administrator's value, where it comes from), copied at construction (the
/// host may read it again from the repository when the stores change). In a
/// user session a locked lock makes every associated widget insensitive. In
/// an administrator session a user action on the lock (UserToggle) sets or
/// clears the administrator's lock of the key and updates the widgets.
class QOR_HOST_API QORDlgLock : public QORDialog {
 public:
  /// A lock named name, owned by parent (see QORDialog), showing a copy of
  /// info.
  QORDlgLock(QORDialog* parent, const QORString& name, const QORSettingInfo& info,
             unsigned long long style);
  ~QORDlgLock() override;
  const char* GetWidgetClassName() const override;

  /// The lock governs widget from now on (null is ignored; no duplicates).
  /// The lock does not own the widget; a widget destroyed first leaves the
  /// lock's list.
  void AddAssociatedDialog(QORDialog* widget);

  /// @name What the lock shows
  ///@{

  /// What the lock shows (the information copied at construction), whether
  /// it is locked, and the widgets it governs (owned by their parents, not by
  /// the lock; the view is valid until the list changes).
  const QORSettingInfo& GetSettingInfo() const noexcept;
  bool IsLocked() const noexcept;
  const std::vector<QORDialog*>& GetAssociatedDialogs() const noexcept;
  ///@}

 private:
  friend struct qorhost::dialog::Access;
  friend struct qorhost::HostSide;
  // The host's side (qorhost/HostSide_p.h).
  QORResult UserToggle();
  QORResult Reread();

  struct Private;
  std::unique_ptr<Private> d;
};
