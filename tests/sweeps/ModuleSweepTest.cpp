// SPDX-License-Identifier: Apache-2.0
// Fault sweeps over the module's objects linked into this program: every
// allocation of BuildEditor (and so of the page's Build), of CreateEditor and
// of the two tie creation functions refused in turn, and a throwing
// constructor at every widget of the page. None may crash, leak or lose a
// stored setting, and each refusal must leave the state the design gives for
// a null allocation.
#include "PrtSettingsCatalogue.h"
#include "QORDlgCheckButton.h"
#include "QOREditorManager2.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORPrtHostConstants.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORPrtPropertyFrame.h"
#include "QORSysSettingRepository.h"
#include "QORUnicodeString.h"
#include "SweepSupport.h"
#include "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory.h"
#include "TIEQORIUserSettingsQORPrtPropertyEditor.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Trace.h"
#include "qortest/StoreEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sweepstest {
namespace {

::testing::Environment* const g_stores = qortest::AddStoreEnvironment("qor-sweep");

constexpr int kStoredValue = 1;

// "ThreadFrame/DisplayThread": a widget's path from the page.
std::string PathOnPage(const qorprt::WidgetRow& row) {
  return row.parent == nullptr ? std::string(row.name) : std::string(row.parent) + "/" + row.name;
}

std::size_t CountDescendants(const QORDialog* widget) {
  std::size_t n = 0;
  for (const QORDialog* child : widget->GetChildren()) n += 1 + CountDescendants(child);
  return n;
}

class ModuleSweep : public ::testing::Test {
 protected:
  // The module's objects are linked in: its registration entries (the
  // dictionary's two pairs) run on request, once.
  static void SetUpTestSuite() { qorhost::RunStaticModules(); }
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }

  static void Clean() {
    qorhost::trace::Stop();
    qorhost::fault::Reset();
    prt_non_manifold_warning = 0;
    // Repositories and the factory the managers' ties share are the host's
    // until it shuts down; giving them back after every run lets the sweep
    // compare the live blocks, and makes the next run open them anew.
    qorhost::Shutdown();
  }

  static QORSysSettingRepository* Part() {
    return QORSysSettingRepository::GetRepository(qorprt::kRepositoryName, 0);
  }

  // Every option stored as on before the page exists, so that a page that
  // wrote anything but what it showed would be caught.
  static void StoreEveryOption() {
    QORSysSettingRepository* part = Part();
    ASSERT_NE(part, nullptr);
    for (const qorprt::OptionEntry& option : qorprt::kOptions) {
      int value = kStoredValue;
      ASSERT_EQ(part->WriteAttr(option.key, &value, 1), QOR_S_OK) << option.key;
    }
    part->Release();
  }

  static void ExpectEveryOptionStillStored() {
    QORSysSettingRepository* part = Part();
    ASSERT_NE(part, nullptr);
    for (const qorprt::OptionEntry& option : qorprt::kOptions) {
      int value = qorprt::kValueNotSet;
      part->ReadAttr(option.key, &value, 1);
      EXPECT_EQ(value, kStoredValue) << option.key;
    }
    part->Release();
  }

  // Each check-button member is the button of its name in the page's tree, or
  // null when that button was never made.
  static void ExpectMembersMatchTree(const QORPrtPropertyFrame& page, int hostConstant) {
    for (const qorprt::OptionEntry& option : qorprt::kOptions) {
      const QORDialog* inTree =
          page.FindDescendant((std::string(option.optionFrame) + "/" + option.checkButton).c_str());
      EXPECT_EQ(static_cast<const QORDialog*>(page.*option.buttonMember), inTree)
          << option.checkButton;
      if (!qorprt::IsPresent(option.option, hostConstant)) {
        EXPECT_EQ(page.*option.buttonMember, nullptr) << option.checkButton;
      }
    }
  }
};

