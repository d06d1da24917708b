// SPDX-License-Identifier: Apache-2.0
#include "QORBaseUnknown.h"
#include "QOREditor.h"
#include "QOREditorFactory.h"
#include "QOREditorManager.h"
#include "QOREditorManager2.h"
#include "QORFillDictionary.h"
#include "QORHostExport.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORResult.h"
#include "QORString.h"
#include "QORUnicodeString.h"
#include "QORUserSettingsManager.h"
#include "TestComponents.h"
#include "Tie_StackCtx.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/Trace.h"
#include "qortest/TraceCalls.h"
#include "vek_internal.h"

#include "qortest/StoreEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace hosttest {
namespace {

using qortest::CallNames;

// The fixture drives the host's component model through hand-made test classes: lifetimes, queries
// by name and identifier, ties, class descriptions and the dictionary. The suite setup enters the
// registrations that later ITestGreeter queries depend on, and these stay in process-wide state.
// Tracing and fault injection are process-wide too, so they are reset after each test and cannot
// leak into the next one. Because counters and tables outlive a test, many checks compare against
// a value read at the start.
class ComponentModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Entered once; the dictionary keeps the first registration of a pair.
    QORFillDictionary::Register(TestComponent::MetaObject(), ITestGreeter::MetaObject(),
                                &TestTie<TestComponent>::Create, nullptr, 1);
    // This registers the greeter on the extension class, not on TestHost, so a TestHost query
    // succeeds only by way of its extension.
    QORFillDictionary::Register(TestExtension::MetaObject(), ITestGreeter::MetaObject(),
                                &TestTie<TestExtension>::Create, nullptr, 1);
  }
  void TearDown() override {
    qorhost::trace::Stop();
    qorhost::fault::Reset();
  }
};

TEST_F(ComponentModel, ReferenceCountStartsAtOneAndLastReleaseDeletes) {
  // Both baselines are read before the object exists, because the counters cover the whole process
  // and earlier tests have already moved them.
  const long live = qorhost::fault::LiveAllocations();
  const int destroyed = TestComponent::destroyed;
  auto* c = new TestComponent;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetRefCount(), 1);
  EXPECT_EQ(c->AddRef(), 2UL);
  EXPECT_EQ(c->Release(), 1UL);
  EXPECT_EQ(TestComponent::destroyed, destroyed);
  EXPECT_EQ(c->Release(), 0UL);
  EXPECT_EQ(TestComponent::destroyed, destroyed + 1);
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
}

TEST_F(ComponentModel, RefusedAllocationSkipsConstructionByCountAndBySize) {
  const int destroyed = TestComponent::destroyed;
  // The count starts at this call: allocation 1 succeeds, allocation 2 yields null and allocation
  // 3 succeeds again, so the refusal applies once.
  qorhost::fault::FailNthAllocation(2);
  auto* first = new TestComponent;
  auto* second = new TestComponent;  // refused
  auto* third = new TestComponent;
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // Unlike the count, this refusal goes by the exact size requested, so it hits the next
  // TestComponent whatever its position.
  qorhost::fault::FailAllocationsOfSize(sizeof(TestComponent));
  EXPECT_EQ(new TestComponent, nullptr);
  qorhost::fault::FailAllocationsOfSize(0);
  first->Release();
  third->Release();
  // Only the two objects that were constructed are destroyed. The refused ones never ran a
  // constructor, so they add nothing to the counter.
  EXPECT_EQ(TestComponent::destroyed, destroyed + 2);
}

