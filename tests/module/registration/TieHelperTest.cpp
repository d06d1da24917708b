// SPDX-License-Identifier: Apache-2.0
// The SDK's tie template against the module's hand-made ties: a tie that
// QORTie makes for the Part editor and factory has the hand-made tie's
// layout, and every call on it reaches the tie support, the component and
// the host in the same order with the same arguments.
#include "QORBaseUnknown.h"
#include "QOREditorManager2.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORTie.h"
#include "QORTieSupport.h"
#include "QORUnicodeString.h"
#include "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory.h"
#include "TIEQORIUserSettingsQORPrtPropertyEditor.h"
#include "qorhost/Host.h"
#include "qorhost/Trace.h"
#include "qortest/FreshProcess.h"
#include "qortest/StoreEnvironment.h"
#include "qortest/TraceCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tiehelpertest {
namespace {

const auto* const g_environment = qortest::AddStoreEnvironment("qortie");

// The Part classes as the template wants them: their own description as a
// static MetaObject (the module's classes answer it from free functions).
class DescribedEditor : public QORPrtPropertyEditor {
 public:
  static QORMetaClass* MetaObject() { return qorprt::EditorMetaObject(); }
};
class DescribedFactory : public QORPrtPropertyEditorFactory {
 public:
  static QORMetaClass* MetaObject() { return qorprt::FactoryMetaObject(); }
  static QORBaseUnknown* Create() { return new DescribedFactory; }
};

using HelperEditorTie = QORTie<QORIUserSettings, DescribedEditor>;
using HelperFactoryTie = QORTie<QORIPrtPropertyEditorFactory, DescribedFactory>;

static_assert(sizeof(HelperEditorTie) == sizeof(TIEQORIUserSettingsQORPrtPropertyEditor));
static_assert(sizeof(HelperFactoryTie) ==
              sizeof(TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory));

using TieCreate = IUnknown* (*)(QORBaseUnknown*, QORBaseUnknown*);

// Each call of a traced run, whole, for comparing two runs.
std::vector<std::string> Dump(const std::vector<qortest::Call>& calls) {
  std::vector<std::string> out;
  out.reserve(calls.size());
  for (const qortest::Call& c : calls) {
    out.push_back(c.call + " " + c.self.dump() + " " + c.args.dump());
  }
  return out;
}

QORBaseUnknown* FieldAt(IUnknown* tie, std::size_t offset) {
  QORBaseUnknown* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const char*>(tie) + offset, sizeof value);
  return value;
}
int CountOf(IUnknown* tie) {
  int value = 0;
  std::memcpy(&value, reinterpret_cast<const char*>(tie) + QORTieCountOffset, sizeof value);
  return value;
}

// One tie's life, on a component made for it: creation, identity,
// counting, each operation of the interface, destruction. Returns the
// trace of it. A tie made for a manager (forManager) calls the factory the
// tie support shares.
struct Run {
  TieCreate create;
  QORBaseUnknown* (*component)();
  void (*operate)(QORBaseUnknown* tie);
  const GUID* iid;
};

std::vector<std::string> Traced(const Run& run) {
  QORBaseUnknown* component = run.component();
  qorhost::trace::StartInMemory();
  IUnknown* made = run.create(component, nullptr);
  EXPECT_NE(made, nullptr);
  if (made == nullptr) return {};
  auto* tie = static_cast<QORBaseUnknown*>(made);
  // The tie support's fields where it keeps them.
  EXPECT_EQ(FieldAt(made, QORTieImplementationOffset), component);
  EXPECT_EQ(CountOf(made), 1);
  void* same = nullptr;
  EXPECT_EQ(tie->QueryInterface(*run.iid, &same), 0);
  EXPECT_EQ(same, static_cast<void*>(tie));
  EXPECT_EQ(CountOf(made), 2);
  EXPECT_EQ(tie->Release(), 1U);
  EXPECT_EQ(tie->AddRef(), 2U);
  EXPECT_EQ(tie->Release(), 1U);
  EXPECT_STREQ(tie->GetMetaObject()->GetClassName(), tie->IsA());
  run.operate(tie);
  EXPECT_EQ(tie->Release(), 0U);
  std::vector<std::string> calls = Dump(qortest::TakeCalls());
  qorhost::trace::Stop();
  component->Release();
  return calls;
}

