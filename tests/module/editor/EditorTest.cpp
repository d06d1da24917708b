// SPDX-License-Identifier: Apache-2.0
// The Part settings editor and its factory, on the module's objects linked
// into this program, against the host's real repository and dialog toolkit.
#include "QORDlgCheckButton.h"
#include "QOREditor.h"
#include "QOREditorPage.h"
#include "QORMetaClass.h"
#include "QORPrtHostConstants.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORPrtPropertyFrame.h"
#include "QORSettingRepository.h"
#include "QORSysSettingRepository.h"
#include "QORUnicodeString.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "qortest/StoreEnvironment.h"
#include "qortest/TraceCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using qortest::Call;
using qortest::Count;
using qortest::Names;
using qortest::TakeCalls;

namespace editortest {
namespace {

// Set during static initialization, before any test runs. SetUp takes the folder of the test
// stores from it, so the stores' directory must exist by the first SetUp.
const qortest::StoreEnvironment* const g_environment = qortest::AddStoreEnvironment("qorprt");

// The order matters. The reset test takes the first six entries as the exact list, in the exact
// order, that one reset hands to the repository, and treats the last entry as the key a reset
// leaves alone. A new key that resets belongs before the last entry, and the sixes in that test
// change with it.
const std::vector<std::string> kAllKeys = {"PRT_Settings_Thread",
                                           "PRT_Settings_Thread_Standard",
                                           "PRT_Settings_Technological_Result_Parms",
                                           "PRT_Settings_SurfaceBased_Color",
                                           "PRT_Settings_Surface_IWO",
                                           "PRT_Settings_Vid_Panel",
                                           "PRT_Settings_NonManifold_Warning"};

// Each test gets stores of its own and a page container; everything the host
// keeps is dropped afterwards.
class Editor : public ::testing::Test {
 protected:
  // The folder is shared by all tests of the program, so the run number is what separates them:
  // the first test works on user1.sqlite and admin1.sqlite, the second on user2.sqlite and
  // admin2.sqlite. The paths are set before anything opens a repository.
  void SetUp() override {
    static int run = 0;
    ++run;
    const std::string dir = g_environment->Stores().Directory().string();
    qorhost::settings::SetStorePaths({dir + "/user" + std::to_string(run) + ".sqlite",
                                      dir + "/admin" + std::to_string(run) + ".sqlite"});
    // The fixture owns the creation reference and gives it back in TearDown. Pages built by a test
    // hang in this container's tree, so they outlive the editor that built them.
    m_container = new QOREditorPage(nullptr, "OptionsPage", 0x80000);
    ASSERT_NE(m_container, nullptr);
  }
  void TearDown() override {
    qorhost::trace::Stop();
    // A failing ASSERT returns from the test body at once and skips the lines that switch a fault
    // off or end the administrator session. Undoing both here, along with the trace and the
    // module's global flag, keeps one failed test from disturbing the next.
    qorhost::fault::Reset();
    qorhost::SetAdminSession(false);
    prt_non_manifold_warning = 0;
    if (m_container != nullptr) m_container->Release();
    qorhost::settings::DropAllRepositories();
  }

  // The reference is not given back by the callers; DropAllRepositories in TearDown ends it. The
  // call itself shows up in a running trace, so tests use Part, Read and Write before the trace
  // starts or after TakeCalls.
  static QORSysSettingRepository* Part() {
    QORSysSettingRepository* r = QORSysSettingRepository::GetRepository("Part", 0);
    EXPECT_NE(r, nullptr);
    return r;
  }
  static std::optional<int> Read(const char* key) {
    // The start value is one that no test writes, so a ReadAttr that reported success without
    // filling in the value would show up as -7. Any result other than QOR_S_OK gives none, whether
    // the key is missing or the read failed.
    int value = -7;
    if (Part()->ReadAttr(key, &value, 1) != QOR_S_OK) return std::nullopt;
    return value;
  }
  // Changes the open repository only. The value gets into the store file with a later save, which
  // the tests trigger through CommitModification.
  static void Write(const char* key, int value) {
    EXPECT_EQ(Part()->WriteAttr(key, &value, 1), QOR_S_OK) << key;
  }
  static unsigned int StateOf(QORDialog* page, const char* path) {
    // The path names the widgets below the page, separated by slashes. The cast is unchecked, so
    // the last name must be that of a check button. A missing widget fails the test but returns 0,
    // so the remaining checks still run.
    auto* button = static_cast<QORDlgCheckButton*>(page->FindDescendant(path));
    EXPECT_NE(button, nullptr) << path;
    return button != nullptr ? button->GetState() : 0U;
  }
  // The repository operations in the trace, as "operation" or with self.
  static std::vector<std::string> RepositoryCalls(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
      // Searching backwards from position 0 can match only at the start, so this keeps the calls
      // whose name begins with the class.
      if (c.call.rfind("QORSysSettingRepository::", 0) != 0) continue;
      // A SaveRepository call on the repository "Part" becomes "SaveRepository@Part". When self is
      // not a string, the bare operation name is left.
      out.push_back(c.call.substr(std::string("QORSysSettingRepository::").size()) +
                    (c.self.is_string() ? "@" + c.self.get<std::string>() : std::string()));
    }
    return out;
  }

