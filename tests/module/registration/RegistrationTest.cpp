// SPDX-License-Identifier: Apache-2.0
// Class descriptions, interface ties and the registration entries of the
// module, on the module's objects linked into this program.
#include "QORBaseUnknown.h"
#include "QOREditorManager.h"
#include "QOREditorManager2.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORListValQORBaseUnknown_var.h"
#include "QORMetaClass.h"
#include "QOROMModule.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtModule.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORSettingRepository.h"
#include "QORUnicodeString.h"
#include "QORUserSettingsManager.h"
#include "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory.h"
#include "TIEQORIUserSettingsQORPrtPropertyEditor.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Trace.h"
#include "qortest/FreshProcess.h"
#include "qortest/StoreEnvironment.h"
#include "qortest/TraceCalls.h"
#include "vek_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using qortest::Call;
using qortest::Count;
using qortest::Names;
using qortest::TakeCalls;

namespace registrationtest {
namespace {

// Compares what descriptions, ties and registration entries return with the calls the trace
// records while they work. Most tests start the trace, act, take the calls, filter them by name
// and compare them in order. Descriptions and the interface dictionary last as long as the
// process, so a body that watches something happen for the first time is a plain function, which
// its TEST_F runs in a fresh process. The remaining tests share one process and must hold
// whichever test ran before them.
const auto* const g_environment = qortest::AddStoreEnvironment("qorprt");

using EditorTie = TIEQORIUserSettingsQORPrtPropertyEditor;
using FactoryTie = TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory;

class Registration : public ::testing::Test {
 protected:
  // GoogleTest runs this even when a failed ASSERT has left the body early, so a running trace or
  // an armed fault does not reach the next test in the same process.
  void TearDown() override {
    qorhost::trace::Stop();
    qorhost::fault::Reset();
  }
};

// Filters for Names. They are partial names: "vek::internal::om_guard" picks up both the
// constructor and the destructor, which lets the tests below see where each hold begins and ends.
const std::vector<std::string> kDescriptionCalls = {
    "vek::internal::om_guard",           "vek::internal::fct_RetrieveMetaObject",
    "vek::internal::Tie_InitMetaObject", "vek::internal::fct_FindMetaObject",
    "QORMetaClass::SetExtensionOf",      "Tie_Construct"};

// --- class descriptions ------------------------------------------------------

TEST_F(Registration, DescriptionsCarryTheirClassesRows) {
  struct Row {
    QORMetaClass* (*get)();
    const char* name;
    ENUMTypeOfClass kind;
    const char* base;
    const char* extended;
    unsigned long long size;
  };
  // "QORNull" is the extended name expected of a class that extends nothing. The sizes are
  // literals, so a change to a size recorded in a description fails here until its row is changed
  // too.
  const Row rows[] = {
      {.get = &qorprt::EditorMetaObject,
       .name = "QORPrtPropertyEditor",
       .kind = QORTypeOfClass_Implementation,
       .base = "QOREditor",
       .extended = "QORNull",
       .size = 48},
      {.get = &qorprt::FactoryMetaObject,
       .name = "QORPrtPropertyEditorFactory",
       .kind = QORTypeOfClass_CodeExtension,
       .base = "QORBaseUnknown",
       .extended = "QOREditorManager",
       .size = 32},
      {.get = &qorprt::PageMetaObject,
       .name = "QORPrtPropertyFrame",
       .kind = QORTypeOfClass_Implementation,
       .base = "QORDlgFrame",
       .extended = "QORNull",
       .size = 120},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QORMetaClass* m = r.get();
    ASSERT_NE(m, nullptr);
    // A second request must give the same pointer. Other checks rely on this, because they compare
    // descriptions by address and not by content.
    EXPECT_EQ(m, r.get());
    EXPECT_STREQ(m->GetClassName(), r.name);
    EXPECT_EQ(m->GetTypeOfClass(), r.kind);
    ASSERT_NE(m->GetBase(), nullptr);
    // The described base is QOREditor for the editor, although QORPrtPropertyEditorAdapter is
    // among its C++ bases, as RecordingEditor's using declarations show. The description chain
    // therefore need not match the C++ one step by step.
    EXPECT_STREQ(m->GetBase()->GetClassName(), r.base);
    // For the factory this gives just the first of its three managers. The complete list has to be
    // read through GetExtension, as is done below.
    EXPECT_STREQ(m->GetExtendedClassName(), r.extended);
    EXPECT_STREQ(m->GetFrameworkName(), "PartDesignUI");
    EXPECT_EQ(m->GetObjectSize(), r.size);
  }

  // The factory extends the three managers, in the order declared.
  QORMetaClass* factory = qorprt::FactoryMetaObject();
  // Comparing whole vectors fixes both the order and the number of managers. The threaded test
  // below depends on the same number, 3.
  std::vector<std::string> extended;
  for (int i = 0; i < factory->GetExtensionCount(); ++i) {
    extended.emplace_back(factory->GetExtension(i)->GetClassName());
  }
  EXPECT_EQ(extended, (std::vector<std::string>{"QOREditorManager", "QOREditorManager2",
                                                "QORUserSettingsManager"}));

  // A tie's description can be reached in two ways, through the module's function and through the
  // tie class's static MetaObject. Both must lead to one object.
  struct TieRow {
    QORMetaClass* (*get)();
    QORMetaClass* (*exported)();
    const char* name;
    const GUID* iid;
    QORMetaClass* interfaceMeta;
    QORMetaClass* implementationMeta;
  };
  const TieRow ties[] = {
      {.get = &qorprt::EditorTieMetaObject,
       .exported = &EditorTie::MetaObject,
       .name = "TIEQORIUserSettingsQORPrtPropertyEditor",
       .iid = &IID_QORIUserSettings,
       .interfaceMeta = QORIUserSettings::MetaObject(),
       .implementationMeta = qorprt::EditorMetaObject()},
      {.get = &qorprt::FactoryTieMetaObject,
       .exported = &FactoryTie::MetaObject,
       .name = "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory",
       .iid = &IID_QORIPrtPropertyEditorFactory,
       .interfaceMeta = QORIPrtPropertyEditorFactory::MetaObject(),
       .implementationMeta = qorprt::FactoryMetaObject()},
  };
  for (const TieRow& t : ties) {
    SCOPED_TRACE(t.name);
    QORMetaClass* m = t.get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, t.exported());
    EXPECT_STREQ(m->GetClassName(), t.name);
    EXPECT_EQ(m->GetTypeOfClass(), QORTypeOfClass_TIE);
    EXPECT_TRUE(m->GetIdentifier() == *t.iid);
    // The tie's description links to the very objects that the interface and the component return,
    // so these are pointer comparisons. A second description with equal contents would fail.
    EXPECT_EQ(m->GetInterfaceMeta(), t.interfaceMeta);
    EXPECT_EQ(m->GetImplementationMeta(), t.implementationMeta);
  }
}

// Races eight threads for the first use of five descriptions, then checks that they all got the
// same pointers and that the trace shows one creation per class.
void ManyThreadsGetOneDescriptionPerClassMadeByOneCall() {
  qorhost::trace::StartInMemory();
  using Getter = QORMetaClass* (*)();
  const std::array<Getter, 5> getters = {&qorprt::EditorTieMetaObject, &qorprt::FactoryMetaObject,
                                         &qorprt::PageMetaObject, &qorprt::EditorMetaObject,
                                         &qorprt::FactoryTieMetaObject};
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes to its own element and no lock is
  // needed.
  std::vector<std::array<QORMetaClass*, 5>> seen(kThreads);
  // Threads count failures here, and the total is checked after the join.
  std::atomic<int> factoryIncomplete{0};
  // Holds the threads back until all eight exist, so that the first requests fall close together.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (std::size_t k = 0; k < getters.size(); ++k) {
        // Each thread starts at a different getter and wraps around: thread 3 visits 3, 4, 0, 1,
        // 2, and thread 5 starts at 0 again. Ties and their components are thus requested first by
        // different threads, which mixes the order in which the guard is taken.
        const std::size_t i = (k + static_cast<std::size_t>(t)) % getters.size();
        seen[static_cast<std::size_t>(t)][i] = getters[i]();
        // Whoever obtains the factory's description sees all its managers.
        if (getters[i] == &qorprt::FactoryMetaObject &&
            seen[static_cast<std::size_t>(t)][i]->GetExtensionCount() != 3) {
          ++factoryIncomplete;
        }
      }
    });
  }
  go.store(true);
  for (std::thread& th : threads) th.join();
  // Thread 0 is the reference. Each comparison covers five pointers at once.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], seen[0]);
  for (QORMetaClass* m : seen[0]) EXPECT_NE(m, nullptr);
  EXPECT_EQ(factoryIncomplete.load(), 0);

  const std::vector<Call> calls = TakeCalls();
  // The final true adds the subject to each name after a colon, so creations can be counted per
  // class.
  const std::vector<std::string> made = Names(
      calls, {"vek::internal::fct_RetrieveMetaObject", "vek::internal::Tie_InitMetaObject"}, true);
  for (const char* name : {"vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditor",
                           "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditorFactory",
                           "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyFrame"}) {
    EXPECT_EQ(std::count(made.begin(), made.end(), name), 1) << name;
  }
  // Forty getter calls, eight threads times five, must lead to one initialisation for each of the
  // two ties.
  EXPECT_EQ(Count(calls, "vek::internal::Tie_InitMetaObject"), 2);
}
// In the shared process an earlier test may already have made the descriptions. The trace would
// then show no creation, and the counts of one would fail.
TEST_F(Registration, ManyThreadsGetOneDescriptionPerClassMadeByOneCall) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&ManyThreadsGetOneDescriptionPerClassMadeByOneCall);
}

