// SPDX-License-Identifier: Apache-2.0
// QORDlgLock: an administrator lock, the widgets it governs, and the
// administrator's toggle.
#include "DialogInternal.h"
#include "QORDlgLock.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Host.h"
#include "qorhost/Trace.h"

using qorhost::trace::Name;

QORDlgLock::QORDlgLock(QORDialog* parent, const QORString& name, const QORSettingInfo& info,
                       unsigned long long style)
    : QORDialog(parent, name, style), d(new Private{info, {}}) {
  QOR_TRACE("QORDlgLock::QORDlgLock", GetName(), Name(parent), GetName(), Name(&info), style);
}

QORDlgLock::~QORDlgLock() {
  for (QORDialog* w : d->associated) qorhost::dialog::Access::ForgetGovernor(*w, *this);
}

const char* QORDlgLock::GetWidgetClassName() const { return "QORDlgLock"; }

void QORDlgLock::AddAssociatedDialog(QORDialog* widget) {
  QOR_TRACE("QORDlgLock::AddAssociatedDialog", GetName(), Name(widget));
  if (widget == nullptr || widget == this) return;
  qorhost::dialog::Access::Govern(*this, *widget);
}

const QORSettingInfo& QORDlgLock::GetSettingInfo() const noexcept { return d->info; }

bool QORDlgLock::IsLocked() const noexcept { return d->info.IsLocked(); }

const std::vector<QORDialog*>& QORDlgLock::GetAssociatedDialogs() const noexcept {
  return d->associated;
}

QORResult QORDlgLock::UserToggle() {
  QOR_TRACE("host:UserToggle", GetName());
  // A user, and an administrator under a lock of a store above the one the
  // session writes, cannot change the lock.
  if (!qorhost::IsAdminSession() || QORSysSettingRepository::LockHoldsInSession(d->info)) {
    return QOR_E_INSENSITIVE;
  }
  // Without filled information the lock does not know which key it stands for.
  if (!d->info.IsFilled()) return QOR_E_INVALIDARG;
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(d->info.GetRepositoryName(), 0);
  if (repository == nullptr) return QOR_E_FAIL;
  const std::string key = d->info.GetKey();
  QORResult result = repository->SetAdminLock(key.c_str(), !d->info.IsLocked());
  if (QORSucceeded(result)) {
    // Shows what the repository now says, not what the toggle meant to do.
    QORSettingInfo fresh;
    const QORResult info = repository->GetInfo(key.c_str(), &fresh, 0);
    if (QORSucceeded(info)) {
      d->info = fresh;
    } else {
      result = info;
    }
  }
  repository->Release();
  return result;
}

QORResult QORDlgLock::Reread() {
  if (!d->info.IsFilled()) return QOR_E_INVALIDARG;
  QORSysSettingRepository* repository =
      QORSysSettingRepository::GetRepository(d->info.GetRepositoryName(), 0);
  if (repository == nullptr) return QOR_E_FAIL;
  QORSettingInfo fresh;
  const std::string key = d->info.GetKey();
  const QORResult result = repository->GetInfo(key.c_str(), &fresh, 0);
  if (QORSucceeded(result)) d->info = fresh;
  repository->Release();
  return result;
}
