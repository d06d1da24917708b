// SPDX-License-Identifier: Apache-2.0
// Check buttons and notifications: a state the program sets notifies nobody;
// a user's change reaches every subscriber once, in order, also while the
// callbacks change the subscriptions or tear the tree down.
#include "DialogTestSupport.h"
#include "QORNotification.h"
#include "qorhost/HostSide_p.h"

#include <functional>

namespace dialogtest {
namespace {

// A subscriber that logs each callback and may run an action in it.
class Listener : public QORDlgFrame {
 public:
  // The log pointer is borrowed, so the log must outlive the listener. In the fixture it does: the
  // window, and the listeners under it, are deleted in TearDown, before the fixture's members go.
  Listener(QORDialog* parent, const char* name, std::vector<std::string>* log)
      : QORDlgFrame(parent, name, 0x80000), m_log(log) {}

  // The subscription is keyed by the button and by the button's own notification object. The
  // static_cast is needed because OnChange belongs to Listener while QORCommandMethod is a member
  // pointer of a base class; it holds only because the method is later called on this Listener.
  int Subscribe(QORDlgCheckButton* button, void* data = nullptr) {
    return AddAnalyseNotificationCB(button, button->GetChkBModifyNotification(),
                                    static_cast<QORCommandMethod>(&Listener::OnChange), data);
  }
  // Passes the three parts on unchecked, so that a test can hand in a null for one of them.
  int SubscribeRaw(QORCommand* emitter, QORNotification* n, QORCommandMethod m) {
    return AddAnalyseNotificationCB(emitter, n, m, nullptr);
  }
  // The emitter's name and the arguments are recorded before the action runs, because the action
  // may delete the emitter. Nothing here touches the emitter afterwards.
  void OnChange(QORCommand* emitter, QORNotification* notification, void* data) {
    m_log->push_back(std::string(GetName()) + "<-" + dynamic_cast<QORDialog*>(emitter)->GetName());
    lastNotification = notification;
    lastData = data;
    if (action) action();
  }

  // Empty by default, in which case OnChange only logs.
  std::function<void()> action;
  QORNotification* lastNotification = nullptr;
  void* lastData = nullptr;

 private:
  // Shared by the listeners of a test, so one vector shows the order of calls across them, as in
  // "A<-Button", "B<-Button".
  std::vector<std::string>* m_log;
};

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = new QORDlgWindow(nullptr, "Window", 0);
    m_button = new QORDlgCheckButton(m_window, "Button", 0);
    for (const char* name : {"A", "B", "C"}) {
      m_listeners.push_back(new Listener(m_window, name, &m_log));
    }
  }
  // Deleting the window takes the button and the listeners still under it. A test that deleted one
  // of them itself relies on the window having let go of it.
  void TearDown() override {
    qorhost::trace::Stop();
    delete m_window;
  }
  // A failed ASSERT leaves only this helper, not the test that called it. The vector's order makes
  // the subscription order A, B, C.
  void SubscribeAll() {
    for (Listener* l : m_listeners) ASSERT_EQ(l->Subscribe(m_button), 1);
  }

  std::vector<std::string> m_log;
  QORDlgWindow* m_window = nullptr;
  QORDlgCheckButton* m_button = nullptr;
  // In creation order. A test that deletes a listener leaves a dangling pointer here, which is
  // harmless only while nobody uses that element again.
  std::vector<Listener*> m_listeners;
};

TEST_F(Notifications, TheProgramsStatesNotifyNobodyAUsersChangeEverySubscriberOnceInOrder) {
  EXPECT_EQ(m_button->GetState(), QORDlgUnchecked);
  SubscribeAll();
  auto* other = new QORDlgCheckButton(m_window, "Other", 0);

  // The loop leaves 0x12345 behind, so the click further down starts from a code that is neither
  // checked nor unchecked.
  for (unsigned long state : {0x40000UL, 0x80000UL, 0x12345UL}) {
    m_button->SetState(state, 1);
    EXPECT_EQ(m_button->GetState(), state);  // other codes are kept as they are
  }
  EXPECT_TRUE(m_log.empty());

  int data = 0;
  m_listeners[1]->Subscribe(other, &data);                       // another button's notification
  EXPECT_EQ(qorhost::HostSide::UserClick(*m_button), QOR_S_OK);  // from neither state: checked
  EXPECT_EQ(m_button->GetState(), QORDlgChecked);
  EXPECT_EQ(m_log, (std::vector<std::string>{"A<-Button", "B<-Button", "C<-Button"}));
  EXPECT_EQ(m_listeners[0]->lastNotification, m_button->GetChkBModifyNotification());
  EXPECT_EQ(m_listeners[0]->lastData, nullptr);

  // The click has already left the button checked, so setting checked again changes no state and
  // must still bring three callbacks.
  m_log.clear();
  EXPECT_EQ(qorhost::HostSide::UserSetState(*m_button, QORDlgChecked),
            QOR_S_OK);  // unchanged: still a user action
  EXPECT_EQ(m_log.size(), 3u);
  m_log.clear();
  EXPECT_EQ(qorhost::HostSide::UserClick(*other), QOR_S_OK);
  // B is subscribed to both buttons and A and C only to the first, so this click gives one entry,
  // with the data pointer of B's second subscription.
  EXPECT_EQ(m_log, (std::vector<std::string>{"B<-Other"}));
  EXPECT_EQ(m_listeners[1]->lastData, &data);
  EXPECT_STREQ(other->GetChkBModifyNotification()->GetNotificationName(),
               "QORDlgChkBModifyNotification");
}