// Fixes the exact order of calls when a tie's description is the first thing requested. The guard
// is entered twice before it is left once, because the component's description is made while the
// tie's hold is still open. The guard must therefore allow the same thread to enter again.
void TieDescriptionMakesItsComponentsFirstInsideItsOwnHold() {
  qorhost::trace::StartInMemory();
  qorprt::EditorTieMetaObject();
  qorprt::FactoryTieMetaObject();
  // The trace labels a tie's initialisation with the interface identifier and not with the tie's
  // class name, so the expected text is built from the IID.
  const std::string editorTie =
      "vek::internal::Tie_InitMetaObject:" + qorhost::GuidToString(IID_QORIUserSettings);
  const std::string factoryTie = "vek::internal::Tie_InitMetaObject:" +
                                 qorhost::GuidToString(IID_QORIPrtPropertyEditorFactory);
  // The factory's further managers are attached before the inner hold ends, so no other thread can
  // obtain a factory description with fewer than three. QOREditorManager has no lookup or
  // SetExtensionOf line here; just the two managers after it do.
  const std::vector<std::string> expected = {
      "vek::internal::om_guard::om_guard",
      "vek::internal::om_guard::om_guard",
      "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditor",
      "vek::internal::om_guard::~om_guard",
      editorTie,
      "vek::internal::om_guard::~om_guard",
      "vek::internal::om_guard::om_guard",
      "vek::internal::om_guard::om_guard",
      "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditorFactory",
      "vek::internal::fct_FindMetaObject:QOREditorManager2",
      "QORMetaClass::SetExtensionOf:QOREditorManager2",
      "vek::internal::fct_FindMetaObject:QORUserSettingsManager",
      "QORMetaClass::SetExtensionOf:QORUserSettingsManager",
      "vek::internal::om_guard::~om_guard",
      factoryTie,
      "vek::internal::om_guard::~om_guard",
  };
  // TakeCalls also empties the record, so the check after the repeated requests sees nothing from
  // this first round.
  EXPECT_EQ(Names(TakeCalls(), kDescriptionCalls, true), expected);
  // Once made, a description costs no hold of the guard.
  qorprt::EditorTieMetaObject();
  qorprt::FactoryMetaObject();
  EXPECT_TRUE(Names(TakeCalls(), kDescriptionCalls).empty());
}
TEST_F(Registration, TieDescriptionMakesItsComponentsFirstInsideItsOwnHold) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&TieDescriptionMakesItsComponentsFirstInsideItsOwnHold);
}

