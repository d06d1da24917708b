// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORNotification: an event a command sends to its subscribers.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

#include <memory>

/// An event a command sends to the subscribers of that notification
/// (QORCommand::AddAnalyseNotificationCB). A notification belongs to the
/// command that sends it.
class QOR_HOST_API QORNotification : public QORBaseUnknown {
 public:
  /// name identifies the kind of event, e.g. "QORDlgChkBModifyNotification".
  explicit QORNotification(const char* name);
  ~QORNotification() override;
  /// The kind of event, owned by the notification and valid while it lives.
  const char* GetNotificationName() const noexcept;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};