void OperateEditor(QORBaseUnknown* tie) {
  auto* settings = static_cast<QORIUserSettings*>(tie);
  settings->SetUserSettingsValue(nullptr);
  settings->ResetUserSettingsValue();
  settings->CommitModification(nullptr);
  settings->CancelModification(nullptr);
  settings->CloseWindowFromEditor();
}

void OperateFactory(QORBaseUnknown* tie) {
  auto* factory = static_cast<QORIPrtPropertyEditorFactory*>(tie);
  for (const char* name : {"QORPrtPropertyEditor", "QORSomeOtherEditor"}) {
    const QORUnicodeString editorName(name);
    const bool handles = factory->HandlesEditor(editorName);
    EXPECT_EQ(handles, std::strcmp(name, "QORPrtPropertyEditor") == 0) << name;
    QORBaseUnknown* editor = factory->CreateEditor(editorName);
    EXPECT_EQ(editor != nullptr, handles) << name;
    if (editor != nullptr) editor->Release();
  }
}

QORBaseUnknown* NewEditor() { return new DescribedEditor; }
QORBaseUnknown* NewFactory() { return new DescribedFactory; }
QORBaseUnknown* NewManager() { return new QOREditorManager2; }

void HelperTiesCallAsTheHandMadeOnesDo() {
  // The descriptions first, so that both runs find them made.
  ASSERT_NE(HelperEditorTie::MetaObject(), nullptr);
  ASSERT_NE(HelperFactoryTie::MetaObject(), nullptr);
  // The template names its tie as the host names every tie: the same
  // description as the hand-made tie's.
  EXPECT_EQ(HelperEditorTie::MetaObject(), TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject());
  EXPECT_EQ(HelperFactoryTie::MetaObject(),
            TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory::MetaObject());

  struct Case {
    const char* what;
    Run handMade;
    Run helper;
  };
  const Case cases[] = {
      {"editor tie on an editor",
       {&CreateTIEQORIUserSettingsQORPrtPropertyEditor, &NewEditor, &OperateEditor,
        &IID_QORIUserSettings},
       {&HelperEditorTie::Create, &NewEditor, &OperateEditor, &IID_QORIUserSettings}},
      {"factory tie on a factory",
       {&CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory, &NewFactory,
        &OperateFactory, &IID_QORIPrtPropertyEditorFactory},
       {&HelperFactoryTie::Create, &NewFactory, &OperateFactory,
        &IID_QORIPrtPropertyEditorFactory}},
      // Made for a manager: the first such tie has the tie support make the
      // shared factory, and every call goes to it.
      {"factory tie on a manager",
       {&CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory, &NewManager,
        &OperateFactory, &IID_QORIPrtPropertyEditorFactory},
       {&HelperFactoryTie::Create, &NewManager, &OperateFactory,
        &IID_QORIPrtPropertyEditorFactory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> handMade = Traced(c.handMade);
    const std::vector<std::string> helper = Traced(c.helper);
    ASSERT_FALSE(handMade.empty());
    EXPECT_EQ(helper, handMade);
  }
  EXPECT_NE(HelperFactoryTie::GetSharedImplementation(), nullptr);
  qorhost::Shutdown();
}

TEST(TieHelper, HelperTiesCallAsTheHandMadeOnesDo) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&HelperTiesCallAsTheHandMadeOnesDo);
}

// A tie made for a component the class extends, when the shared object
// could not be made, would call that component as if it were the class:
// there is no tie then.
void NoTieWithoutTheSharedObject() {
  class Unmade : public QORPrtPropertyEditorFactory {
   public:
    static QORMetaClass* MetaObject() { return qorprt::FactoryMetaObject(); }
    static QORBaseUnknown* Create() { return nullptr; }
  };
  QORBaseUnknown* manager = new QOREditorManager2;
  EXPECT_EQ((QORTie<QORIPrtPropertyEditorFactory, Unmade>::Create(manager, nullptr)), nullptr);
  manager->Release();
  qorhost::Shutdown();
}

TEST(TieHelper, NoTieWithoutTheSharedObject) {
  QORTEST_EXPECT_IN_FRESH_PROCESS(&NoTieWithoutTheSharedObject);
}

}  // namespace
}  // namespace tiehelpertest
