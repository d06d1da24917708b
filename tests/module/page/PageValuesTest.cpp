// SPDX-License-Identifier: Apache-2.0
// Showing stored values and writing changes: the load rules, the orders of
// reads and writes, the technological-result warning, and the paths without
// a repository or without the technological-result button.
#include "PageTestSupport.h"
#include "QORDlgFrame.h"
#include "QORDlgLock.h"
#include "qorhost/HostSide_p.h"

#include <array>

namespace pagetest {
namespace {

// These are the state words that GetState and SetState carry for a button. kNeither equals neither
// of the other two, so a button holding it counts as neither on nor off, and the change handler
// then writes -2 for its option.
constexpr unsigned int kChecked = 0x40000;
constexpr unsigned int kUnchecked = 0x80000;
constexpr unsigned int kNeither = 0x12345;

// Each option's key and check button in the order the load and the change
// handler visit them, with its load rule (true: a stored 1 alone shows
// checked; false: everything but a stored 0 shows checked).
struct VisitedOption {
  const char* key;
  const char* button;
  bool equalsOne;
  // Marks the option that a page built with host constant 0 leaves out. With 0 its read, shown
  // state and write drop out of the expected calls, and its key must stay absent from the store.
  bool nm = false;
};
// The expected call lists are made by walking this table, so the order of the rows is itself under
// test. The two rules part on values other than 0 and 1: a stored 5 leaves DisplayThread unchecked
// but shows DisplayThreadStd checked.
const std::vector<VisitedOption> kVisitOrder = {
    {.key = "PRT_Settings_Thread", .button = "DisplayThread", .equalsOne = true},
    {.key = "PRT_Settings_Thread_Standard", .button = "DisplayThreadStd", .equalsOne = false},
    {.key = kTRKey, .button = "DisplayTR", .equalsOne = true},
    {.key = kNonManifoldKey, .button = "NonManifoldWarningButton", .equalsOne = true, .nm = true},
    {.key = "PRT_Settings_SurfaceBased_Color", .button = "DisplayColor", .equalsOne = false},
    {.key = "PRT_Settings_Vid_Panel", .button = "DisplayVidPanelChkBtn", .equalsOne = false},
    {.key = "PRT_Settings_Surface_IWO", .button = "DisplaySurfaceIWO", .equalsOne = true},
};

// Opens, reads, writes, shown states and the warning go through one filter, so the order checks
// compare how they interleave and not just the order within one kind of call.
const std::set<std::string> kValueCalls = {
    "QORSysSettingRepository::GetRepository", "QORSysSettingRepository::ReadAttr",
    "QORSysSettingRepository::WriteAttr", "QORDlgCheckButton::SetState", "ThrowWarningPanel"};

// The null second argument stands where other expected calls give the repository or button name,
// as it does for GetRepository.
json Warning() {
  return ExpectedCall("ThrowWarningPanel", nullptr, {"QORPrtPropertyFrame", "DisplayTRParms"});
}

// Counts the panel calls that equal Warning() in full; a panel call with other arguments adds
// nothing to the count.
int WarningsIn(const std::vector<json>& trace) {
  int n = 0;
  for (const json& call : Calls(trace, {"ThrowWarningPanel"})) n += call == Warning() ? 1 : 0;
  return n;
}

// The application frame as a test wants it.
enum class Frame { None, WithoutWindow, WithWindow };
// The old frame goes first, so the result depends on the argument alone and not on what an earlier
// step left behind. Frame::None stops after that.
void MakeFrame(Frame frame) {
  qorhost::HostSide::DestroyFrame();
  if (frame == Frame::WithoutWindow) qorhost::HostSide::CreateFrame(nullptr);
  if (frame == Frame::WithWindow) qorhost::HostSide::CreateFrame("MainWindow");
}

TEST_F(PageTest, LoadShowsEveryStoredValueByItsOptionsRuleAndWritesNothing) {
  // An empty entry leaves the store without any value. The entries -1, 2 and 5 are neither 0 nor
  // 1, which is where the two load rules give different answers.
  const std::array<std::optional<int>, 6> stored = {std::nullopt, 0, 1, 2, -1, 5};
  // One page serves all six rounds, so each load has to overwrite the states the round before it
  // left. Host constant 1 is used so that the non-manifold option is there to be checked too.
  QORPrtPropertyFrame* page = BuiltPage(1);
  for (const std::optional<int>& value : stored) {
    SCOPED_TRACE(value ? "stored " + std::to_string(*value) : "nothing stored");
    // The page opens the repository by name on every run, so a fresh one is
    // simply the next it finds.
    qorhost::settings::DropAllRepositories();
    if (value) {
      for (const std::string& key : kAllKeys) Store(key, *value);
    }
    // The snapshot is compared again after the load. A load that filled in missing keys, or turned
    // a 5 into a 1, would show up as a difference.
    const std::vector<std::optional<int>> before = StoredAll();
    // 99 is none of the stored values, so the later comparison can hold only if the load really
    // set the member.
    page->_technologicalResultValue = 99;

    qorhost::trace::StartInMemory();
    page->LoadSettingValues();
    const std::vector<json> trace = qorhost::trace::TakeEntries();
    qorhost::trace::Stop();

    for (const VisitedOption& option : kVisitOrder) {
      // An empty optional is not equal to 1 and also differs from 0. Nothing stored therefore
      // comes out unchecked under the first rule and checked under the second, without a case of
      // its own.
      const bool checked = option.equalsOne ? value == 1 : value != 0;
      EXPECT_EQ(Button(option.button)->GetState(), checked ? kChecked : kUnchecked)
          << option.button;
    }
    // The raw value is remembered, not the shown state: a stored 5 is kept as 5 though the button
    // shows unchecked. With nothing stored the -2 that the read starts from remains.
    EXPECT_EQ(page->_technologicalResultValue, value.value_or(-2));
    // Showing a state sends no notification, so the handler never ran.
    EXPECT_TRUE(Calls(trace, {"QORSysSettingRepository::WriteAttr"}).empty());
    EXPECT_EQ(StoredAll(), before);
  }
}

TEST_F(PageTest, LoadAndChangeVisitTheOptionsInTheirOrder) {
  for (int hostConstant : {0, 1}) {
    SCOPED_TRACE("host constant " + std::to_string(hostConstant));
    qorhost::settings::DropAllRepositories();
    QORPrtPropertyFrame* page = BuiltPage(hostConstant);
    // This is the one key given a value; the others stay absent and read as -2. Starting from 0
    // also means that turning the option on later is a real change, which the warning depends on.
    Store(kTRKey, 0);
    MakeFrame(Frame::WithWindow);

    // The load: each present key read from -2, its state shown right after.
    qorhost::trace::StartInMemory();
    page->LoadSettingValues();
    std::vector<json> trace = qorhost::trace::TakeEntries();
    // The repository is opened once for the whole load, ahead of the first read.
    std::vector<json> expected = {
        ExpectedCall("QORSysSettingRepository::GetRepository", nullptr, {"Part", 0})};
    for (const VisitedOption& option : kVisitOrder) {
      if (option.nm && hostConstant == 0) continue;
      expected.push_back(
          ExpectedCall("QORSysSettingRepository::ReadAttr", "Part", {option.key, -2, 1}));
      // The rule alone settles the state here. Both 0 and -2 fail the equal-to-one rule, so
      // DisplayTR shows unchecked, while -2 passes the not-zero rule, so DisplayColor shows
      // checked.
      const unsigned int state = option.equalsOne ? kUnchecked : kChecked;  // nothing or 0 stored
      expected.push_back(ExpectedCall("QORDlgCheckButton::SetState", option.button, {state, 1}));
    }
    ExpectSameCalls(Calls(trace, kValueCalls), expected);

    // One user change writes every present option, the warning coming
    // between the thread standard write and the technological-result write.
    // The program's states do not notify; the click on DisplayColor does.
    Button("DisplayTR")->SetState(kChecked, 1);
    // A state that is neither on nor off is put on the last option in the order, to show that the
    // handler writes -2 for it instead of picking 0 or 1.
    Button("DisplaySurfaceIWO")->SetState(kNeither, 1);
    // Throws away the calls of the load and of the two program changes, so that what is taken next
    // belongs to the click alone. Recording goes on.
    qorhost::trace::TakeEntries();
    ASSERT_EQ(qorhost::HostSide::UserSetState(*Button("DisplayColor"), kUnchecked), QOR_S_OK);
    trace = qorhost::trace::TakeEntries();
    qorhost::trace::Stop();
    // Checked is written as 1, unchecked as 0 and neither as -2. The thread standard and vid panel
    // buttons still hold the checked state from the load, DisplayTR and DisplaySurfaceIWO hold
    // what the program set, and DisplayColor holds what the click gave it.
    const std::map<std::string, int> written = {
        {"PRT_Settings_Thread", 0},
        {"PRT_Settings_Thread_Standard", 1},
        {kTRKey, 1},
        {kNonManifoldKey, 0},
        {"PRT_Settings_SurfaceBased_Color", 0},
        {"PRT_Settings_Vid_Panel", 1},
        {"PRT_Settings_Surface_IWO", -2},
    };
    expected = {ExpectedCall("QORSysSettingRepository::GetRepository", nullptr, {"Part", 0})};
    for (const VisitedOption& option : kVisitOrder) {
      if (option.nm && hostConstant == 0) continue;
      // Building a std::string makes this a comparison of text and not of pointers. The key is the
      // third row, so the warning lands after the second write and before its own.
      if (option.key == std::string(kTRKey)) expected.push_back(Warning());
      expected.push_back(ExpectedCall("QORSysSettingRepository::WriteAttr", "Part",
                                      {option.key, written.at(option.key), 1}));
    }
    ExpectSameCalls(Calls(trace, kValueCalls), expected);

    for (const VisitedOption& option : kVisitOrder) {
      // With host constant 0 the handler must not create the non-manifold key, so nothing at all
      // is expected there.
      const std::optional<int> want = option.nm && hostConstant == 0
                                          ? std::nullopt
                                          : std::optional<int>(written.at(option.key));
      EXPECT_EQ(Stored(option.key), want) << option.key;
    }
    EXPECT_EQ(page->_technologicalResultValue, 1);
    DestroyWindow();
  }
}

// A warning needs three things at once: a remembered value other than 1, a new state that is on,
// and a frame with a main window. The remembered value follows the button even when the warning
// cannot show, so a missed warning is not made up for later.
TEST_F(PageTest, TheWarningShowsOnlyWhenTheOptionTurnsOn) {
  // One action: the frame as it is before the action, then a button given a
  // state by the user (notifying) or by the program (silent); then how many
  // warnings that showed and the remembered value after it.
  struct Step {
    Frame frame = Frame::WithWindow;
    const char* button;
    unsigned int state;
    // Only a user's change notifies and so runs the change handler. A program's change moves the
    // button and leaves the remembered value and the store as they were until the next
    // notification.
    bool byUser = true;
    int warnings;
    // After a step by the user this is also the value expected in the store.
    int remembered;
  };
  struct Case {
    const char* name;
    std::optional<int> stored = std::nullopt;  // technological-result value
    // Without a load the page keeps the 0 it was built with, whatever the store holds. That is why
    // the case with a stored 1 and no load still warns.
    bool load = true;
    std::vector<Step> steps;
  };
  // In the last case the load remembers 1 and the silent change leaves that alone. The click on
  // DisplayColor then runs the handler, which takes DisplayTR as -2 without a warning, and turning
  // it on goes from -2 to 1 and warns. In the case without a frame, the first step goes from 0 to
  // 1 unseen, the second sees 1 stay 1, and a warning comes only after the option has been off.
  const std::vector<Case> cases = {
      {.name = "off, on once, others, off and on again",
       .stored = 0,
       .steps = {{.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1},
                 {.button = "DisplayColor", .state = kUnchecked, .warnings = 0, .remembered = 1},
                 {.button = "DisplayThread", .state = kChecked, .warnings = 0, .remembered = 1},
                 {.button = "DisplayTR", .state = kUnchecked, .warnings = 0, .remembered = 0},
                 {.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1}}},
      {.name = "nothing stored",
       .steps = {{.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1}}},
      {.name = "a stored 5",
       .stored = 5,
       .steps = {{.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1}}},
      {.name = "a stored 1 stays on",
       .stored = 1,
       .steps = {{.button = "DisplayColor", .state = kUnchecked, .warnings = 0, .remembered = 1},
                 {.button = "DisplayTR", .state = kChecked, .warnings = 0, .remembered = 1}}},
      {.name = "no frame: remembered, warns after off",
       .stored = 0,
       .steps = {{.frame = Frame::None,
                  .button = "DisplayTR",
                  .state = kChecked,
                  .warnings = 0,
                  .remembered = 1},
                 {.button = "DisplayColor", .state = kUnchecked, .warnings = 0, .remembered = 1},
                 {.button = "DisplayTR", .state = kUnchecked, .warnings = 0, .remembered = 0},
                 {.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1}}},
      {.name = "frame without main window",
       .stored = 0,
       .steps = {{.frame = Frame::WithoutWindow,
                  .button = "DisplayTR",
                  .state = kChecked,
                  .warnings = 0,
                  .remembered = 1}}},
      {.name = "before any load",
       .stored = 1,
       .load = false,
       .steps = {{.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1}}},
      {.name = "neither state remembered as not set",
       .stored = 1,
       .steps = {{.button = "DisplayTR",
                  .state = kNeither,
                  .byUser = false,
                  .warnings = 0,
                  .remembered = 1},
                 {.button = "DisplayColor", .state = kUnchecked, .warnings = 0, .remembered = -2},
                 {.button = "DisplayTR", .state = kChecked, .warnings = 1, .remembered = 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qorhost::settings::DropAllRepositories();
    // The test is for a value being present, not for it being other than zero, so a stored 0 is
    // written like the rest.
    if (c.stored) Store(kTRKey, *c.stored);
    QORPrtPropertyFrame* page = BuiltPage(0);
    if (c.load) page->LoadSettingValues();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // The frame is made before the trace starts, so calls made while setting it up stay out of
      // the step's record.
      MakeFrame(step.frame);
      qorhost::trace::StartInMemory();
      if (step.byUser) {
        ASSERT_EQ(qorhost::HostSide::UserSetState(*Button(step.button), step.state), QOR_S_OK);
      } else {
        Button(step.button)->SetState(step.state, 1);
      }
      const std::vector<json> trace = qorhost::trace::TakeEntries();
      qorhost::trace::Stop();
      EXPECT_EQ(WarningsIn(trace), step.warnings);
      EXPECT_EQ(page->_technologicalResultValue, step.remembered);
      // The handler writes what it remembers, so after it has run the two must agree. A silent
      // step writes nothing, which leaves nothing new to compare.
      if (step.byUser) {
        EXPECT_EQ(Stored(kTRKey), step.remembered);
      }
    }
    DestroyWindow();
  }
}

TEST_F(PageTest, WithoutARepositoryLoadAndChangeDoNothing) {
  Store(kTRKey, 1);
  QORPrtPropertyFrame* page = BuiltPage(1);
  MakeFrame(Frame::WithWindow);
  // The fault starts after the page is built, so it meets the load and the change and not the
  // building.
  qorhost::fault::SetRepositoryUnavailable(true);
  qorhost::trace::StartInMemory();

  page->LoadSettingValues();
  // Several options would show checked for a value that is not set. Finding them unchecked tells
  // that the load stopped before showing anything, instead of treating a missing repository as an
  // empty one.
  for (const VisitedOption& option : kVisitOrder) {
    EXPECT_EQ(Button(option.button)->GetState(), kUnchecked) << option.button;
  }
  // Before any load the remembered value is 0, so this would warn.
  ASSERT_EQ(qorhost::HostSide::UserSetState(*Button("DisplayTR"), kChecked), QOR_S_OK);
  EXPECT_EQ(page->_technologicalResultValue, 0);

  const std::vector<json> trace = qorhost::trace::TakeEntries();
  const json open = ExpectedCall("QORSysSettingRepository::GetRepository", nullptr, {"Part", 0});
  // One open comes from the load and one from the click. Neither is followed by a read, a shown
  // state, a write or a warning, though a frame with a window is there to show one.
  ExpectSameCalls(Calls(trace, kValueCalls), {open, open});
  qorhost::fault::SetRepositoryUnavailable(false);
  std::vector<std::optional<int>> expected(kAllKeys.size());
  // Index 3 holds for kAllKeys, which follows the page; in kVisitOrder the same key is at index 2.
  expected[3] = 1;  // the technological-result value, in page order
  EXPECT_EQ(StoredAll(), expected);
}

TEST_F(PageTest, WithoutTheTechnologicalResultButtonItsValueIsReadButNeverShownOrWritten) {
  // Find the allocation that is the button's: refusing it leaves that one
  // widget out.
  QORPrtPropertyFrame* page = nullptr;
  // Called ahead of the search, so whatever it allocates is not among the allocations counted
  // below.
  Part();
  // Each round builds a new page with one later allocation refused, until the wanted widget is the
  // one missing. The bound of 200 ends a search that finds nothing, and the assertion after the
  // loop then reports it.
  for (long n = 1; n < 200 && page == nullptr; ++n) {
    QORPrtPropertyFrame* candidate = NewPage();
    prt_non_manifold_warning = 0;
    qorhost::fault::FailNthAllocation(n);
    candidate->Build();
    // Zero ends the fault before the tree is collected, so that the collecting and the next
    // round's page are not hit by it.
    qorhost::fault::FailNthAllocation(0);
    std::vector<const QORDialog*> tree;
    Collect(candidate, &tree);
    // Both conditions are needed. The count alone would also fit a page that lost some other
    // single widget, and the missing button alone would fit one that lost more around it.
    if (tree.size() == 32 && Find(candidate, "DisplayTR") == nullptr) page = candidate;
  }
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->_pTechnologicalResultButton, nullptr);
  const auto* lock = dynamic_cast<const QORDlgLock*>(Find(page, "LockTR"));
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->GetAssociatedDialogs().empty());
  const auto* frame = dynamic_cast<const QORDlgFrame*>(Find(page, "TRFrame"));
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->GetAttachments().size(), 2u) << "the button's own attachment is left out";
  // The two attachments that are left hold the lock and nothing else, so no record carries an
  // entry for the missing button.
  for (const QORDlgAttachmentRecord& a : frame->GetAttachments()) {
    EXPECT_EQ(a.widgets, std::vector<QORDialog*>{const_cast<QORDlgLock*>(lock)});
  }