// The page is the first allocation of BuildEditor and every later one is the
// page's Build, so this one sweep refuses each allocation of both. After each
// refusal the editor's page field is the page in the container or null, the
// page's members are its buttons or null, and loading the stored values and
// writing the page back changes no stored setting.
TEST_F(ModuleSweep, BuildEditorAndBuildSurviveEveryRefusedAllocation) {
  for (const int hostConstant : {0, 1}) {
    SCOPED_TRACE("prt_non_manifold_warning " + std::to_string(hostConstant));
    const std::size_t widgets = hostConstant != 0 ? 39 : 33;
    const long complete = SweepAllocations([&](long n) {
      prt_non_manifold_warning = hostConstant;
      StoreEveryOption();
      auto* container = new QOREditorPage(nullptr, QORString("OptionsPage"), qorprt::kFrameStyle);
      auto* editor = new QORPrtPropertyEditor;
      if (container == nullptr || editor == nullptr) {
        ADD_FAILURE() << "no storage outside the sweep";
        return 0L;
      }
      long asked = 0;
      {
        const RefuseAllocation refuse(n);
        editor->BuildEditor(container);
        asked = refuse.Asked();
      }
      QORDialog* inContainer = container->FindDescendant("PartSettingsframe");
      EXPECT_EQ(static_cast<QORDialog*>(editor->GetPage()), inContainer);
      if (n == 1) {
        EXPECT_EQ(editor->GetPage(), nullptr) << "the page's own storage was refused";
      }
      if (QORPrtPropertyFrame* page = editor->GetPage()) {
        ExpectMembersMatchTree(*page, hostConstant);
        if (asked < n) {
          EXPECT_EQ(CountDescendants(page), widgets) << "nothing refused";
        }
      }

      editor->SetUserSettingsValue(nullptr);
      if (QORPrtPropertyFrame* page = editor->GetPage())
        page->OnOptionChanged(nullptr, nullptr, nullptr);
      ExpectEveryOptionStillStored();

      editor->Release();
      container->Release();
      Clean();
      return asked;
    });
    EXPECT_GE(complete, static_cast<long>(widgets) + 1) << "one allocation per widget and the page";
  }
}

// CreateEditor asked for the editor itself and for its QORIUserSettings tie.
// A refused editor gives null with neither a query nor a release; any later
// refusal gives what the editor answers (a tie or the editor, or null when
// the tie's storage was refused) and never strands the editor.
TEST_F(ModuleSweep, CreateEditorSurvivesEveryRefusedAllocation) {
  struct Case {
    const char* name;
    const char* answer;  // what answers to it
  };
  for (const Case& c : {Case{"QORPrtPropertyEditor", "QORPrtPropertyEditor"},
                        Case{"QORIUserSettings", "TIEQORIUserSettingsQORPrtPropertyEditor"}}) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    const long complete = SweepAllocations([&](long n) {
      QORBaseUnknown* factory = QORPrtPropertyEditorFactory::Create();
      if (factory == nullptr) {
        ADD_FAILURE() << "no storage outside the sweep";
        return 0L;
      }
      const QORUnicodeString wanted(name);
      qorhost::trace::StartInMemory();
      QORBaseUnknown* made = nullptr;
      long asked = 0;
      {
        const RefuseAllocation refuse(n);
        made = static_cast<QORPrtPropertyEditorFactory*>(factory)->CreateEditor(wanted);
        asked = refuse.Asked();
      }
      int queries = 0;
      int releases = 0;
      for (const nlohmann::json& entry : qorhost::trace::TakeEntries()) {
        const std::string call = entry.value("call", std::string());
        queries += call == "QORBaseUnknown::QueryInterface" ? 1 : 0;
        releases += call == "QORBaseUnknown::Release" ? 1 : 0;
      }
      qorhost::trace::Stop();

      if (n == 1) {
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(queries, 0) << "the query needs an editor";
        EXPECT_EQ(releases, 0) << "there was no creation reference to give back";
      } else {
        EXPECT_EQ(queries, 1);
        EXPECT_EQ(releases, 1) << "the creation reference goes back exactly once";
      }
      if (made != nullptr) {
        EXPECT_STREQ(made->IsA(), c.answer);
        made->Release();
      }
      factory->Release();
      Clean();
      return asked;
    });
    EXPECT_GE(complete, 1L);
  }
}

using TieCreation = IUnknown* (*)(QORBaseUnknown*, QORBaseUnknown*);

// Refuses each allocation of one tie creation for implementation (made by
// makeImplementation outside the refusal): a null tie leaves the
// implementation's count as it was; a tie that exists works (check).
template <typename Make, typename Check>
long SweepTieCreation(TieCreation create, Make makeImplementation, Check check) {
  return SweepAllocations([&](long n) {
    QORBaseUnknown* implementation = makeImplementation();
    if (implementation == nullptr) {
      ADD_FAILURE() << "no storage outside the sweep";
      return 0L;
    }
    const int count = implementation->GetRefCount();
    IUnknown* tie = nullptr;
    long asked = 0;
    {
      const RefuseAllocation refuse(n);
      tie = create(implementation, nullptr);
      asked = refuse.Asked();
    }
    if (n == 1) {
      EXPECT_EQ(tie, nullptr) << "the tie's own storage was refused";
    }
    if (tie == nullptr) {
      EXPECT_EQ(implementation->GetRefCount(), count) << "a tie that does not exist holds nothing";
    } else {
      check(static_cast<QORBaseUnknown*>(tie), implementation);
      tie->Release();
    }
    implementation->Release();
    qorhost::fault::Reset();
    qorhost::Shutdown();
    return asked;
  });
}