// --- ties ----------------------------------------------------------------------

using TieCreate = IUnknown* (*)(QORBaseUnknown*, QORBaseUnknown*);

// Creating a tie obtains the component's description first and the tie's second. The two holds
// follow one another here, unlike the nested ones when the tie's description is requested
// directly. The implementation is a plain QORBaseUnknown, which shows that creation does not ask
// for a real editor.
void TieMadeBeforeRegistrationTakesOneHoldPerDescription() {
  auto* implementation = new QORBaseUnknown;
  // Has a class of its own so that it can be told apart from the implementation in the recorded
  // arguments: args[2] names the one and args[7] the other.
  auto* other = new QOREditorManager;
  qorhost::trace::StartInMemory();
  IUnknown* tie = CreateTIEQORIUserSettingsQORPrtPropertyEditor(implementation, other);
  ASSERT_NE(tie, nullptr);
  const std::vector<Call> calls = TakeCalls();
  const std::vector<std::string> expected = {
      "vek::internal::om_guard::om_guard",
      "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditor",
      "vek::internal::om_guard::~om_guard",
      "vek::internal::om_guard::om_guard",
      "vek::internal::Tie_InitMetaObject:" + qorhost::GuidToString(IID_QORIUserSettings),
      "vek::internal::om_guard::~om_guard",
      "Tie_Construct:TIEQORIUserSettingsQORPrtPropertyEditor",
  };
  EXPECT_EQ(Names(calls, kDescriptionCalls, true), expected);
  // Tie_Construct gets the component's identifier and kind, the slot and
  // the second object as they are.
  const auto construct_it = std::find_if(calls.begin(), calls.end(),
                                         [](const Call& c) { return c.call == "Tie_Construct"; });
  // Must be an ASSERT, because the iterator is dereferenced right after it.
  ASSERT_NE(construct_it, calls.end());
  const Call& construct = *construct_it;
  EXPECT_EQ(construct.args[1], "TIEQORIUserSettingsQORPrtPropertyEditor");
  EXPECT_EQ(construct.args[2], "QORBaseUnknown");
  EXPECT_EQ(construct.args[3], qorhost::GuidToString(qorprt::EditorMetaObject()->GetIdentifier()));
  EXPECT_EQ(construct.args[4], 1);
  EXPECT_EQ(construct.args[5], nullptr);
  EXPECT_EQ(construct.args[7], "QOREditorManager");
  tie->Release();
  other->Release();
  implementation->Release();
}
TEST_F(Registration, TieMadeBeforeRegistrationTakesOneHoldPerDescription) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&TieMadeBeforeRegistrationTakesOneHoldPerDescription);
}