  QOREditorPage* m_container = nullptr;
};

TEST_F(Editor, WithoutRepositoryCommitCancelResetAndDestructionCallNone) {
  // The repository is unavailable only while the constructor runs. The editor is then left without
  // one for good, while the test can still open "Part" itself. The write comes before the trace so
  // that its own repository calls stay out of a list that must be empty.
  qorhost::fault::SetRepositoryUnavailable(true);
  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetHeldRepository(), nullptr);
  qorhost::fault::SetRepositoryUnavailable(false);
  Write("PRT_Settings_Thread", 1);

  qorhost::trace::StartInMemory();
  editor->CommitModification(static_cast<QORSettingRepository*>(nullptr));
  editor->CancelModification(static_cast<QORSettingRepository*>(nullptr));
  editor->ResetUserSettingsValue();
  editor->Release();
  EXPECT_TRUE(RepositoryCalls(TakeCalls()).empty());
  EXPECT_EQ(Read("PRT_Settings_Thread"), 1);

  // The page opens the repository itself, so building and loading still work.
  qorhost::fault::SetRepositoryUnavailable(true);
  editor = new QORPrtPropertyEditor;
  qorhost::fault::SetRepositoryUnavailable(false);
  editor->BuildEditor(m_container);
  editor->SetUserSettingsValue(nullptr);
  ASSERT_NE(editor->GetPage(), nullptr);
  // The repository still holds the 1 written above, and the page reads it although this editor
  // holds no repository.
  EXPECT_EQ(StateOf(editor->GetPage(), "ThreadFrame/DisplayThread"), QORDlgChecked);
  editor->Release();
}

TEST_F(Editor, WithoutContainerOrPageNothingIsBuiltOrLoaded) {
  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  // Tracing starts after the construction because the constructor opens the repository, which
  // would otherwise appear in the list expected to be empty.
  qorhost::trace::StartInMemory();
  editor->BuildEditor(nullptr);
  editor->SetUserSettingsValue(nullptr);
  EXPECT_EQ(editor->GetPage(), nullptr);
  const std::vector<Call> calls = TakeCalls();
  EXPECT_EQ(Names(calls, {"QORDlgFrame::QORDlgFrame"}).size(), 0U);
  EXPECT_TRUE(RepositoryCalls(calls).empty());
  editor->Release();
}

TEST_F(Editor, SecondBuildKeepsTheSecondPageAndLeavesTheFirstInTheTree) {
  Write("PRT_Settings_Thread", 1);
  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  editor->BuildEditor(m_container);
  editor->BuildEditor(m_container);
  const std::vector<QORDialog*> pages = m_container->GetChildren();
  ASSERT_EQ(pages.size(), 2U);
  for (QORDialog* page : pages) EXPECT_STREQ(page->GetName(), "PartSettingsframe");
  EXPECT_EQ(editor->GetPage(), pages[1]);

  // Loading goes to the current page alone. The key is 1, so the second page's button becomes
  // checked, while the first page keeps the unchecked state it was built with.
  editor->SetUserSettingsValue(nullptr);
  EXPECT_EQ(StateOf(pages[0], "ThreadFrame/DisplayThread"), QORDlgUnchecked);
  EXPECT_EQ(StateOf(pages[1], "ThreadFrame/DisplayThread"), QORDlgChecked);

  // Destroying the editor leaves both pages, and their widgets, to the tree.
  qorhost::trace::StartInMemory();
  // Only the difference is compared, because the earlier write and the loaded page may account for
  // references of their own. The single traced Release is the editor giving back the one it held.
  const int references = qorhost::settings::ReferenceCount("Part");
  editor->Release();
  EXPECT_EQ(RepositoryCalls(TakeCalls()), (std::vector<std::string>{"Release@Part"}));
  EXPECT_EQ(qorhost::settings::ReferenceCount("Part"), references - 1);
  ASSERT_EQ(m_container->GetChildren().size(), 2U);
  for (QORDialog* page : pages) {
    EXPECT_NE(page->FindDescendant("SurfaceIWOFrame/DisplaySurfaceIWO"), nullptr);
  }
}

