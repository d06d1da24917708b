// SPDX-License-Identifier: Apache-2.0
// The component model's half of interface ties.
#include "QORBaseUnknown.h"
#include "QORMetaClass.h"
#include "QORResult.h"
#include "QORTieSupport.h"
#include "Tie_StackCtx.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Host.h"
#include "qorhost/Trace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Keeps the state of interface ties inside the tie objects themselves: an implementation pointer
// and an int count, each at a fixed byte offset. Tie_Construct takes a reference on the
// implementation and sets the count to 1, Tie_Query answers or forwards interface requests,
// Tie_AddRef and Tie_Release move the count, and Tie_Destruct gives the reference back. An
// extension tie may also fill a slot shared between ties; such slots are listed under one mutex
// and emptied by a shutdown hook.
QORBaseUnknown*& ImplementationOf(QORBaseUnknown& tie) {
  return *reinterpret_cast<QORBaseUnknown**>(reinterpret_cast<char*>(&tie) +
                                             QORTieImplementationOffset);
}

int* CountOf(QORBaseUnknown& tie) {
  return reinterpret_cast<int*>(reinterpret_cast<char*>(&tie) + QORTieCountOffset);
}

// Shared implementations of extensions, given back at shutdown.
struct SharedSlots {
  // Held while a slot is filled or emptied, so two ties constructed at once cannot both create an
  // object for the same slot.
  std::mutex mutex;
  // Addresses of the callers' slot variables, not of the objects: shutdown sets each variable back
  // to null, so a slot must outlive its entry here.
  std::vector<QORBaseUnknown**> slots;
  // Counts successful creations and is not lowered at shutdown: a slot filled, emptied and filled
  // again counts 2.
  int created = 0;
};

SharedSlots& TheSlots() {
  static SharedSlots* s = new SharedSlots;
  return *s;
}

void ReleaseSharedImplementations() {
  // Objects are collected under the lock but released after it, because a destructor that
  // constructs an extension tie would otherwise wait for a mutex its own thread holds.
  std::vector<QORBaseUnknown*> objects;
  {
    SharedSlots& s = TheSlots();
    std::lock_guard lock(s.mutex);
    for (QORBaseUnknown** slot : s.slots) {
      if (*slot != nullptr) objects.push_back(*slot);
      *slot = nullptr;
    }
    s.slots.clear();
  }
  for (QORBaseUnknown* o : objects) o->Release();
}

bool IsOfComponent(QORBaseUnknown* object, const GUID& componentId) {
  if (object == nullptr) return false;
  // Walks up the base classes, so an object of a derived class also matches the identifier of its
  // ancestor.
  for (const QORMetaClass* m = object->GetMetaObject(); m != nullptr; m = m->GetBase()) {
    if (m->GetIdentifier() == componentId) return true;
  }
  return false;
}

nlohmann::json MetaName(const QORMetaClass* m) {
  return m != nullptr ? nlohmann::json(m->GetClassName()) : nlohmann::json();
}

}  // namespace

void Tie_Construct(QORBaseUnknown& tie, const QORMetaClass* tieMeta, QORBaseUnknown* implementation,
                   const GUID& componentId, ENUMTypeOfClass componentKind,
                   QORBaseUnknown*& sharedSlot, QORBaseUnknown* (*create)(),
                   QORBaseUnknown* other) {
  QOR_TRACE_STATIC("Tie_Construct", qorhost::trace::Component(&tie), MetaName(tieMeta),
                   qorhost::trace::Component(implementation), qorhost::GuidToString(componentId),
                   static_cast<int>(componentKind), qorhost::trace::Component(sharedSlot),
                   create != nullptr ? nlohmann::json("function") : nlohmann::json(),
                   qorhost::trace::Component(other));
  // The tie's own reference, paired with the Release in Tie_Destruct.
  if (implementation != nullptr) implementation->AddRef();
  ImplementationOf(tie) = implementation;
  *CountOf(tie) = 1;
  // A tie of an extension reached from one of the components it extends: the
  // calls go to one shared object of the extension's class, made on first use.
  if (componentKind == QORTypeOfClass_CodeExtension && create != nullptr &&
      !IsOfComponent(implementation, componentId)) {
    // The lock stays held across create(), so create() must not lead back into this branch on the
    // same thread.
    SharedSlots& s = TheSlots();
    std::lock_guard lock(s.mutex);
    if (sharedSlot == nullptr) {
      sharedSlot = create();
      // A create() that returns null leaves the slot empty, and the next such tie tries again.
      if (sharedSlot != nullptr) {
        ++s.created;
        if (std::find(s.slots.begin(), s.slots.end(), &sharedSlot) == s.slots.end()) {
          // An empty list means no hook is pending for it: the first slot adds one, a second slot
          // does not, and the first slot after a shutdown run adds one again.
          if (s.slots.empty()) qorhost::detail::AddShutdownHook(ReleaseSharedImplementations);
          s.slots.push_back(&sharedSlot);
        }
      }
    }
  }
}

