// SPDX-License-Identifier: Apache-2.0
// Small components, an interface and its tie, built the way a module builds
// them, for the component model's tests.
#pragma once

#include "ENUMTypeOfClass.h"
#include "IUnknown.h"
#include "QORBaseUnknown.h"
#include "QORMetaClass.h"
#include "QORTieSupport.h"
#include "qorhost/ComponentModel.h"
#include "vek_internal.h"

#include <cstddef>

namespace hosttest {

// An interface with one operation.
class ITestGreeter : public QORBaseUnknown {
 public:
  // The local static is filled on the first call and the same pointer is returned after that. The
  // base's MetaObject() is an argument, so the base's meta object exists before this one is made.
  static QORMetaClass* MetaObject() {
    static QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
        "ITestGreeter", QORTypeOfClass_Interface, QORBaseUnknown::MetaObject(), "QORNull", "Test",
        sizeof(QORBaseUnknown));
    return meta;
  }
  virtual int Greet(int x) = 0;
};

// A plain component (kind 1) implementing the interface through a tie.
class TestComponent : public QORBaseUnknown {
 public:
  static QORMetaClass* MetaObject() {
    static QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
        "TestComponent", QORTypeOfClass_Implementation, QORBaseUnknown::MetaObject(), "QORNull",
        "Test", sizeof(TestComponent));
    return meta;
  }
  // Gives the meta object of the object's real class through a base pointer, where the static
  // MetaObject() depends on the class it is named through.
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
  ~TestComponent() override { ++destroyed; }
  virtual int Greet(int x) { return x + 1; }
  // A plain component's tie has no shared implementation.
  static QORBaseUnknown* Create() { return nullptr; }
  // Also counts TestDerivedComponent objects, whose destruction runs this base destructor too.
  // Nothing here resets it, so compare with an earlier reading.
  static inline int destroyed = 0;
};

class TestDerivedComponent : public TestComponent {
 public:
  static QORMetaClass* MetaObject() {
    static QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
        "TestDerivedComponent", QORTypeOfClass_Implementation, TestComponent::MetaObject(),
        "QORNull", "Test", sizeof(TestDerivedComponent));
    return meta;
  }
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
  // Overrides the virtual Greet, so a call through a TestComponent pointer gives 101 for 1, where
  // the base gives 2.
  int Greet(int x) override { return x + 100; }
};

// A component that other components are extended by (kind 1).
class TestHost : public QORBaseUnknown {
 public:
  static QORMetaClass* MetaObject() {
    static QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
        "TestHost", QORTypeOfClass_Implementation, QORBaseUnknown::MetaObject(), "QORNull", "Test",
        sizeof(TestHost));
    return meta;
  }
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
};

// An extension of TestHost (kind 3).
class TestExtension : public QORBaseUnknown {
 public:
  // Passes "TestHost" where the other classes pass "QORNull"; this names the class being extended.
  static QORMetaClass* MetaObject() {
    static QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
        "TestExtension", QORTypeOfClass_CodeExtension, QORBaseUnknown::MetaObject(), "TestHost",
        "Test", sizeof(TestExtension));
    return meta;
  }
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
  virtual int Greet(int x) { return x * 10; }
  // Returns a new object on each call, unlike TestComponent::Create, which gives null.
  static QORBaseUnknown* Create() { return new TestExtension; }
};

// The tie of ITestGreeter on a component class C; TIE layout: interface
// base, implementation, count.
template <class C>
class TestTie : public ITestGreeter {
 public:
  // Each C gets its own TieMeta(), since a static in a template's member exists once per
  // instantiation.
  static QORMetaClass* TieMeta() {
    static QORMetaClass* meta = vek::internal::Tie_InitMetaObject(
        ITestGreeter::MetaObject()->GetIdentifier(), "ITestGreeter", ITestGreeter::MetaObject(),
        C::MetaObject(), QORTypeOfClass_TIE);
    return meta;
  }
  // Nothing in this class sets m_impl or m_count, so a tie must come from here, where
  // Tie_Construct receives it, and not from a bare new.
  static IUnknown* Create(QORBaseUnknown* impl, QORBaseUnknown* other) {
    auto* tie = new TestTie;
    if (tie == nullptr) return nullptr;
    QORMetaClass* cm = C::MetaObject();
    Tie_Construct(*tie, TieMeta(), impl, cm->GetIdentifier(), cm->GetTypeOfClass(), s_shared,
                  &C::Create, other);
    return tie;
  }
  using QORBaseUnknown::QueryInterface;
  long QueryInterface(const GUID& iid, void** out) override {
    return Tie_Query(*this, TieMeta(), 1, iid, out);
  }
  unsigned long AddRef() override {
    return Tie_AddRef(m_impl, TieMeta()->GetTypeOfClass(), &m_count);
  }
  // The count is kept in n because the object, with its members, is gone after delete this. The
  // destroy flag starts at 0, so the tie survives unless Tie_Release sets it.
  unsigned long Release() override {
    int destroy = 0;
    const unsigned long n = Tie_Release(&destroy, *this, TieMeta()->GetTypeOfClass());
    if (destroy != 0) delete this;
    return n;
  }
  ~TestTie() override {
    Tie_Destruct(*this, TieMeta()->GetTypeOfClass());
    ++destroyed;
  }
  QORMetaClass* GetMetaObject() const override { return TieMeta(); }
  // A shared implementation, when set, takes precedence over the tie's own. The cast is unchecked,
  // so the target must really be a C. With C as TestExtension, Greet(4) gives 40; with
  // TestComponent it gives 5.
  int Greet(int x) override {
    QORBaseUnknown* target = s_shared != nullptr ? s_shared : m_impl;
    return static_cast<C*>(target)->Greet(x);
  }

  // Keep m_impl before m_count and add no other data member: together with the interface base they
  // form the TIE layout named above. The static members take no room in it.
  QORBaseUnknown* m_impl;
  int m_count;
  // One pointer per C, seen by all ties on that class, so a value left here reaches ties made
  // later.
  static inline QORBaseUnknown* s_shared = nullptr;
  static inline int destroyed = 0;
};

}  // namespace hosttest