TEST_F(Editor, CommitSavesTheEditorsOwnRepositoryWhateverItIsGiven) {
  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  QORSysSettingRepository* other = QORSysSettingRepository::GetRepository("Other", 0);
  auto* bare = new QORSettingRepository;
  // A null pointer, a different system repository and a plain base-class object: whichever is
  // passed, the one traced operation must be a save of "Part". The trace is restarted in each pass
  // so that every list covers a single commit.
  for (QORSettingRepository* given : {static_cast<QORSettingRepository*>(nullptr),
                                      static_cast<QORSettingRepository*>(other), bare}) {
    qorhost::trace::StartInMemory();
    editor->CommitModification(given);
    const std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(RepositoryCalls(calls), (std::vector<std::string>{"SaveRepository@Part"}));
    for (const Call& c : calls) {
      if (c.call == "QORSysSettingRepository::SaveRepository") {
        // A null file name means the repository's own store; a path would write a copy to that
        // file instead.
        EXPECT_EQ(c.args, nlohmann::json::array({nullptr}));
      }
    }
  }
  bare->Release();

  // What the page wrote reaches the store: a new process state reads it back.
  Write("PRT_Settings_Vid_Panel", 0);
  editor->CommitModification(static_cast<QORSettingRepository*>(nullptr));
  // The editor goes first because its destruction releases the repository it holds, which must
  // still exist then. With every repository dropped and the same paths set again, the 0 read below
  // can come only from the store file.
  editor->Release();
  const qorhost::settings::StorePaths paths = qorhost::settings::CurrentStorePaths();
  qorhost::settings::DropAllRepositories();
  qorhost::settings::SetStorePaths(paths);
  EXPECT_EQ(Read("PRT_Settings_Vid_Panel"), 0);
}

TEST_F(Editor, CancelRollsBackThenCommitsZeroOnTheEditorsRepository) {
  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  Write("PRT_Settings_Thread", 1);
  // The commit makes 1 the saved value, and the 0 written next is an unsaved change. The rollback
  // must discard that 0, so the read at the end gives 1 again.
  editor->CommitModification(static_cast<QORSettingRepository*>(nullptr));
  Write("PRT_Settings_Thread", 0);

  QORSysSettingRepository* other = QORSysSettingRepository::GetRepository("Other", 0);
  qorhost::trace::StartInMemory();
  editor->CancelModification(other);
  const std::vector<Call> calls = TakeCalls();
  EXPECT_EQ(RepositoryCalls(calls), (std::vector<std::string>{"Rollback@Part", "Commit@Part"}));
  for (const Call& c : calls) {
    if (c.call == "QORSysSettingRepository::Commit") {
      EXPECT_EQ(c.args, nlohmann::json::array({0}));
    }
  }
  EXPECT_EQ(Read("PRT_Settings_Thread"), 1);
  editor->Release();
}