// When the tie's storage cannot be had, creation must return null, keep no reference and leave no
// description behind. The last point means that storage is requested before any description is
// made.
void TieWhoseStorageIsRefusedIsNullAndMakesNoDescription() {
  auto* implementation = new QORBaseUnknown;
  for (TieCreate create : {&CreateTIEQORIUserSettingsQORPrtPropertyEditor,
                           &CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory}) {
    const long live = qorhost::fault::LiveAllocations();
    // Armed again for each creation function, so that the first allocation after this line is the
    // one that fails.
    qorhost::fault::FailNthAllocation(1);
    EXPECT_EQ(create(implementation, nullptr), nullptr);
    EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
  }
  // Still the one reference from new: neither failed creation kept one.
  EXPECT_EQ(implementation->GetRefCount(), 1);
  for (const char* name : {"QORPrtPropertyEditor", "QORPrtPropertyEditorFactory",
                           "TIEQORIUserSettingsQORPrtPropertyEditor",
                           "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory"}) {
    // Looks the class up by name without making it. Calling the getters instead would create the
    // descriptions whose absence is being checked.
    EXPECT_EQ(vek::internal::fct_FindMetaObject(name), nullptr) << name;
  }
  implementation->Release();
}
TEST_F(Registration, TieWhoseStorageIsRefusedIsNullAndMakesNoDescription) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&TieWhoseStorageIsRefusedIsNullAndMakesNoDescription);
}

// Records which of its operations the editor tie reached, and with what.
class RecordingEditor : public QORPrtPropertyEditor {
 public:
  using QORPrtPropertyEditorAdapter::CancelModification;
  using QORPrtPropertyEditorAdapter::CommitModification;
  void BuildEditor(QOREditorPage* page) override { Note("BuildEditor", page); }
  void SetUserSettingsValue(QORSettingRepository* r) override { Note("SetUserSettingsValue", r); }
  void CommitModification(QORSettingRepository* r) override { Note("CommitModification", r); }
  // The list overload notes a different name from the repository overload, so a tie that forwards
  // to the wrong one fails on the name even when the argument is null in both cases.
  void CommitModification(QORListValQORBaseUnknown_var&) override {
    Note("CommitModification(list)", nullptr);
  }
  void CancelModification(QORSettingRepository* r) override { Note("CancelModification", r); }
  void CancelModification(QORListValQORBaseUnknown_var&) override {
    Note("CancelModification(list)", nullptr);
  }
  void CloseWindowFromEditor() override { Note("CloseWindowFromEditor", nullptr); }
  void ResetUserSettingsValue() override { Note("ResetUserSettingsValue", nullptr); }

  std::vector<std::pair<std::string, const void*>> reached;

 private:
  // Keeps the bare address for comparison and takes no reference on the argument.
  void Note(const char* what, const void* argument) { reached.emplace_back(what, argument); }
};

