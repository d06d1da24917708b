// SPDX-License-Identifier: Apache-2.0
// The editor framework's event subscriber: callbacks by (publisher, event),
// run by Dispatch, and the removals that end them.
#include "QORBaseUnknown.h"
#include "QOREventSubscriber.h"
#include "QORResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hosteditortest {
namespace {

// A subscriber that records each callback it receives as "name:event".
class Recorder : public QOREventSubscriber {
 public:
  // Several recorders can share one log, which is what makes the order between subscribers
  // visible. It is borrowed and must outlive them.
  explicit Recorder(std::string name, std::vector<std::string>* log)
      : _name(std::move(name)), _log(log) {}

  // A non-null data must point to a std::string, which is appended: "a", "changed" and "payload"
  // give "a:changed:payload".
  void OnEvent(QORBaseUnknown* /*publisher*/, const char* event, void* data) {
    std::string entry = _name + ":" + event;
    if (data != nullptr) entry += ":" + *static_cast<std::string*>(data);
    _log->push_back(entry);
  }
  // Removes the callback whose handle data points to, then records.
  void RemoveOther(QORBaseUnknown* publisher, const char* event, void* data) {
    // The handle is read when the callback runs, not when it is registered, so a test may fill it
    // in later.
    RemoveCallback(*static_cast<long*>(data));
    // Passes null because data points to a long here, which OnEvent would read as a string.
    OnEvent(publisher, event, nullptr);
  }

 private:
  std::string _name;
  std::vector<std::string>* _log;
};

// Converts a pointer to a Recorder member to the base class's callback type. Calling through it is
// valid only on an object that really is a Recorder, so it must be registered on one.
QOREventCallback Record() { return static_cast<QOREventCallback>(&Recorder::OnEvent); }

// Publishers are reference counted, so the smart pointer gives up its reference with Release
// instead of deleting the object.
struct Released {
  void operator()(QORBaseUnknown* p) const { p->Release(); }
};
using Publisher = std::unique_ptr<QORBaseUnknown, Released>;

// Recorders are locals of the test body and so are destroyed before these members; the log and
// both publishers still exist when a subscriber goes away.
class EventSubscriber : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  Publisher publisher{new QORBaseUnknown};
  Publisher other{new QORBaseUnknown};
};

TEST_F(EventSubscriber, DispatchRunsTheMatchingCallbacksInRegistrationOrder) {
  Recorder a("a", &log);
  Recorder b("b", &log);
  std::string payload = "payload";
  // b registers before a although a was created first, so the expected order can come only from
  // registration.
  const long h1 = b.AddCallback(publisher.get(), "changed", Record(), nullptr);
  const long h2 = a.AddCallback(publisher.get(), "changed", Record(), &payload);
  const long h3 = a.AddCallback(publisher.get(), "closed", Record(), nullptr);
  const long h4 = a.AddCallback(other.get(), "changed", Record(), nullptr);
  // AddCallback returns handles and error codes through the same value, so a handle has to be
  // positive.
  EXPECT_GT(h1, 0);
  EXPECT_NE(h1, h2);
  EXPECT_NE(h2, h3);
  EXPECT_NE(h3, h4);

  // Dispatch returns how many callbacks ran: two of the four, since the third waits for another
  // event and the fourth for another publisher.
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "changed"), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"b:changed", "a:changed:payload"}));
  log.clear();
  EXPECT_EQ(QOREventSubscriber::Dispatch(other.get(), "changed"), 1);
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "unknown"), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a:changed"}));
}

TEST_F(EventSubscriber, InvalidArgumentsAreRefusedAndDispatchNothing) {
  Recorder a("a", &log);
  EXPECT_EQ(a.AddCallback(nullptr, "changed", Record(), nullptr), QOR_E_INVALIDARG);
  EXPECT_EQ(a.AddCallback(publisher.get(), nullptr, Record(), nullptr), QOR_E_INVALIDARG);
  EXPECT_EQ(a.AddCallback(publisher.get(), "changed", nullptr, nullptr), QOR_E_INVALIDARG);
  EXPECT_EQ(QOREventSubscriber::Dispatch(nullptr, "changed"), 0);
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), nullptr), 0);
  // A valid pair still finds nothing, so none of the refused calls left a registration behind.
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "changed"), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(EventSubscriber, RemovalsEndOnlyTheirOwnCallbacks) {
  Recorder a("a", &log);
  Recorder b("b", &log);
  const long ha = a.AddCallback(publisher.get(), "changed", Record(), nullptr);
  b.AddCallback(publisher.get(), "changed", Record(), nullptr);
  a.AddCallback(other.get(), "changed", Record(), nullptr);
  a.AddCallback(other.get(), "closed", Record(), nullptr);

  // Another subscriber's handle is not one of b's.
  EXPECT_EQ(b.RemoveCallback(ha), QOR_E_NOTFOUND);
  EXPECT_EQ(a.RemoveCallback(ha), QOR_S_OK);
  // A handle is spent once removed, so a second removal reports that it was not found.
  EXPECT_EQ(a.RemoveCallback(ha), QOR_E_NOTFOUND);
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "changed"), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"b:changed"}));

  // Removal by publisher touches only the caller's own callbacks and returns their number: b has
  // none on this publisher, a has two, for "changed" and "closed".
  EXPECT_EQ(b.RemoveCallbacksOn(other.get()), 0);
  EXPECT_EQ(a.RemoveCallbacksOn(other.get()), 2);
  EXPECT_EQ(QOREventSubscriber::Dispatch(other.get(), "changed"), 0);

  // One is left to b, on the first publisher, which a's removals did not touch.
  EXPECT_EQ(b.RemoveSubscriberCallbacks(), 1);
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "changed"), 0);
}

