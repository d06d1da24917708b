// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORCommand: the base of every object that sends or receives notifications.
///
/// Thread rule: the user-interface thread only. Callbacks run on the sending thread.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

#include <memory>

class QORCommand;
class QORNotification;

/// The callback form: a method of the subscriber.
using QORCommandMethod = void (QORBaseUnknown::*)(QORCommand* emitter,
                                                  QORNotification* notification, void* data);

/// The base of every object that sends or receives notifications.
///
/// A subscriber asks, with AddAnalyseNotificationCB, that one of its methods
/// runs each time an emitter sends a notification. Dispatch is synchronous,
/// on the sender's thread, to every subscriber in subscription order, each
/// callback once per sending. Destroying either side drops the subscriptions
/// between them.
class QOR_HOST_API QORCommand : public QORBaseUnknown {
 public:
  QORCommand() noexcept;
  ~QORCommand() override;

  /// Sends notification (one of this command's) to its subscribers. Returns
  /// how many callbacks ran.
  int SendNotification(QORNotification* notification);
  /// Number of subscriptions on this command as emitter (diagnostics).
  int GetSubscriptionCount() const noexcept;

 protected:
  /// Subscribes this object: method runs on this with (emitter, notification,
  /// data) each time emitter sends notification. Returns 1, or 0 when emitter,
  /// notification or method is null.
  int AddAnalyseNotificationCB(QORCommand* emitter, QORNotification* notification,
                               QORCommandMethod method, void* data);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

QOR_SIZE_GUARD(QORCommand, 24, "the root and the subscription state");