// Calls each operation through the interface pointer and checks that the editor received exactly
// one call, under the right name and with the same pointer.
TEST_F(Registration, EditorTieForwardsEachOperationToTheEditorsOwnOverload) {
  // Set before the editor is constructed. The body does not undo it; that is left to the Reset in
  // TearDown.
  qorhost::fault::SetRepositoryUnavailable(true);
  auto* editor = new RecordingEditor;
  ASSERT_NE(editor, nullptr);
  auto* page = new QOREditorPage(nullptr, "Container", 0x80000);
  auto* repository = new QORSettingRepository;
  // The creation function returns IUnknown, so the pointer goes through QORBaseUnknown to the
  // interface. These casts are not checked at run time and hold because this function makes
  // exactly that tie.
  auto* tie = static_cast<QORIUserSettings*>(
      static_cast<QORBaseUnknown*>(CreateTIEQORIUserSettingsQORPrtPropertyEditor(editor, nullptr)));
  ASSERT_NE(tie, nullptr);
  EXPECT_EQ(static_cast<EditorTie*>(static_cast<QORBaseUnknown*>(tie))->GetImplementation(),
            editor);

  struct Case {
    const char* operation;
    void (*call)(QORIUserSettings*, QOREditorPage*, QORSettingRepository*);
    const void* argument;
  };
  const Case cases[] = {
      {"BuildEditor",
       [](QORIUserSettings* t, QOREditorPage* p, QORSettingRepository*) { t->BuildEditor(p); },
       page},
      {"SetUserSettingsValue",
       [](QORIUserSettings* t, QOREditorPage*, QORSettingRepository* r) {
         t->SetUserSettingsValue(r);
       },
       repository},
      {"CommitModification",
       [](QORIUserSettings* t, QOREditorPage*, QORSettingRepository* r) {
         t->CommitModification(r);
       },
       repository},
      {"CommitModification",
       [](QORIUserSettings* t, QOREditorPage*, QORSettingRepository*) {
         // A null repository must arrive as null at the repository overload. The expected name has
         // no "(list)" suffix, so this row also tells the two overloads apart.
         t->CommitModification(nullptr);
       },
       nullptr},
      {"CancelModification",
       [](QORIUserSettings* t, QOREditorPage*, QORSettingRepository* r) {
         t->CancelModification(r);
       },
       repository},
      {"CloseWindowFromEditor",
       [](QORIUserSettings* t, QOREditorPage*, QORSettingRepository*) {
         t->CloseWindowFromEditor();
       },
       nullptr},
      {"ResetUserSettingsValue",
       [](QORIUserSettings* t, QOREditorPage*, QORSettingRepository*) {
         t->ResetUserSettingsValue();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Emptied before each case, so that a size of one means that this operation alone was reached,
    // once.
    editor->reached.clear();
    c.call(tie, page, repository);
    ASSERT_EQ(editor->reached.size(), 1U);
    EXPECT_EQ(editor->reached[0].first, c.operation);
    EXPECT_EQ(editor->reached[0].second, c.argument);
  }

  // The tie holds a reference on the editor until it is destroyed.
  EXPECT_EQ(editor->GetRefCount(), 2);
  tie->Release();
  EXPECT_EQ(editor->GetRefCount(), 1);
  editor->Release();
  repository->Release();
  page->Release();
}

// Follows one tie's count from 1 to 2 and back, through a query, and down to 0, checking at each
// step which tie support calls were made.
TEST_F(Registration, TieReleaseDestroysOnlyWhenTheCountIsGone) {
  for (TieCreate create : {&CreateTIEQORIUserSettingsQORPrtPropertyEditor,
                           &CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory}) {
    // A factory as the implementation: the factory's tie then needs no shared
    // object, so this test leaves none behind.
    QORBaseUnknown* implementation = QORPrtPropertyEditorFactory::Create();
    ASSERT_NE(implementation, nullptr);
    // Measured with the implementation already made but before the tie exists, so an equal figure
    // after the last Release shows that the tie's storage was returned.
    const long live = qorhost::fault::LiveAllocations();
    auto* tie = static_cast<QORBaseUnknown*>(create(implementation, nullptr));
    ASSERT_NE(tie, nullptr);
    SCOPED_TRACE(tie->IsA());
    EXPECT_EQ(implementation->GetRefCount(), 2);

    // Started after creation, so Tie_Construct does not appear in the lists below.
    qorhost::trace::StartInMemory();
    EXPECT_EQ(tie->AddRef(), 2UL);
    EXPECT_EQ(tie->Release(), 1UL);
    std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(Names(calls, {"Tie_"}), (std::vector<std::string>{"Tie_AddRef", "Tie_Release"}));
    for (const Call& c : calls) {
      if (c.call != "Tie_AddRef") continue;
      EXPECT_EQ(c.args[1], 6) << "the tie's own kind";
      EXPECT_EQ(c.args[2], 1) << "the tie's count at the call";
    }

    // Still intact: it answers for itself through the tie support.
    void* out = nullptr;
    // Asks for the tie's own identifier and must get the same object back with one more reference.
    // The count goes from 1 to 2, which is why the next Release returns 1 and the tie lives on.
    EXPECT_EQ(tie->QueryInterface(tie->GetMetaObject()->GetIdentifier(), &out), 0L);
    EXPECT_EQ(out, static_cast<IUnknown*>(tie));
    EXPECT_EQ(tie->Release(), 1UL);
    calls = TakeCalls();
    EXPECT_EQ(Names(calls, {"Tie_"}),
              (std::vector<std::string>{"Tie_Query", "Tie_AddRef", "Tie_Release"}));
    for (const Call& c : calls) {
      if (c.call == "Tie_Query") {
        EXPECT_EQ(c.args[2], 1) << "the mode";
      }
    }

    EXPECT_EQ(tie->Release(), 0UL);
    calls = TakeCalls();
    // Tie_Destruct appears just in this last step. The earlier releases, which left the count at
    // 1, recorded Tie_Release alone.
    EXPECT_EQ(Names(calls, {"Tie_"}), (std::vector<std::string>{"Tie_Release", "Tie_Destruct"}));
    EXPECT_EQ(implementation->GetRefCount(), 1) << "the tie gave its reference back";
    EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
    qorhost::trace::Stop();
    implementation->Release();
  }
}

// Both ties wrap the same factory, yet each must name its own class and accept its interface's
// name.
TEST_F(Registration, TiesAnswerIdentityFromTheirOwnDescription) {
  QORBaseUnknown* factory = QORPrtPropertyEditorFactory::Create();
  ASSERT_NE(factory, nullptr);
  struct Case {
    TieCreate create;
    QORMetaClass* (*meta)();
    const char* name;
    const char* interfaceName;
  };
  const Case cases[] = {
      {&CreateTIEQORIUserSettingsQORPrtPropertyEditor, &EditorTie::MetaObject,
       "TIEQORIUserSettingsQORPrtPropertyEditor", "QORIUserSettings"},
      {&CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory, &FactoryTie::MetaObject,
       "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory",
       "QORIPrtPropertyEditorFactory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* tie = static_cast<QORBaseUnknown*>(c.create(factory, nullptr));
    ASSERT_NE(tie, nullptr);
    EXPECT_EQ(tie->GetMetaObject(), c.meta());
    EXPECT_STREQ(tie->IsA(), c.name);
    EXPECT_NE(tie->IsAKindOf(c.interfaceName), 0);
    // The implementation really is of this class, so a tie that passed the question on to it would
    // answer yes. Zero shows that the answer comes from the tie's own description.
    EXPECT_EQ(tie->IsAKindOf("QORPrtPropertyEditorFactory"), 0);
    tie->Release();
  }
  factory->Release();
}

// A factory whose answers the test chooses, to see what the tie passes on.
class ScriptedFactory : public QORPrtPropertyEditorFactory {
 public:
  bool HandlesEditor(const QORUnicodeString& name) override {
    // Stored as a std::string copy, so the entry stays valid after the caller's string is gone. It
    // is also recorded before a possible throw.
    names.emplace_back(static_cast<const char*>(name));
    if (fail) Fail();
    return handles;
  }
  QORBaseUnknown* CreateEditor(const QORUnicodeString& name) override {
    names.emplace_back(static_cast<const char*>(name));
    if (fail) Fail();
    return created;
  }

  bool handles = false;
  // Handed out as it is, with no AddRef; the test keeps the reference it got from new.
  QORBaseUnknown* created = nullptr;
  bool fail = false;
  std::vector<std::string> names;
  std::vector<Call> traceAtThrow;

 private:
  [[noreturn]] void Fail() {
    // Takes the record at the moment of the throw and so splits it in two: calls made before the
    // exception end up here, and those made while it unwinds remain for the test to take.
    traceAtThrow = TakeCalls();
    throw std::runtime_error("factory failed");
  }
};

TEST_F(Registration, FactoryTieReturnsExactlyWhatTheFactoryReturned) {
  auto* factory = new ScriptedFactory;
  ASSERT_NE(factory, nullptr);
  auto* tie = static_cast<QORIPrtPropertyEditorFactory*>(static_cast<QORBaseUnknown*>(
      CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory(factory, nullptr)));
  ASSERT_NE(tie, nullptr);
  auto* someObject = new QORBaseUnknown;

  qorhost::trace::StartInMemory();
  // Both answers are tried, since a tie that returned a constant would pass with one of them.
  for (bool handles : {true, false}) {
    factory->handles = handles;
    EXPECT_EQ(tie->HandlesEditor("AnyName"), handles);
  }
  // Null is an ordinary answer here and must come back as null.
  for (QORBaseUnknown* created : {someObject, static_cast<QORBaseUnknown*>(nullptr)}) {
    factory->created = created;
    EXPECT_EQ(tie->CreateEditor("QORPrtPropertyEditor"), created);
  }
  EXPECT_EQ(factory->names, (std::vector<std::string>{"AnyName", "AnyName", "QORPrtPropertyEditor",
                                                      "QORPrtPropertyEditor"}));
  // One stack context per call, given the shared slot (empty: the tie was
  // made for a factory) and the tie's own implementation.
  const std::vector<Call> calls = TakeCalls();
  std::vector<std::string> expected;
  // Four rounds for two HandlesEditor and two CreateEditor calls, each giving construction, Run
  // and destruction without overlap.
  for (int i = 0; i < 4; ++i) {
    expected.insert(expected.end(), {"Tie_StackCtx::Tie_StackCtx", "Tie_StackCtx::Run",
                                     "Tie_StackCtx::~Tie_StackCtx"});
  }
  EXPECT_EQ(Names(calls, {"Tie_StackCtx"}), expected);
  for (const Call& c : calls) {
    if (c.call != "Tie_StackCtx::Run") continue;
    // ScriptedFactory has no description of its own, so the trace shows it under the name of its
    // base class.
    EXPECT_EQ(c.args, nlohmann::json::array({nullptr, "QORPrtPropertyEditorFactory"}));
  }

  // A throwing factory: the context is gone before the exception leaves.
  factory->fail = true;
  EXPECT_THROW(tie->HandlesEditor("AnyName"), std::runtime_error);
  EXPECT_EQ(Names(factory->traceAtThrow, {"Tie_StackCtx"}),
            (std::vector<std::string>{"Tie_StackCtx::Tie_StackCtx", "Tie_StackCtx::Run"}));
  // The first two calls were already taken inside Fail, so the destructor is all that is left. Its
  // presence shows that the stack context was unwound by the exception.
  EXPECT_EQ(Names(TakeCalls(), {"Tie_StackCtx"}),
            (std::vector<std::string>{"Tie_StackCtx::~Tie_StackCtx"}));
  EXPECT_THROW(tie->CreateEditor("QORPrtPropertyEditor"), std::runtime_error);
  EXPECT_EQ(Names(TakeCalls(), {"Tie_StackCtx"}),
            (std::vector<std::string>{"Tie_StackCtx::~Tie_StackCtx"}));

  tie->Release();
  someObject->Release();
  factory->Release();
}

// Runs the registration entries, then asks each of the three manager classes for the factory
// interface by name.
void EveryManagerReachesOneSharedFactoryThroughTheTie() {
  // Must come before the queries: it enters the factory's tie in the dictionary. The result, 2, is
  // the number of entries run.
  EXPECT_EQ(qorhost::RunStaticModules(), 2);
  QORBaseUnknown* managers[] = {new QOREditorManager, new QOREditorManager2,
                                new QORUserSettingsManager};
  for (QORBaseUnknown* manager : managers) {
    SCOPED_TRACE(manager->IsA());
    QORBaseUnknown* answer = manager->QueryInterface("QORIPrtPropertyEditorFactory");
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer->IsA(), "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory");
    auto* tie = static_cast<QORIPrtPropertyEditorFactory*>(answer);
    EXPECT_TRUE(tie->HandlesEditor("QORPrtPropertyEditor"));
    // The name must match in full. This one begins with the accepted name and is still refused.
    EXPECT_FALSE(tie->HandlesEditor("QORPrtPropertyEditorAdapter"));
    // Gives back the reference that the query returned.
    tie->Release();
  }
  QORBaseUnknown* shared = FactoryTie::GetSharedImplementation();
  ASSERT_NE(shared, nullptr);
  EXPECT_STREQ(shared->IsA(), "QORPrtPropertyEditorFactory");
  // Three managers were asked and three ties answered, yet one implementation was made for them.
  EXPECT_EQ(qorhost::SharedImplementationCount(), 1);
  for (QORBaseUnknown* manager : managers) manager->Release();
}
TEST_F(Registration, EveryManagerReachesOneSharedFactoryThroughTheTie) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&EveryManagerReachesOneSharedFactoryThroughTheTie);
}