TEST_F(ComponentModel, QueryInterfaceByNameAnswersSelfBaseTieExtensionOrNull) {
  auto* c = new TestDerivedComponent;
  // Its own class and a base: the object itself, with a reference.
  for (const char* name : {"TestDerivedComponent", "TestComponent", "QORBaseUnknown"}) {
    QORBaseUnknown* answer = c->QueryInterface(name);
    EXPECT_EQ(answer, c) << name;
    // One reference comes from new and one from the answer. The release below brings the count
    // back to 1, so each name starts from the same state.
    EXPECT_EQ(c->GetRefCount(), 2) << name;
    answer->Release();
  }
  // An interface registered on a base class: a tie that forwards to c.
  QORBaseUnknown* tie = c->QueryInterface("ITestGreeter");
  ASSERT_NE(tie, nullptr);
  // The tie carries the name of the base class where the registration was found, although the
  // object queried is a TestDerivedComponent.
  EXPECT_STREQ(tie->IsA(), "TIEITestGreeterTestComponent");
  EXPECT_EQ(static_cast<ITestGreeter*>(tie)->Greet(1), 101);
  EXPECT_EQ(c->GetRefCount(), 2) << "the tie holds the implementation";
  // The caller held the tie's only reference, so this destroys it and gives back the reference it
  // held on c, taking c from 2 to 1.
  EXPECT_EQ(tie->Release(), 0UL);
  EXPECT_EQ(c->GetRefCount(), 1);
  // Unknown names and non-interfaces.
  EXPECT_EQ(c->QueryInterface("NoSuchInterface"), nullptr);
  // TestHost names a class that c neither is nor derives from, and it is not an interface
  // registered for c.
  EXPECT_EQ(c->QueryInterface("TestHost"), nullptr);
  EXPECT_EQ(c->QueryInterface(static_cast<const char*>(nullptr)), nullptr);
  c->Release();

  // An extension's interface asked of the component it extends: the
  // extension's tie, calling one shared object of the extension.
  auto* h = new TestHost;
  // The shared object may already exist if something earlier asked for it, so the expected growth
  // depends on this starting value.
  const int shared = qorhost::SharedImplementationCount();
  QORBaseUnknown* ext = h->QueryInterface("ITestGreeter");
  ASSERT_NE(ext, nullptr);
  EXPECT_STREQ(ext->IsA(), "TIEITestGreeterTestExtension");
  EXPECT_EQ(static_cast<ITestGreeter*>(ext)->Greet(3), 30);
  QORBaseUnknown* ext2 = h->QueryInterface("ITestGreeter");
  ASSERT_NE(ext2, nullptr);
  EXPECT_NE(ext2, ext) << "every answer is a tie of its own";
  // Two queries create at most one shared object: starting from 0 the count becomes 1, and
  // starting from 1 it stays 1.
  EXPECT_EQ(qorhost::SharedImplementationCount(), shared + (shared == 0 ? 1 : 0));
  ext->Release();
  ext2->Release();
  // Reaching zero here shows that the two released ties left no reference behind on the host
  // object.
  EXPECT_EQ(h->Release(), 0UL);
}

