// SPDX-License-Identifier: Apache-2.0
// QORDialog: the widget tree (ownership, names, paths) and sensitivity.
#include "DialogInternal.h"
#include "QORDialog.h"
#include "QORDlgLock.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

QORDialog::QORDialog(QORDialog* parent, const QORString& name, unsigned long long style)
    : m_pParent(nullptr), d(nullptr) {
  // Before anything is linked: an injected throw must leave the tree as it
  // was (the new-expression then gives the storage back).
  qorhost::fault::CheckWidgetConstructor(name);
  auto p = std::make_unique<Private>();
  p->name = static_cast<const char*>(name);
  p->style = style;
  if (parent != nullptr) parent->d->children.push_back(this);
  d = std::move(p);
  m_pParent = parent;
}

QORDialog::~QORDialog() {
  for (QORDlgLock* lock : d->governors) qorhost::dialog::Access::ForgetGoverned(*lock, *this);
  d->governors.clear();

  qorhost::dialog::Access::DestroyChildren(*this);

  // Destroyed on its own (not by a dying parent): the parent forgets it.
  if (m_pParent != nullptr) {
    if (auto* frame = dynamic_cast<QORDlgFrame*>(m_pParent)) {
      qorhost::dialog::Access::ForgetAttached(*frame, *this);
    }
    std::erase(m_pParent->d->children, this);
    m_pParent = nullptr;
  }
}

const char* QORDialog::GetName() const noexcept { return d->name.c_str(); }

unsigned long long QORDialog::GetStyle() const noexcept { return d->style; }

const std::vector<QORDialog*>& QORDialog::GetChildren() const noexcept { return d->children; }

QORDialog* QORDialog::FindDescendant(const char* path) const {
  if (path == nullptr) return nullptr;
  std::string_view rest = path;
  const QORDialog* at = this;
  bool stepped = false;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty()) continue;
    const auto& kids = at->d->children;
    const auto it = std::find_if(kids.begin(), kids.end(),
                                 [part](const QORDialog* c) { return c->d->name == part; });
    if (it == kids.end()) return nullptr;
    at = *it;
    stepped = true;
  }
  return stepped ? const_cast<QORDialog*>(at) : nullptr;
}

void QORDialog::SetSensitivity(bool sensitive) { d->sensitive = sensitive; }

bool QORDialog::GetSensitivity() const noexcept {
  for (const QORDialog* w = this; w != nullptr; w = w->m_pParent) {
    if (!w->d->sensitive) return false;
    if (qorhost::dialog::RefusingGovernor(*w) != nullptr) return false;
  }
  return true;
}

const char* QORDialog::GetWidgetClassName() const { return "QORDialog"; }

char* QORDialog::GetResourceFilename(int level) const {
  return m_pParent != nullptr ? m_pParent->GetResourceFilename(level) : nullptr;
}

namespace qorhost::dialog {

void Access::DestroyChildren(QORDialog& widget) noexcept {
  // Depth first: a child's own children die before its destructor starts, so
  // no widget's destructor runs while a widget under it still exists. Each
  // child is told it has no parent any more, so it does not reach back into
  // a parent that is going away.
  std::vector<QORDialog*> children;
  children.swap(widget.d->children);
  // The latest child first: the reverse of the order they were made in.
  std::reverse(children.begin(), children.end());
  for (QORDialog* child : children) {
    DestroyChildren(*child);
    child->m_pParent = nullptr;
    delete child;
  }
}

void Access::Govern(QORDlgLock& lock, QORDialog& widget) {
  auto& associated = lock.d->associated;
  if (std::find(associated.begin(), associated.end(), &widget) != associated.end()) return;
  associated.push_back(&widget);
  widget.d->governors.push_back(&lock);
}

void Access::ForgetGoverned(QORDlgLock& lock, const QORDialog& widget) noexcept {
  std::erase(lock.d->associated, &widget);
}

void Access::ForgetGovernor(QORDialog& widget, const QORDlgLock& lock) noexcept {
  std::erase(widget.d->governors, &lock);
}

const QORDlgLock* RefusingGovernor(const QORDialog& widget) noexcept {
  const auto& governors = Access::Of(widget).governors;
  for (const QORDlgLock* lock : governors) {
    if (QORSysSettingRepository::LockHoldsInSession(lock->GetSettingInfo())) return lock;
  }
  return nullptr;
}

std::string InsensitiveReason(const QORDialog& widget) {
  for (const QORDialog* w = &widget; w != nullptr; w = w->GetFather()) {
    const std::string who = w == &widget ? std::string("the widget ") + w->GetName()
                                         : std::string("its container ") + w->GetName();
    if (const QORDlgLock* lock = RefusingGovernor(*w)) {
      const QORSettingInfo& info = lock->GetSettingInfo();
      std::string reason = who + " is locked by the administrator (lock " + lock->GetName() +
                           ", key " + info.GetKey();
      if (info.HasAdminValue()) {
        reason += ", administrator value " + std::to_string(info.GetAdminValue());
      } else {
        reason += ", no administrator value";
      }
      if (*info.GetOrigin() != '\0') reason += std::string(", set in ") + info.GetOrigin();
      return reason + ")";
    }
    if (!Access::Of(*w).sensitive) return who + " is disabled";
  }
  return {};
}

}  // namespace qorhost::dialog