// --- module declaration and registration entries ------------------------------

void TableHoldsTheTwoEntriesBetweenNullMarkersEditorFirst() {
  const QOROMModule& module = qorprt::ModuleDeclaration();
  const QORRegistrationEntry* first = module.GetFirstMarker();
  const QORRegistrationEntry* last = module.GetLastMarker();
  // The markers are themselves elements of the table: null at index 0, the entries at 1 and 2,
  // null at index 3, hence a distance of 3.
  ASSERT_EQ(last - first, 3);
  EXPECT_EQ(first[0], nullptr);
  EXPECT_NE(first[1], nullptr);
  EXPECT_NE(first[2], nullptr);
  EXPECT_EQ(*last, nullptr);

  qorhost::trace::StartInMemory();
  // The null markers are skipped and not counted, so four elements give a result of 2.
  EXPECT_EQ(qorhost::RunStaticModules(), 2);
  // Each entry obtains the interface's description, then the component's.
  const std::vector<std::string> expected = {
      "QORIUserSettings::MetaObject",
      "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditor",
      "QORFillDictionary::Register:QORPrtPropertyEditor",
      "QORIPrtPropertyEditorFactory::MetaObject",
      "vek::internal::fct_RetrieveMetaObject:QORPrtPropertyEditorFactory",
      "QORFillDictionary::Register:QORPrtPropertyEditorFactory",
  };
  EXPECT_EQ(Names(TakeCalls(),
                  {"QORIUserSettings::MetaObject", "QORIPrtPropertyEditorFactory::MetaObject",
                   "vek::internal::fct_RetrieveMetaObject", "QORFillDictionary::Register"},
                  true),
            expected);
  // Registration makes no tie description.
  EXPECT_EQ(vek::internal::fct_FindMetaObject("TIEQORIUserSettingsQORPrtPropertyEditor"), nullptr);

  const std::vector<qorhost::DictionaryEntry> entries = qorhost::DictionaryEntries();
  ASSERT_EQ(entries.size(), 2U);
  // The dictionary must hold the same description objects that the getters return, in table order,
  // each with the creation function of its own tie.
  EXPECT_EQ(entries[0].component, qorprt::EditorMetaObject());
  EXPECT_EQ(entries[0].interfaceMeta, QORIUserSettings::MetaObject());
  EXPECT_EQ(entries[0].create, &CreateTIEQORIUserSettingsQORPrtPropertyEditor);
  EXPECT_EQ(entries[1].component, qorprt::FactoryMetaObject());
  EXPECT_EQ(entries[1].interfaceMeta, QORIPrtPropertyEditorFactory::MetaObject());
  EXPECT_EQ(entries[1].create, &CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory);
  for (const qorhost::DictionaryEntry& e : entries) {
    EXPECT_EQ(e.condition, nullptr);
    EXPECT_EQ(e.flags, 1);
  }
}
TEST_F(Registration, TableHoldsTheTwoEntriesBetweenNullMarkersEditorFirst) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&TableHoldsTheTwoEntriesBetweenNullMarkersEditorFirst);
}