TEST_F(ComponentModel, QueryInterfaceByIdentifier) {
  auto* c = new TestComponent;
  void* out = nullptr;
  EXPECT_EQ(c->QueryInterface(IID_IUnknown, &out), QOR_S_OK);
  // The out pointer holds an IUnknown address, so c is converted to IUnknown before comparing;
  // with several bases the raw addresses could differ.
  EXPECT_EQ(out, static_cast<IUnknown*>(c));
  c->Release();
  EXPECT_EQ(c->QueryInterface(ITestGreeter::MetaObject()->GetIdentifier(), &out), QOR_S_OK);
  // A void pointer must first be cast back to the type it was stored as, IUnknown, and only then
  // down the hierarchy one step at a time.
  auto* tie = static_cast<ITestGreeter*>(static_cast<QORBaseUnknown*>(static_cast<IUnknown*>(out)));
  EXPECT_EQ(tie->Greet(4), 5);
  // The tie answers its own interface with itself and anything else through
  // the implementation.
  void* again = nullptr;
  EXPECT_EQ(tie->QueryInterface(ITestGreeter::MetaObject()->GetIdentifier(), &again), QOR_S_OK);
  EXPECT_EQ(again, out);
  static_cast<ITestGreeter*>(static_cast<QORBaseUnknown*>(static_cast<IUnknown*>(again)))
      ->Release();
  // The variable starts non-null so that the null found afterwards proves the failed query cleared
  // it.
  void* unknown = &out;
  const GUID none = qorhost::ClassIdentifier("NoSuchInterface");
  EXPECT_EQ(tie->QueryInterface(none, &unknown), QOR_E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  tie->Release();
  c->Release();
}

TEST_F(ComponentModel, TieLifeCountsAndDestroysInOrder) {
  auto* c = new TestComponent;
  // Calling Create directly bypasses the dictionary, which leaves the tie's own counting as the
  // only thing under test. The new tie starts at 1 and takes a reference on c.
  IUnknown* raw = TestTie<TestComponent>::Create(c, nullptr);
  auto* tie = static_cast<TestTie<TestComponent>*>(static_cast<QORBaseUnknown*>(raw));
  ASSERT_NE(tie, nullptr);
  // The fields sit where the tie support writes them.
  EXPECT_EQ(reinterpret_cast<char*>(&tie->m_impl) - reinterpret_cast<char*>(tie),
            static_cast<std::ptrdiff_t>(QORTieImplementationOffset));
  EXPECT_EQ(reinterpret_cast<char*>(&tie->m_count) - reinterpret_cast<char*>(tie),
            static_cast<std::ptrdiff_t>(QORTieCountOffset));
  EXPECT_EQ(sizeof(TestTie<TestComponent>), 32U);
  EXPECT_EQ(tie->m_impl, c);
  EXPECT_EQ(tie->m_count, 1);
  EXPECT_EQ(tie->AddRef(), 2UL);

  const int destroyed = TestTie<TestComponent>::destroyed;
  // Tracing starts only now, so creating the tie and its first AddRef are not in the recorded
  // calls.
  qorhost::trace::StartInMemory();
  int flag = 0;
  // The count goes from 2 to 1 here, back to 2 with the AddRef below, then to 1 and 0 with the two
  // releases.
  EXPECT_EQ(Tie_Release(&flag, *tie, QORTypeOfClass_TIE), 1UL);
  EXPECT_EQ(flag, 0) << "the flag stays 0 while references remain";
  tie->AddRef();
  EXPECT_EQ(tie->Release(), 1UL);
  EXPECT_EQ(TestTie<TestComponent>::destroyed, destroyed);
  EXPECT_EQ(tie->Release(), 0UL);
  EXPECT_EQ(TestTie<TestComponent>::destroyed, destroyed + 1);
  const auto calls = CallNames(qorhost::trace::TakeEntries());
  // The last release: flag set, Tie_Destruct gives back the implementation.
  ASSERT_GE(calls.size(), 3U);
  // Indexing from the end skips the entries left by the earlier releases that did not destroy the
  // tie.
  EXPECT_EQ(calls[calls.size() - 3], "Tie_Release");
  EXPECT_EQ(calls[calls.size() - 2], "Tie_Destruct");
  EXPECT_EQ(calls[calls.size() - 1], "QORBaseUnknown::Release");
  // The tie's reference is gone, and c is left with the one from new.
  EXPECT_EQ(c->GetRefCount(), 1);
  c->Release();
}

TEST_F(ComponentModel, StackContextRunsOnSharedImplementationOrOwn) {
  auto* own = new TestComponent;
  auto* shared = new TestComponent;
  Tie_StackCtx ctx;
  // Run returns the object it chose: its own one when no shared implementation is given, otherwise
  // the shared one. The result is not released here; only the two references from new are.
  EXPECT_EQ(ctx.Run(nullptr, own), own);
  EXPECT_EQ(ctx.Run(shared, own), shared);
  own->Release();
  shared->Release();
}

TEST_F(ComponentModel, DescriptionsAreCreatedOnceFromManyThreads) {
  const int before = qorhost::MetaClassCount();
  // The flag holds every thread at the same point, so that the eight requests for one name overlap
  // as much as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<QORMetaClass*> seen(8, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // writes only its own slot of a vector that is never resized, so the slots need no lock.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = vek::internal::fct_RetrieveMetaObject(
          "RaceComponent", QORTypeOfClass_Implementation, QORBaseUnknown::MetaObject(), "QORNull",
          "Test", 16);
    });
  }
  go = true;
  // The joins must come before the results are read; they make each thread's write visible here.
  for (auto& t : threads) t.join();
  for (QORMetaClass* m : seen) EXPECT_EQ(m, seen[0]);
  // Eight requests for the same name add a single description.
  EXPECT_EQ(qorhost::MetaClassCount(), before + 1);
  EXPECT_STREQ(seen[0]->GetClassName(), "RaceComponent");
  EXPECT_EQ(seen[0]->GetTypeOfClass(), QORTypeOfClass_Implementation);
  EXPECT_EQ(vek::internal::fct_FindMetaObject("RaceComponent"), seen[0]);
  // A lookup by name does not create a description; an unknown name gives null.
  EXPECT_EQ(vek::internal::fct_FindMetaObject("NeverMade"), nullptr);
}