TEST_F(Editor, ResetGivesSixKeysBackAndTheButtonsFollowOnlyAtTheNextLoad) {
  prt_non_manifold_warning = 1;
  qorhost::SetAdminSession(true);
  // The administrator's value is 0 and the user's is 1 for every key, so a later read tells where
  // it came from: 1 is the user's own value, 0 means the key fell back to the administrator's. The
  // administrator values need an administrator session, the user values a user session.
  for (const std::string& key : kAllKeys) {
    ASSERT_EQ(qorhost::settings::SetAdminValue(*Part(), key.c_str(), 0), QOR_S_OK) << key;
  }
  qorhost::SetAdminSession(false);
  for (const std::string& key : kAllKeys) Write(key.c_str(), 1);

  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  editor->BuildEditor(m_container);
  editor->SetUserSettingsValue(nullptr);
  QORPrtPropertyFrame* page = editor->GetPage();
  ASSERT_NE(page, nullptr);
  const char* const buttons[] = {"ThreadFrame/DisplayThread",
                                 "ThreadFrameStd/DisplayThreadStd",
                                 "TRFrame/DisplayTR",
                                 "ColorFrame/DisplayColor",
                                 "SurfaceIWOFrame/DisplaySurfaceIWO",
                                 "PanelVidFrame/DisplayVidPanelChkBtn",
                                 "NonManifoldWarningFrame/NonManifoldWarningButton"};
  for (const char* b : buttons) EXPECT_EQ(StateOf(page, b), QORDlgChecked) << b;

  qorhost::trace::StartInMemory();
  editor->ResetUserSettingsValue();
  const std::vector<Call> calls = TakeCalls();
  EXPECT_EQ(RepositoryCalls(calls), (std::vector<std::string>{"ResetToAdminValues@Part"}));
  for (const Call& c : calls) {
    if (c.call != "QORSysSettingRepository::ResetToAdminValues") continue;
    // Leaves out the seventh key. The comparison covers the order of the names as well as the
    // count passed beside them.
    const std::vector<std::string> six(kAllKeys.begin(), kAllKeys.begin() + 6);
    EXPECT_EQ(c.args, nlohmann::json::array({six, 6}));
  }
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(Read(kAllKeys[i].c_str()), 0) << kAllKeys[i];
  EXPECT_EQ(Read("PRT_Settings_NonManifold_Warning"), 1) << "never reset";
  // The reset changes the repository and not the widgets, so all seven buttons still show the old
  // 1. The load that follows brings in the six zeros, and only the button at index 6, whose key
  // kept its 1, stays checked.
  for (const char* b : buttons) EXPECT_EQ(StateOf(page, b), QORDlgChecked) << b;

  editor->SetUserSettingsValue(nullptr);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(StateOf(page, buttons[i]), QORDlgUnchecked);
  EXPECT_EQ(StateOf(page, buttons[6]), QORDlgChecked);
  editor->Release();
}

TEST_F(Editor, RefusedOrThrowingPageLeavesNoStorageBehind) {
  auto* editor = new QORPrtPropertyEditor;
  ASSERT_NE(editor, nullptr);
  editor->BuildEditor(m_container);
  QORPrtPropertyFrame* first = editor->GetPage();
  ASSERT_NE(first, nullptr);

  // A throwing constructor: its storage goes back, the field keeps the page.
  const long live = qorhost::fault::LiveAllocations();
  qorhost::fault::ThrowInWidgetConstructor("PartSettingsframe");
  // When a constructor throws, the language frees the storage of the new-expression and the
  // assignment of its result never happens. That is why GetPage still returns the first page and
  // the container has no second child.
  EXPECT_THROW(editor->BuildEditor(m_container), qorhost::fault::InjectedFault);
  qorhost::fault::ThrowInWidgetConstructor("");
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
  EXPECT_EQ(editor->GetPage(), first);
  EXPECT_EQ(m_container->GetChildren().size(), 1U);

  // Refused storage: no page, so loading does nothing; the first page stays
  // in the tree.
  qorhost::fault::FailAllocationsOfSize(sizeof(QORPrtPropertyFrame));
  editor->BuildEditor(m_container);
  qorhost::fault::FailAllocationsOfSize(0);
  EXPECT_EQ(editor->GetPage(), nullptr);
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
  qorhost::trace::StartInMemory();
  editor->SetUserSettingsValue(nullptr);
  EXPECT_TRUE(RepositoryCalls(TakeCalls()).empty());
  EXPECT_EQ(m_container->GetChildren().size(), 1U);
  editor->Release();
}