TEST_F(Notifications, ASubscriptionIsKeptOnceAndNeedsItsThreeParts) {
  Listener* a = m_listeners[0];
  EXPECT_EQ(a->Subscribe(m_button), 1);
  // Repeating a subscription succeeds with 1 but adds nothing: the count stays at 1 and a click
  // logs one entry, not two.
  EXPECT_EQ(a->Subscribe(m_button), 1);
  EXPECT_EQ(m_button->GetSubscriptionCount(), 1);
  qorhost::HostSide::UserClick(*m_button);
  EXPECT_EQ(m_log.size(), 1u);

  const auto method = static_cast<QORCommandMethod>(&Listener::OnChange);
  // Emitter, notification and method are left out in turn. Each call returns 0 and the count below
  // stays at 1.
  EXPECT_EQ(a->SubscribeRaw(nullptr, m_button->GetChkBModifyNotification(), method), 0);
  EXPECT_EQ(a->SubscribeRaw(m_button, nullptr, method), 0);
  EXPECT_EQ(a->SubscribeRaw(m_button, m_button->GetChkBModifyNotification(), nullptr), 0);
  EXPECT_EQ(m_button->GetSubscriptionCount(), 1);
}

TEST_F(Notifications, CallbacksMayDropAndAddSubscriptionsWhileTheyRun) {
  SubscribeAll();
  Listener* late = nullptr;
  // The guard makes the action work once. Without it the second click would delete B again and add
  // another listener.
  m_listeners[0]->action = [&] {
    if (late != nullptr) return;
    delete m_listeners[1];  // B goes before its turn: skipped
    late = new Listener(m_window, "D", &m_log);
    late->Subscribe(m_button);  // D joins: from the next sending on
  };
  qorhost::HostSide::UserClick(*m_button);
  EXPECT_EQ(m_log, (std::vector<std::string>{"A<-Button", "C<-Button"}));
  m_log.clear();
  qorhost::HostSide::UserClick(*m_button);
  EXPECT_EQ(m_log, (std::vector<std::string>{"A<-Button", "C<-Button", "D<-Button"}));
  // Three subscribed, B left with its listener and D came: A, C and D remain.
  EXPECT_EQ(m_button->GetSubscriptionCount(), 3);
}

TEST_F(Notifications, ACallbackMayDestroyTheEmitter) {
  SubscribeAll();
  // The button is deleted while its own UserClick is still running, so the sending must notice
  // this before it turns to B. The click still reports success.
  m_listeners[0]->action = [&] { delete m_button; };
  EXPECT_EQ(qorhost::HostSide::UserClick(*m_button), QOR_S_OK);
  // The dispatch stopped with the emitter; nothing else ran on a dead button.
  EXPECT_EQ(m_log, (std::vector<std::string>{"A<-Button"}));
  EXPECT_TRUE(m_window->FindDescendant("Button") == nullptr);
}

TEST_F(Notifications, DestroyingEitherSideDropsTheirSubscriptions) {
  SubscribeAll();
  // Deleting C takes its subscription off the button at once, so the count falls from 3 to 2 and
  // the next click skips it.
  delete m_listeners[2];
  EXPECT_EQ(m_button->GetSubscriptionCount(), 2);
  qorhost::HostSide::UserClick(*m_button);
  EXPECT_EQ(m_log, (std::vector<std::string>{"A<-Button", "B<-Button"}));
  // The subscribers outlive the button; their later destruction must not
  // reach back into it (the sanitizers watch).
  delete m_button;
  // B is left for the window to delete in TearDown, so that path also runs with the button already
  // gone.
  delete m_listeners[0];
}

TEST_F(Notifications, TheModulesCallsAreTraced) {
  // Started after SetUp, so the building of the tree is not among the entries.
  qorhost::trace::StartInMemory();
  m_listeners[0]->Subscribe(m_button);
  m_button->SetState(0x40000, 1);
  (void)m_button->GetState();
  const auto entries = qorhost::trace::TakeEntries();
  // Subscribe accounts for the first two names: the notification is fetched as an argument, before
  // the call that takes it.
  ASSERT_EQ(CallNames(entries), (std::vector<std::string>{
                                    "QORDlgCheckButton::GetChkBModifyNotification",
                                    "QORCommand::AddAnalyseNotificationCB",
                                    "QORDlgCheckButton::SetState", "QORDlgCheckButton::GetState"}));
  EXPECT_EQ(entries[0]["self"], "Button");
  EXPECT_EQ(entries[1]["self"], "A");
  // The arguments are the emitter's name, the notification's name and the null data pointer; the
  // method is not listed.
  EXPECT_EQ(entries[1]["args"],
            nlohmann::json::parse(R"(["Button","QORDlgChkBModifyNotification",null])"));
  // 0x40000 is written in decimal, 262144.
  EXPECT_EQ(entries[2]["args"], nlohmann::json::parse("[262144,1]"));
}

}  // namespace
}  // namespace dialogtest
