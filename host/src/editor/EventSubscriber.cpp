// SPDX-License-Identifier: Apache-2.0
// QOREventSubscriber: callbacks by (publisher, event), kept per subscriber.
#include "QOREventSubscriber.h"
#include "QORResult.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps the callbacks that subscribers register for a publisher's events and runs them on
// Dispatch. Callbacks of all subscribers sit in one process-wide registry guarded by a mutex,
// whereas interface subscriptions belong to each subscriber and play no part in Dispatch.
// AddCallback hands out a handle, which RemoveCallback takes back. Destroying a subscriber removes
// its callbacks, so the registry does not go on pointing at it.
struct Callback {
  long handle;
  QOREventSubscriber* subscriber;
  QORBaseUnknown* publisher;
  std::string event;
  QOREventCallback method;
  void* data;
};

struct Subscription {
  QORBaseUnknown* publisher;
  // Either the raw bytes of a GUID or an interface name, depending on which AddSubscription
  // overload stored it. Removal compares the same form, so an entry added by GUID is not found by
  // its name.
  std::string interfaceKey;
};

struct Registry {
  std::mutex mutex;
  std::vector<Callback> callbacks;
  // Counts up from 1 across all subscribers and is never wound back, so the handle of a removed
  // callback is not given to a later one.
  long nextHandle = 1;
};

Registry& TheRegistry() {
  // Never deleted, so subscribers destroyed during static destruction can still lock the mutex and
  // remove their callbacks.
  static Registry* r = new Registry;
  return *r;
}

// The length is passed explicitly because a GUID may contain zero bytes, which would otherwise end
// the string early.
std::string KeyOf(const GUID& iid) {
  return std::string(reinterpret_cast<const char*>(&iid), sizeof iid);
}

}  // namespace

struct QOREventSubscriber::Private {
  std::vector<Subscription> subscriptions;
};

QOREventSubscriber::QOREventSubscriber() : d(new Private) {}

QOREventSubscriber::~QOREventSubscriber() {
  // A derived class is gone by now: this class's own removal is the one meant.
  QOREventSubscriber::RemoveSubscriberCallbacks();
}

// The return value is either a handle or QOR_E_INVALIDARG. Nothing filters duplicates: registering
// the same method twice gives two handles, and one Dispatch runs it twice.
long QOREventSubscriber::AddCallback(QORBaseUnknown* publisher, const char* event,
                                     QOREventCallback method, void* data) {
  if (publisher == nullptr || event == nullptr || method == nullptr) return QOR_E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const long handle = r.nextHandle++;
  r.callbacks.push_back({handle, this, publisher, event, method, data});
  return handle;
}

long QOREventSubscriber::RemoveCallback(long handle) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = std::find_if(r.callbacks.begin(), r.callbacks.end(), [&](const Callback& c) {
    // The subscriber is compared too, so one subscriber cannot remove another's callback by
    // passing its handle.
    return c.handle == handle && c.subscriber == this;
  });
  if (it == r.callbacks.end()) return QOR_E_NOTFOUND;
  r.callbacks.erase(it);
  return QOR_S_OK;
}

long QOREventSubscriber::RemoveCallbacksOn(QORBaseUnknown* publisher) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto n = std::erase_if(r.callbacks, [&](const Callback& c) {
    return c.subscriber == this && c.publisher == publisher;
  });
  return static_cast<long>(n);
}

long QOREventSubscriber::RemoveSubscriberCallbacks() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto n =
      std::erase_if(r.callbacks, [&](const Callback& c) { return c.subscriber == this; });
  return static_cast<long>(n);
}

QORCallbackManager* QOREventSubscriber::GetCallbackManager() { return nullptr; }

long QOREventSubscriber::AddSubscription(QORBaseUnknown* publisher, const GUID& iid) {
  if (publisher == nullptr) return QOR_E_INVALIDARG;
  // Duplicates are kept. Adding the same pair twice makes a later RemoveSubscriptionsOn erase both
  // and return 2.
  d->subscriptions.push_back({publisher, KeyOf(iid)});
  return QOR_S_OK;
}

long QOREventSubscriber::AddSubscription(QORBaseUnknown* publisher, char* interfaceName) {
  if (publisher == nullptr || interfaceName == nullptr) return QOR_E_INVALIDARG;
  d->subscriptions.push_back({publisher, interfaceName});
  return QOR_S_OK;
}

long QOREventSubscriber::RemoveSubscriptionsOn(QORBaseUnknown* publisher, const GUID& iid) {
  const std::string key = KeyOf(iid);
  return static_cast<long>(std::erase_if(d->subscriptions, [&](const Subscription& s) {
    return s.publisher == publisher && s.interfaceKey == key;
  }));
}

long QOREventSubscriber::RemoveSubscriptionsOn(QORBaseUnknown* publisher, char* interfaceName) {
  if (interfaceName == nullptr) return 0;
  return static_cast<long>(std::erase_if(d->subscriptions, [&](const Subscription& s) {
    return s.publisher == publisher && s.interfaceKey == interfaceName;
  }));
}

long QOREventSubscriber::RemoveInterfaceSubscriptions(const GUID& iid) {
  const std::string key = KeyOf(iid);
  return static_cast<long>(std::erase_if(
      d->subscriptions, [&](const Subscription& s) { return s.interfaceKey == key; }));
}

long QOREventSubscriber::RemoveInterfaceSubscriptions(char* interfaceName) {
  if (interfaceName == nullptr) return 0;
  return static_cast<long>(std::erase_if(
      d->subscriptions, [&](const Subscription& s) { return s.interfaceKey == interfaceName; }));
}

// Runs the matching callbacks in the order they were added and returns how many ran. With three
// matches where the first removes the third, the result is 2. Callbacks added meanwhile wait for
// the next Dispatch, as the list to run is already fixed.
int QOREventSubscriber::Dispatch(QORBaseUnknown* publisher, const char* event) {
  if (publisher == nullptr || event == nullptr) return 0;
  std::vector<Callback> toRun;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const Callback& c : r.callbacks) {
      // Copies are taken because a callback may add or remove entries, which would invalidate a
      // loop over the registry itself. The lock is also released before any callback runs: the
      // mutex is not recursive, so a callback calling AddCallback under it would deadlock.
      if (c.publisher == publisher && c.event == event) toRun.push_back(c);
    }
  }
  int n = 0;
  for (const Callback& c : toRun) {
    // A callback may remove later ones: run only those still registered.
    bool live = false;
    {
      Registry& r = TheRegistry();
      std::lock_guard lock(r.mutex);
      live = std::any_of(r.callbacks.begin(), r.callbacks.end(),
                         [&](const Callback& x) { return x.handle == c.handle; });
    }
    if (!live) continue;
    (c.subscriber->*c.method)(publisher, event, c.data);
    ++n;
  }
  return n;
}