TEST_F(ComponentModel, GuardIsReentrantOnOneThreadAndExclusiveAcrossThreads) {
  std::atomic<int> inside{0};
  std::atomic<int> maxInside{0};
  // Each round counts itself in and out while both guards are held. If the guard let both threads
  // in, one of them could see 2, and the maximum would keep it.
  auto work = [&] {
    for (int i = 0; i < 200; ++i) {
      vek::internal::om_guard outer;
      vek::internal::om_guard inner;  // the same thread takes it again
      const int n = ++inside;
      int m = maxInside.load();
      // A failed exchange reloads m with the current maximum, so the loop ends once n is stored or
      // is no longer larger. With n = 1 and m = 0 it stores 1; later rounds find 1 and skip it.
      while (n > m && !maxInside.compare_exchange_weak(m, n)) {
      }
      --inside;
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(maxInside.load(), 1);
}

TEST_F(ComponentModel, HostClassesAndExtensions) {
  // Found by name from the start, with their bases.
  for (const char* name : {"QOREditorManager", "QOREditorManager2", "QORUserSettingsManager",
                           "QOREditor", "QORIUserSettings", "QORIPrtPropertyEditorFactory"}) {
    EXPECT_NE(vek::internal::fct_FindMetaObject(name), nullptr) << name;
  }
  EXPECT_NE(QOREditorManager2::MetaObject()->IsAKindOf("QOREditorManager"), 0);
  EXPECT_EQ(QORIUserSettings::MetaObject()->GetIdentifier(), IID_QORIUserSettings);
  EXPECT_EQ(QORIPrtPropertyEditorFactory::MetaObject()->GetTypeOfClass(), QORTypeOfClass_Interface);

  // The class name given here becomes the first extended class, at index 0; SetExtensionOf appends
  // the others after it.
  QORMetaClass* ext = vek::internal::fct_RetrieveMetaObject(
      "ExtendsManagers", QORTypeOfClass_CodeExtension, QORBaseUnknown::MetaObject(),
      "QOREditorManager", "Test", 32);
  ext->SetExtensionOf(vek::internal::fct_FindMetaObject("QOREditorManager2"));
  ext->SetExtensionOf(vek::internal::fct_FindMetaObject("QORUserSettingsManager"));
  ext->SetExtensionOf(vek::internal::fct_FindMetaObject("QOREditorManager2"));  // no duplicate
  ext->SetExtensionOf(nullptr);
  // One entry comes from creation and two from the calls above; the repeated class and the null
  // add nothing.
  ASSERT_EQ(ext->GetExtensionCount(), 3);
  EXPECT_STREQ(ext->GetExtension(0)->GetClassName(), "QOREditorManager");
  EXPECT_STREQ(ext->GetExtension(1)->GetClassName(), "QOREditorManager2");
  EXPECT_STREQ(ext->GetExtension(2)->GetClassName(), "QORUserSettingsManager");
}

TEST_F(ComponentModel, TieDescriptionNamesItsInterfaceAndImplementation) {
  QORMetaClass* meta = TestTie<TestComponent>::TieMeta();
  EXPECT_STREQ(meta->GetClassName(), "TIEITestGreeterTestComponent");
  EXPECT_EQ(meta->GetTypeOfClass(), QORTypeOfClass_TIE);
  // A tie's description has the identifier of its interface, not one of its own.
  EXPECT_EQ(meta->GetIdentifier(), ITestGreeter::MetaObject()->GetIdentifier());
  EXPECT_EQ(meta->GetInterfaceMeta(), ITestGreeter::MetaObject());
  EXPECT_EQ(meta->GetImplementationMeta(), TestComponent::MetaObject());
  EXPECT_NE(meta->IsAKindOf("ITestGreeter"), 0);
}

TEST_F(ComponentModel, DictionaryKeepsFirstRegistrationOfAPair) {
  // The suite setup already entered this pair, so the second attempt reports false. A null
  // component is refused the same way.
  EXPECT_FALSE(QORFillDictionary::Register(TestComponent::MetaObject(), ITestGreeter::MetaObject(),
                                           &TestTie<TestComponent>::Create, nullptr, 1));
  EXPECT_FALSE(QORFillDictionary::Register(nullptr, ITestGreeter::MetaObject(),
                                           &TestTie<TestComponent>::Create, nullptr, 1));
  // Counting by component is enough, since TestComponent is registered here for one interface
  // only.
  int pairs = 0;
  for (const auto& e : qorhost::DictionaryEntries()) {
    if (e.component == TestComponent::MetaObject()) ++pairs;
  }
  EXPECT_EQ(pairs, 1);
}

TEST(Strings, ConstructCompareConvert) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The second row guards against comparing only a common prefix, and the last one shows that a
  // null pointer builds a string equal to the empty one.
  const Case cases[] = {{"QORPrtPropertyEditor", "QORPrtPropertyEditor", true},
                        {"QORPrtPropertyEditor", "QORPrtPropertyEditorAdapter", false},
                        {"", "", true},
                        {"", "x", false},
                        {nullptr, "", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(QORString(c.a) == QORString(c.b), c.equal) << c.b;
    EXPECT_EQ(QORUnicodeString(c.a) == QORUnicodeString(c.b), c.equal) << c.b;
  }
  // The literal is split because a hex escape takes every hex digit that follows, so the "c" and
  // "e" would otherwise become part of it.
  const QORUnicodeString u(
      "Pi\xc3\xa8"
      "ce");
  EXPECT_STREQ(static_cast<const char*>(u),
               "Pi\xc3\xa8"
               "ce");
  // The length counts characters, not bytes: the accented letter takes two bytes in UTF-8, so six
  // bytes give 5.
  EXPECT_EQ(u.GetLengthInChar(), 5);
  QORString s("Part");
  QORString copy = s;
  EXPECT_STREQ(static_cast<const char*>(copy), "Part");
}

// The sizes the module's binary contract fixes for classes derived from the
// host's, on 64-bit Linux.
struct EditorLike : QOREditor {
  void* repository;
  void* page;
};
struct FactoryLike : QOREditorFactory {};
struct TieLike : QORIUserSettings {
  QORBaseUnknown* implementation;
  int count;
};
// Two 8-byte pointers bring the size to 48, which leaves 32 for the host's editor base.
QOR_SIZE_GUARD(EditorLike, 48, "an editor with two fields");
QOR_SIZE_GUARD(FactoryLike, 32, "a factory without fields");
// The interface part takes 16 bytes, the pointer 8 and the int 4, and 4 bytes of padding round the
// total up to 32.
QOR_SIZE_GUARD(TieLike, 32, "a tie's two fields follow the interface");

// The initializer of this namespace-scope constant makes the call during program start-up, so no
// test has to do it.
const auto* const kEnvironment = qortest::AddHostEnvironment();

}  // namespace
}  // namespace hosttest