long Tie_Query(QORBaseUnknown& tie, const QORMetaClass* tieMeta, int mode, const GUID& iid,
               void** out) {
  QOR_TRACE_STATIC("Tie_Query", qorhost::trace::Component(&tie), MetaName(tieMeta), mode,
                   qorhost::GuidToString(iid));
  if (out == nullptr) return QOR_E_INVALIDARG;
  *out = nullptr;
  // The tie answers for IUnknown and for its own class, counting a reference for the caller; other
  // identifiers go to the implementation.
  if (iid == IID_IUnknown || (tieMeta != nullptr && tieMeta->GetIdentifier() == iid)) {
    tie.AddRef();
    *out = static_cast<IUnknown*>(&tie);
    return QOR_S_OK;
  }
  QORBaseUnknown* implementation = ImplementationOf(tie);
  if (implementation == nullptr) return QOR_E_NOINTERFACE;
  return implementation->QueryInterface(iid, out);
}

unsigned long Tie_AddRef(QORBaseUnknown* implementation, ENUMTypeOfClass kind, int* count) {
  QOR_TRACE_STATIC("Tie_AddRef", qorhost::trace::Component(implementation), static_cast<int>(kind),
                   qorhost::trace::IntAt(count));
  if (count == nullptr) return 0;
  const int n = __atomic_add_fetch(count, 1, __ATOMIC_ACQ_REL);
  return static_cast<unsigned long>(n);
}

unsigned long Tie_Release(int* destroy, QORBaseUnknown& tie, ENUMTypeOfClass kind) {
  QOR_TRACE_STATIC("Tie_Release", qorhost::trace::IntAt(destroy), qorhost::trace::Component(&tie),
                   static_cast<int>(kind));
  // Acquire-release order lets the thread that reaches zero see what other threads wrote before
  // their own release. The tie is not deleted here: going from 1 to 0 sets *destroy, which leaves
  // the deletion to the caller.
  const int n = __atomic_sub_fetch(CountOf(tie), 1, __ATOMIC_ACQ_REL);
  if (n == 0 && destroy != nullptr) *destroy = 1;
  return n > 0 ? static_cast<unsigned long>(n) : 0UL;
}

void Tie_Destruct(QORBaseUnknown& tie, ENUMTypeOfClass kind) {
  QOR_TRACE_STATIC("Tie_Destruct", qorhost::trace::Component(&tie), static_cast<int>(kind));
  QORBaseUnknown* implementation = ImplementationOf(tie);
  // Cleared before the release, so code run by it that queries this tie gets QOR_E_NOINTERFACE
  // instead of a pointer to a dying object.
  ImplementationOf(tie) = nullptr;
  if (implementation != nullptr) implementation->Release();
}

// The trace must never take a forwarded call down: a failure to record is
// dropped.
void Tie_StackCtx::TraceConstructed() noexcept {
  try {
    QOR_TRACE_STATIC("Tie_StackCtx::Tie_StackCtx");
  } catch (...) {
  }
}

void Tie_StackCtx::TraceDestroyed() noexcept {
  try {
    QOR_TRACE_STATIC("Tie_StackCtx::~Tie_StackCtx");
  } catch (...) {
  }
}

void Tie_StackCtx::TraceRun(QORBaseUnknown* shared, QORBaseUnknown* implementation) noexcept {
  try {
    QOR_TRACE_STATIC("Tie_StackCtx::Run", qorhost::trace::Component(shared),
                     qorhost::trace::Component(implementation));
  } catch (...) {
  }
}

namespace qorhost {
int SharedImplementationCount() {
  SharedSlots& s = TheSlots();
  std::lock_guard lock(s.mutex);
  return s.created;
}
}  // namespace qorhost
