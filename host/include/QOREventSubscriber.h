// QOREventSubscriber: a component that subscribes to events of other
// components, by callback or by interface subscription. Callbacks and
// subscriptions are kept per subscriber and dropped when it is destroyed.
#pragma once

#include "GUID.h"
#include "QORBaseUnknown.h"
#include "QORHostExport.h"

#include <memory>

class QOREventSubscriber;
class QORCallbackManager;

// A callback: the method to run on the subscriber when publisher sends event.
using QOREventCallback = void (QOREventSubscriber::*)(QORBaseUnknown* publisher, const char* event,
                                                      void* data);

class QOR_HOST_API QOREventSubscriber : public QORBaseUnknown {
 public:
  QOREventSubscriber();
  ~QOREventSubscriber() override;

  // Registers method to run when publisher sends event; returns a handle (>0).
  virtual long AddCallback(QORBaseUnknown* publisher, const char* event, QOREventCallback method,
                           void* data);
  // Removes the callback with that handle; returns 0 or QOR_E_NOTFOUND.
  virtual long RemoveCallback(long handle);
  // Removes every callback on publisher; returns how many were removed.
  virtual long RemoveCallbacksOn(QORBaseUnknown* publisher);
  // Removes every callback of this subscriber.
  virtual long RemoveSubscriberCallbacks();
  virtual QORCallbackManager* GetCallbackManager();
  virtual long AddSubscription(QORBaseUnknown* publisher, const GUID& iid);
  virtual long AddSubscription(QORBaseUnknown* publisher, char* interfaceName);
  virtual long RemoveSubscriptionsOn(QORBaseUnknown* publisher, const GUID& iid);
  virtual long RemoveSubscriptionsOn(QORBaseUnknown* publisher, char* interfaceName);
  virtual long RemoveInterfaceSubscriptions(const GUID& iid);
  virtual long RemoveInterfaceSubscriptions(char* interfaceName);

  // Runs the callbacks registered by subscribers on (publisher, event), in
  // registration order. Returns how many ran.
  static int Dispatch(QORBaseUnknown* publisher, const char* event);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

QOR_SIZE_GUARD(QOREventSubscriber, 24, "the root and the private part");
