// SPDX-License-Identifier: Apache-2.0
// QORBaseUnknown: reference counting, allocation and identity.
#include "ComponentModelInternal.h"
#include "QORBaseUnknown.h"
#include "QORMetaClass.h"
#include "QORResult.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Fault.h"
#include "qorhost/Trace.h"

#include <cstring>
#include <new>

// Gives a component its lifetime, its storage and its answers about type. An object starts with
// one reference, AddRef and Release move the count, and the Release that reaches zero deletes it
// through the class's own operator delete, which keeps the fault counters in step with operator
// new. Both QueryInterface forms look first among the object's class and its bases and return the
// object itself with a reference added; otherwise they pass on the tie that CreateTieFor makes.
bool operator==(const GUID& a, const GUID& b) noexcept {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {
constexpr long kNotImplemented = QOR_E_FAIL;
}

// The creator holds the first reference, so a new object needs one Release and no AddRef.
QORBaseUnknown::QORBaseUnknown() noexcept : m_refCount(1) {}

QORBaseUnknown::~QORBaseUnknown() = default;

void* QORBaseUnknown::operator new(std::size_t size) noexcept {
  // Because this operator is noexcept, a null return makes the new expression skip the constructor
  // and yield null, so callers test for null instead of catching bad_alloc.
  if (qorhost::fault::ShouldFailAllocation(size)) return nullptr;
  void* storage = ::operator new(size, std::nothrow);
  if (storage != nullptr) qorhost::fault::NoteAllocated();
  return storage;
}

void QORBaseUnknown::operator delete(void* storage) noexcept {
  if (storage == nullptr) return;
  // Counted for non-null storage only, as operator new counts successes only; otherwise the live
  // count would drift.
  qorhost::fault::NoteFreed();
  ::operator delete(storage);
}

unsigned long QORBaseUnknown::AddRef() {
  const int count = m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
  QOR_TRACE("QORBaseUnknown::AddRef", qorhost::trace::Component(this));
  return static_cast<unsigned long>(count);
}

unsigned long QORBaseUnknown::Release() {
  // Traced before the decrement: once this reference is given up, another thread may delete the
  // object that Component reads.
  QOR_TRACE("QORBaseUnknown::Release", qorhost::trace::Component(this));
  // Release ordering publishes this thread's writes and acquire ordering lets the last owner see
  // everyone's before deleting. From 2 the count becomes 1 and 1 is returned; from 1 it becomes 0
  // and the object goes. After that only the local count may be used.
  const int count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count > 0 ? static_cast<unsigned long>(count) : 0UL;
}

long QORBaseUnknown::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return QOR_E_INVALIDARG;
  *out = nullptr;
  if (iid == IID_IUnknown) {
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return QOR_S_OK;
  }
  // A class identifier also matches, from the most derived class down to the root. The pointer
  // stored is still the IUnknown one, so a caller must convert it back from IUnknown, not straight
  // from void* to the class.
  for (const QORMetaClass* m = GetMetaObject(); m != nullptr; m = m->GetBase()) {
    if (m->GetIdentifier() == iid) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return QOR_S_OK;
    }
  }
  QORMetaClass* interfaceMeta = qorhost::core::FindMetaById(iid);
  if (interfaceMeta == nullptr) return QOR_E_NOINTERFACE;
  QORBaseUnknown* tie = qorhost::core::CreateTieFor(this, interfaceMeta);
  if (tie == nullptr) return QOR_E_NOINTERFACE;
  *out = static_cast<IUnknown*>(tie);
  return QOR_S_OK;
}

QORBaseUnknown* QORBaseUnknown::QueryInterface(const char* name) const {
  QOR_TRACE("QORBaseUnknown::QueryInterface", qorhost::trace::Component(this),
            qorhost::trace::Text(name));
  if (name == nullptr) return nullptr;
  // Identity and reference counting do not change what an object is.
  auto* self = const_cast<QORBaseUnknown*>(this);
  if (IsAKindOf(name) != 0) {
    self->AddRef();
    return self;
  }
  QORMetaClass* interfaceMeta = qorhost::core::FindMeta(name);
  // A known name that is neither this object's class nor a base must describe an interface before
  // the dictionary is asked.
  if (interfaceMeta == nullptr || interfaceMeta->GetTypeOfClass() != QORTypeOfClass_Interface) {
    return nullptr;
  }
  return qorhost::core::CreateTieFor(self, interfaceMeta);
}

long QORBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (count != nullptr) *count = 0;
  return QOR_S_OK;
}

long QORBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void** info) {
  if (info != nullptr) *info = nullptr;
  return kNotImplemented;
}

long QORBaseUnknown::GetIDsOfNames(const GUID&, char**, unsigned int, unsigned long, long*) {
  return kNotImplemented;
}

long QORBaseUnknown::Invoke(long, const GUID&, unsigned long, unsigned short, void*, void*, void*,
                            unsigned int*) {
  return kNotImplemented;
}

QORMetaClass* QORBaseUnknown::GetMetaObject() const { return qorhost::core::BaseUnknownMeta(); }

const char* QORBaseUnknown::IsA() const {
  const QORMetaClass* meta = GetMetaObject();
  return meta != nullptr ? meta->GetClassName() : "QORBaseUnknown";
}

int QORBaseUnknown::IsAKindOf(const char* name) const {
  const QORMetaClass* meta = GetMetaObject();
  return meta != nullptr ? meta->IsAKindOf(name) : 0;
}

QORBaseUnknown* QORBaseUnknown::GetImpl(int) { return this; }

int QORBaseUnknown::IsNull() const { return 0; }

int QORBaseUnknown::IsEqual(const QORBaseUnknown* other) const { return other == this ? 1 : 0; }

long QORBaseUnknown::ChangeComponentState(int, const QORBaseUnknown*, int) { return QOR_S_OK; }

QORMetaClass* QORBaseUnknown::MetaObject() {
  // GetMetaObject gives the same description without an entry, so IsA and IsAKindOf can use it
  // unseen by the trace.
  QOR_TRACE_STATIC("QORBaseUnknown::MetaObject");
  return qorhost::core::BaseUnknownMeta();
}