TEST_F(ModuleSweep, EditorTieCreationSurvivesEveryRefusedAllocation) {
  const long complete = SweepTieCreation(
      &CreateTIEQORIUserSettingsQORPrtPropertyEditor,
      [] { return static_cast<QORBaseUnknown*>(new QORPrtPropertyEditor); },
      [](QORBaseUnknown* tie, QORBaseUnknown* editor) {
        auto* settings = static_cast<TIEQORIUserSettingsQORPrtPropertyEditor*>(tie);
        EXPECT_EQ(settings->GetImplementation(), editor);
        EXPECT_EQ(editor->GetRefCount(), 2) << "the tie holds its editor";
      });
  EXPECT_EQ(complete, 1L) << "a tie of the editor is one block";
}

// The factory's tie is made for the factory itself or, as the host does, for
// an editor manager that the factory extends. For a manager the tie support
// also makes the factory the managers' ties share; when that allocation is
// refused, a tie may only exist if it still reaches a factory.
TEST_F(ModuleSweep, FactoryTieCreationSurvivesEveryRefusedAllocation) {
  const auto answersForTheFactory = [](QORBaseUnknown* tie, QORBaseUnknown*) {
    auto* factory = static_cast<QORIPrtPropertyEditorFactory*>(tie);
    EXPECT_TRUE(factory->HandlesEditor(QORUnicodeString("QORPrtPropertyEditor")));
    EXPECT_FALSE(factory->HandlesEditor(QORUnicodeString("QORIUserSettings")));
  };
  {
    SCOPED_TRACE("for a factory");
    const long complete = SweepTieCreation(
        &CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory,
        [] { return QORPrtPropertyEditorFactory::Create(); }, answersForTheFactory);
    EXPECT_EQ(complete, 1L);
  }
  {
    SCOPED_TRACE("for an editor manager");
    const long complete = SweepTieCreation(
        &CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory,
        [] { return static_cast<QORBaseUnknown*>(new QOREditorManager2); }, answersForTheFactory);
    EXPECT_EQ(complete, 2L) << "the tie and the shared factory";
  }
}

// A widget constructor that throws, at each widget of the page and at the
// page itself, reached the way the host builds the page (through the
// editor's tie): the exception comes out of BuildEditor, the widget's
// storage is returned, the widgets made before it stay in the tree, and
// destroying the tree gives back everything.
TEST_F(ModuleSweep, AThrowingWidgetConstructorReachesTheHostAndLosesNothing) {
  std::vector<std::string> names = {"PartSettingsframe"};
  for (const qorprt::WidgetRow& row : qorprt::kWidgetRows) names.emplace_back(row.name);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const long live = qorhost::fault::LiveAllocations();
    prt_non_manifold_warning = 1;
    StoreEveryOption();
    auto* container = new QOREditorPage(nullptr, QORString("OptionsPage"), qorprt::kFrameStyle);
    auto* editor = new QORPrtPropertyEditor;
    ASSERT_NE(container, nullptr);
    ASSERT_NE(editor, nullptr);
    auto* settings = static_cast<QORIUserSettings*>(editor->QueryInterface("QORIUserSettings"));
    ASSERT_NE(settings, nullptr);

    qorhost::fault::ThrowInWidgetConstructor(name);
    EXPECT_THROW(settings->BuildEditor(container), qorhost::fault::InjectedFault);
    qorhost::fault::ThrowInWidgetConstructor("");

    QORPrtPropertyFrame* page = editor->GetPage();
    if (name == "PartSettingsframe") {
      EXPECT_EQ(page, nullptr) << "the page field keeps its earlier value";
      EXPECT_TRUE(container->GetChildren().empty());
    } else {
      ASSERT_NE(page, nullptr);
      const std::size_t row = qorprt::RowOf(name.c_str());
      EXPECT_EQ(page->FindDescendant(PathOnPage(qorprt::kWidgetRows[row]).c_str()), nullptr);
      // The rows before it were all made.
      for (std::size_t i = 0; i < row; ++i) {
        EXPECT_NE(page->FindDescendant(PathOnPage(qorprt::kWidgetRows[i]).c_str()), nullptr)
            << qorprt::kWidgetRows[i].name;
      }
      ExpectMembersMatchTree(*page, 1);
      settings->SetUserSettingsValue(nullptr);
      page->OnOptionChanged(nullptr, nullptr, nullptr);
    }
    ExpectEveryOptionStillStored();

    settings->Release();
    editor->Release();
    container->Release();
    Clean();
    EXPECT_EQ(qorhost::fault::LiveAllocations(), live) << "storage leaked";
  }
}

}  // namespace
}  // namespace sweepstest
