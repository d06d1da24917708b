// SPDX-License-Identifier: Apache-2.0
// QORCommand and QORNotification: subscriptions and their synchronous
// dispatch.
//
// A subscription is shared by its two ends: the emitter lists it (in
// subscription order) and so does the subscriber, so that whichever side is
// destroyed first deactivates it and unlinks it from the other. Dispatch runs
// over a snapshot of the emitter's list: a callback may subscribe, drop
// subscriptions or destroy widgets (the emitter included) and the loop still
// calls each remaining active subscription once and never touches a dead
// object.
#include "DialogInternal.h"
#include "QORCommand.h"
#include "QORNotification.h"
#include "qorhost/Trace.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Subscription {
  QORCommand* emitter;
  QORCommand* subscriber;
  QORNotification* notification;
  QORCommandMethod method;
  void* data;
  bool active = true;
};

using SubscriptionList = std::vector<std::shared_ptr<Subscription>>;

void Unlink(SubscriptionList& list, const Subscription* s) {
  std::erase_if(list, [s](const std::shared_ptr<Subscription>& p) { return p.get() == s; });
}

}  // namespace

struct QORCommand::Private {
  SubscriptionList asEmitter;
  SubscriptionList asSubscriber;
  // Cleared by the destructor; a dispatch running on this command holds a
  // copy and stops once it reads false.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// A command's subscription state is made by its first subscription, so the
// constructor allocates nothing and cannot fail; most widgets never have one.
QORCommand::QORCommand() noexcept : d(nullptr) {}

QORCommand::~QORCommand() {
  if (d == nullptr) return;
  *d->alive = false;
  for (const auto& s : d->asEmitter) {
    s->active = false;
    if (s->subscriber != this) Unlink(s->subscriber->d->asSubscriber, s.get());
  }
  for (const auto& s : d->asSubscriber) {
    s->active = false;
    if (s->emitter != this) Unlink(s->emitter->d->asEmitter, s.get());
  }
}

int QORCommand::AddAnalyseNotificationCB(QORCommand* emitter, QORNotification* notification,
                                         QORCommandMethod method, void* data) {
  QOR_TRACE("QORCommand::AddAnalyseNotificationCB", qorhost::dialog::CommandName(this),
            qorhost::dialog::CommandName(emitter),
            notification != nullptr ? nlohmann::json(notification->GetNotificationName())
                                    : nlohmann::json(nullptr),
            data != nullptr ? nlohmann::json("<data>") : nlohmann::json(nullptr));
  if (emitter == nullptr || notification == nullptr || method == nullptr) return 0;
  if (emitter->d == nullptr) emitter->d = std::make_unique<Private>();
  if (d == nullptr) d = std::make_unique<Private>();
  // The same subscription twice would run its callback twice per sending.
  for (const auto& s : emitter->d->asEmitter) {
    if (s->subscriber == this && s->notification == notification && s->method == method &&
        s->data == data) {
      return 1;
    }
  }
  auto s =
      std::make_shared<Subscription>(Subscription{emitter, this, notification, method, data, true});
  // Both ends list it or neither does: a subscription only the emitter knew
  // of would outlive a destroyed subscriber.
  if (emitter != this) d->asSubscriber.reserve(d->asSubscriber.size() + 1);
  emitter->d->asEmitter.push_back(s);
  if (emitter != this) d->asSubscriber.push_back(s);
  return 1;
}

int QORCommand::SendNotification(QORNotification* notification) {
  if (notification == nullptr || d == nullptr) return 0;
  const SubscriptionList snapshot = d->asEmitter;
  const std::shared_ptr<bool> alive = d->alive;
  int ran = 0;
  for (const auto& s : snapshot) {
    if (!*alive) break;
    if (!s->active || s->notification != notification) continue;
    QORBaseUnknown* subscriber = s->subscriber;
    (subscriber->*(s->method))(this, notification, s->data);
    ++ran;
  }
  return ran;
}

int QORCommand::GetSubscriptionCount() const noexcept {
  return d != nullptr ? static_cast<int>(d->asEmitter.size()) : 0;
}

struct QORNotification::Private {
  std::string name;
};

QORNotification::QORNotification(const char* name) : d(new Private{name != nullptr ? name : ""}) {}

QORNotification::~QORNotification() = default;

const char* QORNotification::GetNotificationName() const noexcept { return d->name.c_str(); }

namespace qorhost::dialog {

nlohmann::json CommandName(const QORBaseUnknown* command) {
  if (command == nullptr) return nullptr;
  if (const auto* widget = dynamic_cast<const QORDialog*>(command)) return widget->GetName();
  return qorhost::trace::Component(command);
}

}  // namespace qorhost::dialog