// Calls each entry twice directly, without RunStaticModules, and compares what the two calls
// passed to Register.
TEST_F(Registration, EntryCalledAgainRegistersAgainAndReturnsTheDeclaration) {
  const QOROMModule& module = qorprt::ModuleDeclaration();
  const QORRegistrationEntry* first = module.GetFirstMarker();
  // Index 0 is the null marker and cannot be called, so the entries start at 1.
  for (int entry : {1, 2}) {
    SCOPED_TRACE(entry);
    qorhost::trace::StartInMemory();
    EXPECT_EQ(first[entry](), &module);
    EXPECT_EQ(first[entry](), &module);
    std::vector<nlohmann::json> registered;
    for (const Call& c : TakeCalls()) {
      if (c.call == "QORFillDictionary::Register") registered.push_back(c.args);
    }
    ASSERT_EQ(registered.size(), 2U);
    // Both calls must pass identical arguments, so repeating an entry cannot change what is
    // registered.
    EXPECT_EQ(registered[0], registered[1]);
    EXPECT_EQ(registered[0][3], nullptr);
    EXPECT_EQ(registered[0][4], 1);
  }
  // The dictionary keeps each pair once.
  EXPECT_EQ(qorhost::DictionaryEntries().size(), 2U);
  // Repeated calls must keep returning 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ORMIK_XUB2_INTERNAL_QORPartDesignSettings(), 1);
}

}  // namespace
}  // namespace registrationtest