TEST_F(Editor, ClassesAnswerFromTheirOwnDescriptions) {
  // The class descriptions need no repository, so both objects are made without one.
  qorhost::fault::SetRepositoryUnavailable(true);
  auto* editor = new QORPrtPropertyEditor;
  auto* adapter = new QORPrtPropertyEditorAdapter;
  qorhost::fault::SetRepositoryUnavailable(false);
  QORBaseUnknown* factory = QORPrtPropertyEditorFactory::Create();
  // Not released at the end of the test: its parent is the container, and it goes with that tree
  // in TearDown.
  auto* page = new QORPrtPropertyFrame(m_container, "Page");
  struct Case {
    const QORBaseUnknown* object;
    const char* isA;
    const char* kindOf;     // answers yes
    const char* notKindOf;  // answers no
  };
  // The adapter's row differs from the others: it has no description of its own and answers as its
  // base class QOREditor, which the pointer comparison after the loop confirms. The factory's row
  // shows that it does not count as a QOREditorFactory.
  const Case cases[] = {
      {.object = editor,
       .isA = "QORPrtPropertyEditor",
       .kindOf = "QOREditor",
       .notKindOf = "QORPrtPropertyEditorAdapter"},
      {.object = adapter,
       .isA = "QOREditor",
       .kindOf = "QOREventSubscriber",
       .notKindOf = "QORPrtPropertyEditor"},
      {.object = factory,
       .isA = "QORPrtPropertyEditorFactory",
       .kindOf = "QORBaseUnknown",
       .notKindOf = "QOREditorFactory"},
      {.object = page,
       .isA = "QORPrtPropertyFrame",
       .kindOf = "QORDlgFrame",
       .notKindOf = "QOREditorPage"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.object, nullptr) << c.isA;
    EXPECT_STREQ(c.object->IsA(), c.isA);
    EXPECT_STREQ(c.object->GetMetaObject()->GetClassName(), c.isA);
    EXPECT_NE(c.object->IsAKindOf(c.isA), 0) << c.isA;
    EXPECT_NE(c.object->IsAKindOf(c.kindOf), 0) << c.isA << " of " << c.kindOf;
    EXPECT_EQ(c.object->IsAKindOf(c.notKindOf), 0) << c.isA << " of " << c.notKindOf;
  }
  EXPECT_EQ(adapter->GetMetaObject(), QOREditor::MetaObject());
  factory->Release();
  adapter->Release();
  editor->Release();
}

// --- the factory ----------------------------------------------------------------

TEST_F(Editor, FactoryHandlesExactlyTheEditorsName) {
  // Any two factories answer alike: they have no state.
  QORBaseUnknown* made[] = {QORPrtPropertyEditorFactory::Create(),
                            QORPrtPropertyEditorFactory::Create()};
  ASSERT_NE(made[0], nullptr);
  ASSERT_NE(made[1], nullptr);
  // The match is exact. The refused names include one in lower case, one with a trailing blank and
  // two that merely begin with the editor's name, so ignoring case, trimming or comparing prefixes
  // would each fail a row.
  const struct {
    const char* name;
    bool handled;
  } cases[] = {
      {"QORPrtPropertyEditor", true},
      {"QORPrtPropertyEditorAdapter", false},
      {"", false},
      {"qorprtpropertyeditor", false},
      {"QORPrtPropertyEditor ", false},
      {"QORPrtPropertyEditorFactory", false},
      {"QORIUserSettings", false},
  };
  for (const auto& c : cases) {
    for (QORBaseUnknown* factory : made) {
      EXPECT_EQ(static_cast<QORPrtPropertyEditorFactory*>(factory)->HandlesEditor(c.name),
                c.handled)
          << '"' << c.name << '"';
    }
  }
  for (QORBaseUnknown* factory : made) factory->Release();
}

