// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOREventSubscriber: subscriptions to other components' events.
///
/// Thread rule: callbacks from any thread, run on the dispatching one; subscriptions: one thread.
#pragma once

#include "GUID.h"
#include "QORBaseUnknown.h"
#include "QORHostExport.h"

#include <memory>

class QOREventSubscriber;
class QORCallbackManager;

/// A callback: the method to run on the subscriber when publisher sends event.
using QOREventCallback = void (QOREventSubscriber::*)(QORBaseUnknown* publisher, const char* event,
                                                      void* data);

/// A component that subscribes to events of other components, by callback or by
/// interface subscription. Callbacks and subscriptions are kept per subscriber
/// and dropped when it is destroyed.
class QOR_HOST_API QOREventSubscriber : public QORBaseUnknown {
 public:
  /// A subscriber without callbacks or subscriptions.
  QOREventSubscriber();
  /// Drops the subscriber's callbacks and subscriptions.
  ~QOREventSubscriber() override;

  /// Registers method to run when publisher sends event; returns a handle
  /// (>0), or QOR_E_INVALIDARG when an argument is null. The subscriber keeps
  /// no reference on publisher, and data is passed to method as it is.
  virtual long AddCallback(QORBaseUnknown* publisher, const char* event, QOREventCallback method,
                           void* data);
  /// Removes the callback with that handle; returns 0 or QOR_E_NOTFOUND.
  virtual long RemoveCallback(long handle);
  /// Removes every callback on publisher; returns how many were removed.
  virtual long RemoveCallbacksOn(QORBaseUnknown* publisher);
  /// Removes every callback of this subscriber; returns how many were removed.
  virtual long RemoveSubscriberCallbacks();
  /// The subscriber's callback manager: null, the host has none.
  virtual QORCallbackManager* GetCallbackManager();

  /// @name Interface subscriptions
  ///@{

  /// Subscribes to the events of publisher's interface, named by identifier
  /// or by name. Returns 0, or QOR_E_INVALIDARG for a null publisher or name.
  /// No reference is kept on publisher.
  virtual long AddSubscription(QORBaseUnknown* publisher, const GUID& iid);
  virtual long AddSubscription(QORBaseUnknown* publisher, char* interfaceName);
  ///@}

  /// @name Dropping interface subscriptions
  ///@{

  /// Drops the subscriptions to one interface, on publisher (RemoveSubscriptionsOn)
  /// or on every publisher (RemoveInterfaceSubscriptions). Returns how many
  /// were dropped.
  virtual long RemoveSubscriptionsOn(QORBaseUnknown* publisher, const GUID& iid);
  virtual long RemoveSubscriptionsOn(QORBaseUnknown* publisher, char* interfaceName);
  virtual long RemoveInterfaceSubscriptions(const GUID& iid);
  virtual long RemoveInterfaceSubscriptions(char* interfaceName);
  ///@}

  /// Runs the callbacks registered by subscribers on (publisher, event), in
  /// registration order. Returns how many ran.
  static int Dispatch(QORBaseUnknown* publisher, const char* event);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

QOR_SIZE_GUARD(QOREventSubscriber, 24, "the root and the private part");