  Store(kTRKey, 1);
  // 7 differs from the stored 1 and from -2, so a load or a change that touched the member would
  // be noticed.
  page->_technologicalResultValue = 7;
  MakeFrame(Frame::WithWindow);
  qorhost::trace::StartInMemory();
  page->LoadSettingValues();
  std::vector<json> trace = qorhost::trace::TakeEntries();
  // Index 2 is the third read, the option's usual place. The value is still fetched in its turn,
  // and then goes nowhere because there is no button to show it.
  EXPECT_EQ(Calls(trace, {"QORSysSettingRepository::ReadAttr"}).at(2),
            ExpectedCall("QORSysSettingRepository::ReadAttr", "Part", {kTRKey, -2, 1}));
  EXPECT_EQ(page->_technologicalResultValue, 7);

  ASSERT_EQ(qorhost::HostSide::UserSetState(*Button("DisplayColor"), kUnchecked), QOR_S_OK);
  trace = qorhost::trace::TakeEntries();
  qorhost::trace::Stop();
  std::vector<std::string> writtenKeys;
  for (const json& call : Calls(trace, {"QORSysSettingRepository::WriteAttr"})) {
    writtenKeys.push_back(call.at("args").at(0));
  }
  // Five of the seven keys remain: the technological-result key has no button, and the
  // non-manifold option is left out because its host constant is 0.
  EXPECT_EQ(writtenKeys,
            (std::vector<std::string>{"PRT_Settings_Thread", "PRT_Settings_Thread_Standard",
                                      "PRT_Settings_SurfaceBased_Color", "PRT_Settings_Vid_Panel",
                                      "PRT_Settings_Surface_IWO"}));
  EXPECT_EQ(WarningsIn(trace), 0);
  EXPECT_EQ(page->_technologicalResultValue, 7);
  EXPECT_EQ(Stored(kTRKey), 1);
}

}  // namespace
}  // namespace pagetest
