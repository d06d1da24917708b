// QORDlgLock: an administrator lock beside the widgets it governs.
//
// It shows what its setting information says (locked or not, the
// administrator's value, where it comes from), copied at construction (the
// host may read it again from the repository when the stores change). In a
// user session a locked lock makes every associated widget insensitive. In
// an administrator session a user action on the lock (UserToggle) sets or
// clears the administrator's lock of the key and updates the widgets.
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

class QOR_HOST_API QORDlgLock : public QORDialog {
 public:
  QORDlgLock(QORDialog* parent, const QORString& name, const QORSettingInfo& info,
             unsigned long long style);
  ~QORDlgLock() override;
  const char* GetWidgetClassName() const override;

  // The lock governs widget from now on (null is ignored; no duplicates).
  void AddAssociatedDialog(QORDialog* widget);

  // What the lock shows (the information copied at construction), whether
  // it is locked, and the widgets it governs (owned by their parents).
  const QORSettingInfo& GetSettingInfo() const noexcept;
  bool IsLocked() const noexcept;
  const std::vector<QORDialog*>& GetAssociatedDialogs() const noexcept;

 private:
  friend struct qorhost::dialog::Access;
  friend struct qorhost::HostSide;
  // The host's side (qorhost/HostSide_p.h).
  QORResult UserToggle();
  QORResult Reread();

  struct Private;
  std::unique_ptr<Private> d;
};