TEST_F(EventSubscriber, ADestroyedSubscriberIsNeverCalled) {
  Recorder kept("kept", &log);
  {
    // Registered ahead of kept and destroyed at the end of the block. Its destruction must
    // withdraw the callback, or Dispatch would call into a dead object first.
    Recorder gone("gone", &log);
    gone.AddCallback(publisher.get(), "changed", Record(), nullptr);
    kept.AddCallback(publisher.get(), "changed", Record(), nullptr);
  }
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "changed"), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"kept:changed"}));
}

TEST_F(EventSubscriber, ACallbackRemovedDuringDispatchDoesNotRun) {
  Recorder a("a", &log);
  Recorder b("b", &log);
  long later = 0;
  // The address of later is handed over while it is still 0; the next registration stores the
  // handle there before anything is dispatched.
  a.AddCallback(publisher.get(), "changed", static_cast<QOREventCallback>(&Recorder::RemoveOther),
                &later);
  later = a.AddCallback(publisher.get(), "changed", Record(), nullptr);
  b.AddCallback(publisher.get(), "changed", Record(), nullptr);

  // Of three registrations two run: the remover, which logs "a:changed" itself, and b's. Had the
  // removed one run too, the count would be 3 and "a:changed" would appear twice.
  EXPECT_EQ(QOREventSubscriber::Dispatch(publisher.get(), "changed"), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a:changed", "b:changed"}));
}

TEST_F(EventSubscriber, SubscriptionsAreRemovedByPublisherAndInterface) {
  QOREventSubscriber s;
  const GUID iid{};
  // Writable arrays, because the overloads that take an interface by name expect a char* and a
  // literal would not convert.
  char name[] = "ITestListener";
  char other_name[] = "IOther";
  EXPECT_EQ(s.AddSubscription(nullptr, iid), QOR_E_INVALIDARG);
  // The cast selects the overload by name, so its null check is the one tried.
  EXPECT_EQ(s.AddSubscription(publisher.get(), static_cast<char*>(nullptr)), QOR_E_INVALIDARG);
  EXPECT_EQ(s.AddSubscription(publisher.get(), iid), QOR_S_OK);
  EXPECT_EQ(s.AddSubscription(other.get(), iid), QOR_S_OK);
  EXPECT_EQ(s.AddSubscription(publisher.get(), name), QOR_S_OK);
  EXPECT_EQ(s.AddSubscription(other.get(), name), QOR_S_OK);

  EXPECT_EQ(s.RemoveSubscriptionsOn(publisher.get(), other_name), 0);
  // Four subscriptions exist, one by GUID and one by name on each publisher. This takes one, so
  // the repeat finds 0, and removal by interface alone then finds 1, the other publisher's.
  EXPECT_EQ(s.RemoveSubscriptionsOn(publisher.get(), iid), 1);
  EXPECT_EQ(s.RemoveSubscriptionsOn(publisher.get(), iid), 0);
  EXPECT_EQ(s.RemoveInterfaceSubscriptions(iid), 1);
  // The subscriptions by name are still there after both removals by GUID, so the two kinds are
  // kept apart.
  EXPECT_EQ(s.RemoveSubscriptionsOn(publisher.get(), name), 1);
  EXPECT_EQ(s.RemoveInterfaceSubscriptions(name), 1);
  EXPECT_EQ(s.RemoveInterfaceSubscriptions(name), 0);
  EXPECT_EQ(s.RemoveInterfaceSubscriptions(static_cast<char*>(nullptr)), 0);
  EXPECT_EQ(s.GetCallbackManager(), nullptr);
}

}  // namespace
}  // namespace hosteditortest