TEST_F(Editor, CreateEditorMakesANewEditorPerCallAndHandsOverTheOnlyReference) {
  ASSERT_EQ(qorhost::RunStaticModules(), 2);  // the dictionary knows the editor's tie
  QORBaseUnknown* made = QORPrtPropertyEditorFactory::Create();
  ASSERT_NE(made, nullptr);
  auto* factory = static_cast<QORPrtPropertyEditorFactory*>(made);
  struct Case {
    const char* name;
    const char* answerIsA;  // null: no answer
  };
  // The editor's own name and its base class give the editor itself, and the interface name gives
  // a tie object that stands in front of it. A name the query does not know gives null, although
  // an editor was made for the asking.
  const Case cases[] = {
      {"QORPrtPropertyEditor", "QORPrtPropertyEditor"},
      {"QOREditor", "QORPrtPropertyEditor"},
      {"QORIUserSettings", "TIEQORIUserSettingsQORPrtPropertyEditor"},
      {"NoSuchInterface", nullptr},
      {"QORPrtPropertyEditorAdapter", nullptr},
  };
  Part();  // the host keeps the repository: open it before counting
  const long liveBefore = qorhost::fault::LiveAllocations();
  std::vector<QORBaseUnknown*> answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew in each pass, because the answers of earlier passes are still held and keep their
    // editors alive.
    const long live = qorhost::fault::LiveAllocations();
    qorhost::trace::StartInMemory();
    QORBaseUnknown* answer = factory->CreateEditor(c.name);
    const std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(Count(calls, "QORSysSettingRepository::GetRepository"), 1) << "a new editor";
    // The query, with the name, comes before the one release of the
    // creation reference.
    std::vector<std::string> editorCalls;
    for (const Call& call : calls) {
      if (call.self != "QORPrtPropertyEditor") continue;
      if (call.call == "QORBaseUnknown::QueryInterface") {
        EXPECT_EQ(call.args, nlohmann::json::array({c.name}));
        editorCalls.push_back("query");
      } else if (call.call == "QORBaseUnknown::Release") {
        editorCalls.push_back("release");
      }
    }
    // Guards front and back below. The query may be traced more than once, but the release must
    // come last and only once: released before the query, the editor would be destroyed while
    // still needed.
    ASSERT_GE(editorCalls.size(), 2U);
    EXPECT_EQ(editorCalls.front(), "query");
    EXPECT_EQ(editorCalls.back(), "release");
    EXPECT_EQ(std::count(editorCalls.begin(), editorCalls.end(), "release"), 1);
    if (c.answerIsA == nullptr) {
      EXPECT_EQ(answer, nullptr);
      // With no answer taken, the creation reference was the only one, so its release destroys the
      // editor and the count returns to where this pass began.
      EXPECT_EQ(qorhost::fault::LiveAllocations(), live) << "the editor is gone";
      continue;
    }
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer->IsA(), c.answerIsA);
    // For an answer that is the editor itself, the count goes from 1 at creation to 2 after the
    // query and back to 1 after the release.
    EXPECT_EQ(answer->GetRefCount(), 1) << "the caller's only reference";
    answers.push_back(answer);
  }
  // The answers are all still held here, so no address can have been reused and different pointers
  // do mean different objects.
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_NE(answers[i], answers[0]);
  // Giving back the answers destroys the editors behind them.
  for (QORBaseUnknown* answer : answers) answer->Release();
  EXPECT_EQ(qorhost::fault::LiveAllocations(), liveBefore);
  factory->Release();
}

TEST_F(Editor, CreateWithoutStorageIsNullAndCallsNothingElse) {
  QORBaseUnknown* made = QORPrtPropertyEditorFactory::Create();
  ASSERT_NE(made, nullptr);
  auto* factory = static_cast<QORPrtPropertyEditorFactory*>(made);
  const long live = qorhost::fault::LiveAllocations();
  // With the editor's storage refused, CreateEditor has to return before the query and the
  // release, both of which would need an object. No GetRepository call in the trace shows that the
  // constructor did not run either.
  qorhost::fault::FailAllocationsOfSize(sizeof(QORPrtPropertyEditor));
  qorhost::trace::StartInMemory();
  EXPECT_EQ(factory->CreateEditor("QORPrtPropertyEditor"), nullptr);
  const std::vector<Call> calls = TakeCalls();
  EXPECT_EQ(Count(calls, "QORBaseUnknown::QueryInterface"), 0);
  EXPECT_EQ(Count(calls, "QORBaseUnknown::Release"), 0);
  EXPECT_EQ(Count(calls, "QORSysSettingRepository::GetRepository"), 0);
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);

  qorhost::fault::FailAllocationsOfSize(sizeof(QORPrtPropertyEditorFactory));
  EXPECT_EQ(QORPrtPropertyEditorFactory::Create(), nullptr);
  // The refusal concerns new allocations only, so the factory made at the start remains usable and
  // is released normally.
  qorhost::fault::FailAllocationsOfSize(0);
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
  factory->Release();
}

}  // namespace
}  // namespace editortest
