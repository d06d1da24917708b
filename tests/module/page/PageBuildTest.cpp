// SPDX-License-Identifier: Apache-2.0
// The page's construction: the calls one Build makes, in order, against the
// page's widget table, page order, attachments, associations and
// subscriptions; the tree it leaves; allocation failures and a throwing
// widget constructor; the resource texts of every widget.
#include "PageTestSupport.h"
#include "QORDlgFrame.h"
#include "QORDlgLock.h"
#include "QORMetaClass.h"
#include "QORPrtClassDescriptions.h"
#include "qorhost/Resources.h"
#include "qortest/StoreEnvironment.h"

#include <array>
#include <climits>
#include <map>

namespace pagetest {
namespace {

// The user's store in a temporary folder, no administrator store.
const ::testing::Environment* const g_environment =
    qortest::AddStoreEnvironment("qor-page-test", {.user = "settings.sqlite", .admin = ""});

// The page's widgets in creation order, as the page is designed; nm marks the
// rows of the non-manifold warning option.
struct DesignedWidget {
  // Serves twice: doubled around "::" it gives the constructor's trace name, such as
  // "QORDlgLock::QORDlgLock", and on its own it must equal the widget's GetWidgetClassName.
  const char* cls;
  // Names are unique in the table, because DesignOf and the tree lookups stop at the first match.
  // The same literals are repeated in the tables below and compared letter for letter, so a rename
  // has to be made in each of them.
  const char* name;
  const char* parent = nullptr;  // null: the page
  const char* key = nullptr;     // a lock's option key
  bool nm = false;
};
// Six of the 39 rows are marked nm, which leaves 33 widgets when the option is off. A parent's row
// comes before the rows of its children; the allocation sweep relies on this to find a refused
// frame ahead of its children. The size is fixed: a removed row without a smaller count would
// leave a trailing entry with null names.
constexpr std::array<DesignedWidget, 39> kWidgets = {{
    {.cls = "QORDlgFrame", .name = "ThreadFrameTitle"},
    {.cls = "QORDlgLabel", .name = "labelThreadFrame", .parent = "ThreadFrameTitle"},
    {.cls = "QORDlgSeparator", .name = "separatorThreadFrame1", .parent = "ThreadFrameTitle"},
    {.cls = "QORDlgFrame", .name = "ThreadFrame"},
    {.cls = "QORDlgCheckButton", .name = "DisplayThread", .parent = "ThreadFrame"},
    {.cls = "QORDlgLock",
     .name = "LockThread",
     .parent = "ThreadFrame",
     .key = "PRT_Settings_Thread"},
    {.cls = "QORDlgFrame", .name = "ColorFrameTitle"},
    {.cls = "QORDlgSeparator", .name = "separatorColorFrame1", .parent = "ColorFrameTitle"},
    {.cls = "QORDlgFrame", .name = "ColorFrame"},
    {.cls = "QORDlgCheckButton", .name = "DisplayColor", .parent = "ColorFrame"},
    {.cls = "QORDlgLock",
     .name = "LockColor",
     .parent = "ColorFrame",
     .key = "PRT_Settings_SurfaceBased_Color"},
    {.cls = "QORDlgLabel", .name = "LabelColorFrame", .parent = "ColorFrameTitle"},
    {.cls = "QORDlgFrame", .name = "ThreadFrameStd"},
    {.cls = "QORDlgCheckButton", .name = "DisplayThreadStd", .parent = "ThreadFrameStd"},
    {.cls = "QORDlgLock",
     .name = "LockThreadStd",
     .parent = "ThreadFrameStd",
     .key = "PRT_Settings_Thread_Standard"},
    {.cls = "QORDlgFrame", .name = "TRFrameTitle"},
    {.cls = "QORDlgLabel", .name = "labelTRFrame", .parent = "TRFrameTitle"},
    {.cls = "QORDlgSeparator", .name = "separatorTRFrame", .parent = "TRFrameTitle"},
    {.cls = "QORDlgFrame", .name = "TRFrame"},
    {.cls = "QORDlgCheckButton", .name = "DisplayTR", .parent = "TRFrame"},
    {.cls = "QORDlgLock",
     .name = "LockTR",
     .parent = "TRFrame",
     .key = "PRT_Settings_Technological_Result_Parms"},
    {.cls = "QORDlgFrame", .name = "NonManifoldWarningFrameTitle", .nm = true},
    {.cls = "QORDlgSeparator",
     .name = "NonManifoldWarningSeparator",
     .parent = "NonManifoldWarningFrameTitle",
     .nm = true},
    {.cls = "QORDlgFrame", .name = "NonManifoldWarningFrame", .nm = true},
    {.cls = "QORDlgCheckButton",
     .name = "NonManifoldWarningButton",
     .parent = "NonManifoldWarningFrame",
     .nm = true},
    {.cls = "QORDlgLock",
     .name = "NonManifoldWarningLock",
     .parent = "NonManifoldWarningFrame",
     .key = "PRT_Settings_NonManifold_Warning",
     .nm = true},
    {.cls = "QORDlgLabel",
     .name = "NonManifoldWarningLabel",
     .parent = "NonManifoldWarningFrameTitle",
     .nm = true},
    {.cls = "QORDlgFrame", .name = "PanelVidFrameTittle"},
    {.cls = "QORDlgFrame", .name = "PanelVidFrame"},
    {.cls = "QORDlgLabel", .name = "LabelPanelVidFrame", .parent = "PanelVidFrameTittle"},
    {.cls = "QORDlgSeparator", .name = "separatorPanelVidFrame", .parent = "PanelVidFrameTittle"},
    {.cls = "QORDlgLock",
     .name = "LockPanelVid",
     .parent = "PanelVidFrame",
     .key = "PRT_Settings_Vid_Panel"},
    {.cls = "QORDlgCheckButton", .name = "DisplayVidPanelChkBtn", .parent = "PanelVidFrame"},
    {.cls = "QORDlgFrame", .name = "SurfaceIWOFrameTitle"},
    {.cls = "QORDlgLabel", .name = "labelSurfaceIWOFrame", .parent = "SurfaceIWOFrameTitle"},
    {.cls = "QORDlgSeparator",
     .name = "separatorSurfaceIWOFrame",
     .parent = "SurfaceIWOFrameTitle"},
    {.cls = "QORDlgFrame", .name = "SurfaceIWOFrame"},
    {.cls = "QORDlgCheckButton", .name = "DisplaySurfaceIWO", .parent = "SurfaceIWOFrame"},
    {.cls = "QORDlgLock",
     .name = "LockSurfaceIWO",
     .parent = "SurfaceIWOFrame",
     .key = "PRT_Settings_Surface_IWO"},
}};

// Looks a row up by widget name and returns a pointer into the static table, or null for a name
// that is not in it. Callers that dereference the result either assert on it first or pass a name
// taken from the table itself.
const DesignedWidget* DesignOf(const std::string& name) {
  for (const DesignedWidget& w : kWidgets) {
    if (name == w.name) return &w;
  }
  return nullptr;
}

// Page frames in page order, and whether they belong to the non-manifold
// warning option.
const std::vector<std::pair<const char*, bool>> kPageFrames = {
    {"ThreadFrameTitle", false},
    {"ThreadFrame", false},
    {"ThreadFrameStd", false},
    {"ColorFrameTitle", false},
    {"ColorFrame", false},
    {"TRFrameTitle", false},
    {"TRFrame", false},
    {"PanelVidFrameTittle", false},
    {"PanelVidFrame", false},
    {"NonManifoldWarningFrameTitle", true},
    {"NonManifoldWarningFrame", true},
    {"SurfaceIWOFrameTitle", false},
    {"SurfaceIWOFrame", false},
};

// The page's layout after its own attachments: title frames, option frames and
// associations, in Build's order.
struct LayoutRow {
  // Selects how ExpectedBuild expands the row: 'T' and 'O' become three attachment calls each, 'A'
  // becomes a single association call.
  char what;  // 'T' title frame, 'O' option frame, 'A' association
  const char* a;
  const char* b;
  const char* c;  // T: frame, label, separator; O: frame, lock, button; A: lock, button
  bool nm;
};
// The order is significant and follows no common pattern: LockColor is associated before its
// frames are laid out, LockSurfaceIWO after them. ThreadFrameStd has an option frame but no title
// frame, so there are six 'T' rows against seven 'O' rows and seven 'A' rows.
const std::vector<LayoutRow> kLayout = {
    {'T', "ThreadFrameTitle", "labelThreadFrame", "separatorThreadFrame1", false},
    {'O', "ThreadFrame", "LockThread", "DisplayThread", false},
    {'O', "ThreadFrameStd", "LockThreadStd", "DisplayThreadStd", false},
    {'A', "LockThread", "DisplayThread", nullptr, false},
    {'A', "LockThreadStd", "DisplayThreadStd", nullptr, false},
    {'A', "LockColor", "DisplayColor", nullptr, false},
    {'T', "ColorFrameTitle", "LabelColorFrame", "separatorColorFrame1", false},
    {'O', "ColorFrame", "LockColor", "DisplayColor", false},
    {'T', "TRFrameTitle", "labelTRFrame", "separatorTRFrame", false},
    {'O', "TRFrame", "LockTR", "DisplayTR", false},
    {'A', "LockTR", "DisplayTR", nullptr, false},
    {'A', "LockPanelVid", "DisplayVidPanelChkBtn", nullptr, false},
    {'T', "PanelVidFrameTittle", "LabelPanelVidFrame", "separatorPanelVidFrame", false},
    {'O', "PanelVidFrame", "LockPanelVid", "DisplayVidPanelChkBtn", false},
    {'A', "NonManifoldWarningLock", "NonManifoldWarningButton", nullptr, true},
    {'T', "NonManifoldWarningFrameTitle", "NonManifoldWarningLabel", "NonManifoldWarningSeparator",
     true},
    {'O', "NonManifoldWarningFrame", "NonManifoldWarningLock", "NonManifoldWarningButton", true},
    {'T', "SurfaceIWOFrameTitle", "labelSurfaceIWOFrame", "separatorSurfaceIWOFrame", false},
    {'O', "SurfaceIWOFrame", "LockSurfaceIWO", "DisplaySurfaceIWO", false},
    {'A', "LockSurfaceIWO", "DisplaySurfaceIWO", nullptr, false},
};

struct Subscription {
  const char* button;
  bool nm;
};
// One row for each check button, in the order Build subscribes them, which differs from both the
// creation order and the page order.
const std::vector<Subscription> kSubscriptions = {
    {"DisplaySurfaceIWO", false},       {"DisplayThread", false},
    {"DisplayThreadStd", false},        {"DisplayTR", false},
    {"NonManifoldWarningButton", true}, {"DisplayColor", false},
    {"DisplayVidPanelChkBtn", false},
};

// The same seven keys as kAllKeys, but in the order Build asks the repository for them; the
// non-manifold key is fourth here and sixth there.
const std::vector<std::string> kGetInfoKeys = {
    "PRT_Settings_Thread",
    "PRT_Settings_Thread_Standard",
    kTRKey,
    kNonManifoldKey,
    "PRT_Settings_SurfaceBased_Color",
    "PRT_Settings_Vid_Panel",
    "PRT_Settings_Surface_IWO",
};

// The calls picked out of the trace for comparison. ReadAttr, WriteAttr and SetState are listed
// although ExpectedBuild never produces them: that way a Build that reads, stores or sets a state
// shows up as an unexpected call.
const std::set<std::string> kBuildCalls = {
    "QORSysSettingRepository::GetRepository",
    "QORSysSettingRepository::GetInfo",
    "QORSysSettingRepository::ReadAttr",
    "QORSysSettingRepository::WriteAttr",
    "QORDlgFrame::QORDlgFrame",
    "QORDlgLabel::QORDlgLabel",
    "QORDlgSeparator::QORDlgSeparator",
    "QORDlgCheckButton::QORDlgCheckButton",
    "QORDlgLock::QORDlgLock",
    "QORDlgFrame::SetVerticalAttachment",
    "QORDlgFrame::SetHorizontalAttachment",
    "QORDlgLock::AddAssociatedDialog",
    "QORCommand::AddAnalyseNotificationCB",
    "QORDlgCheckButton::SetState",
};

// Builds one expected attachment call on frame. The widget names stay together as a single array
// argument, so "Vertical" with index 0, kind 1 and one label gives SetVerticalAttachment with [0,
// 1, ["labelThreadFrame"]].
json Attachment(const char* direction, const json& frame, int index, int kind,
                const std::vector<std::string>& widgets) {
  return ExpectedCall(std::string("QORDlgFrame::Set") + direction + "Attachment", frame,
                      {index, kind, widgets});
}

// Everything one Build should call, in order.
std::vector<json> ExpectedBuild(bool withNonManifold, bool withRepository) {
  std::vector<json> calls;
  // Expected in both repository cases, since Build has to ask before it can learn that there is
  // none. The call has no object, hence the null.
  calls.push_back(ExpectedCall("QORSysSettingRepository::GetRepository", nullptr, {"Part", 0}));
  if (withRepository) {
    for (const std::string& key : kGetInfoKeys) {
      if (key == kNonManifoldKey && !withNonManifold) continue;
      calls.push_back(ExpectedCall("QORSysSettingRepository::GetInfo", "Part", {key, nullptr, 0}));
    }
  }
  for (const DesignedWidget& w : kWidgets) {
    if (w.nm && !withNonManifold) continue;
    const json parent = w.parent != nullptr ? w.parent : "PartSettingsframe";
    // Frames are created with style 0x80000, the other widget classes with 0.
    const int style = std::string(w.cls) == "QORDlgFrame" ? 0x80000 : 0;
    json args = {parent, w.name, style};
    if (w.key != nullptr) {
      // A lock takes its setting as an extra argument before the style, for example
      // ["ThreadFrame", "LockThread", "PRT_Settings_Thread", 0]. Without a repository there is no
      // setting to hand over and that argument is null.
      args = {parent, w.name, withRepository ? json(w.key) : json(nullptr), style};
    }
    calls.push_back(ExpectedCall(std::string(w.cls) + "::" + w.cls, w.name, args));
  }
  // Filtered first, so that the indices used below are positions among the frames really present.
  std::vector<std::string> frames;
  for (const auto& [frame, nm] : kPageFrames) {
    if (!nm || withNonManifold) frames.emplace_back(frame);
  }
  calls.push_back(Attachment("Vertical", "PartSettingsframe", 0, 1, frames));
  calls.push_back(Attachment("Vertical", "PartSettingsframe", 1, 4, frames));
  // Each frame gets a row of its own, numbered without gaps: SurfaceIWOFrameTitle is at index 11
  // with the non-manifold frames and at index 9 without them.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    calls.push_back(
        Attachment("Horizontal", "PartSettingsframe", static_cast<int>(i), 5, {frames[i]}));
  }
  for (const LayoutRow& step : kLayout) {
    if (step.nm && !withNonManifold) continue;
    if (step.what == 'A') {
      calls.push_back(ExpectedCall("QORDlgLock::AddAssociatedDialog", step.a, {step.b}));
      continue;
    }
    // The second widget of a title frame goes to index 3, that of an option frame to index 1.
    // ThreadFrameTitle therefore expects Vertical(0, 1, label), Vertical(3, 4, separator) and
    // Horizontal(0, 5, label and separator).
    const int secondRow = step.what == 'T' ? 3 : 1;
    calls.push_back(Attachment("Vertical", step.a, 0, 1, {step.b}));
    calls.push_back(Attachment("Vertical", step.a, secondRow, 4, {step.c}));
    calls.push_back(Attachment("Horizontal", step.a, 0, 5, {step.b, step.c}));
  }
  // The page itself is the subscriber, so the calls carry its name, with the button as first
  // argument.
  for (const Subscription& s : kSubscriptions) {
    if (s.nm && !withNonManifold) continue;
    calls.push_back(ExpectedCall("QORCommand::AddAnalyseNotificationCB", "PartSettingsframe",
                                 {s.button, "QORDlgChkBModifyNotification", nullptr}));
  }
  return calls;
}

TEST_F(PageTest, BuildMakesTheDesignedPageInOrder) {
  struct Case {
    int hostConstant;
    bool withRepository;
    std::size_t widgets;
  };
  // The value 7 shows that any nonzero host constant turns the option on, not just 1. Both widget
  // counts are tried with and without a repository.
  const std::array<Case, 4> cases{{{0, true, 33}, {1, true, 39}, {7, false, 39}, {0, false, 33}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("host constant " + std::to_string(c.hostConstant) +
                 (c.withRepository ? ", with" : ", without") + " repository");
    Part();  // opened before the trace, as the editor has it open
    // Set only after Part has run, because Part throws when it gets no repository.
    qorhost::fault::SetRepositoryUnavailable(!c.withRepository);
    prt_non_manifold_warning = c.hostConstant;
    QORPrtPropertyFrame* page = NewPage();
    // Started after NewPage, which keeps the construction of the page, itself a kind of
    // QORDlgFrame, out of the compared calls.
    qorhost::trace::StartInMemory();
    page->Build();
    const std::vector<json> trace = qorhost::trace::TakeEntries();
    qorhost::trace::Stop();
    // Lifted before the checks, as StoredAll below goes through Part and needs the repository
    // back.
    qorhost::fault::SetRepositoryUnavailable(false);

    const bool nm = c.hostConstant != 0;
    ExpectSameCalls(Calls(trace, kBuildCalls), ExpectedBuild(nm, c.withRepository));

    // The tree holds exactly the table's widgets, each under its parent, and
    // the page's members point at its check buttons.
    std::vector<const QORDialog*> tree;
    // Collect leaves out the root, so the count covers the widgets below the page and not the
    // page.
    Collect(page, &tree);
    EXPECT_EQ(tree.size(), c.widgets);
    for (const QORDialog* widget : tree) {
      const DesignedWidget* row = DesignOf(widget->GetName());
      // An assertion, not an expectation, because row is dereferenced in the lines that follow.
      ASSERT_NE(row, nullptr) << widget->GetName();
      EXPECT_FALSE(row->nm && !nm) << row->name;
      EXPECT_STREQ(widget->GetWidgetClassName(), row->cls);
      EXPECT_STREQ(widget->GetFather()->GetName(),
                   row->parent != nullptr ? row->parent : "PartSettingsframe");
      if (const auto* lock = dynamic_cast<const QORDlgLock*>(widget)) {
        EXPECT_STREQ(lock->GetSettingInfo().GetKey(), c.withRepository ? row->key : "");
        // Matches the one 'A' row that each lock has in kLayout.
        ASSERT_EQ(lock->GetAssociatedDialogs().size(), 1u) << row->name;
      }
      if (const auto* button = dynamic_cast<const QORDlgCheckButton*>(widget)) {
        EXPECT_EQ(button->GetState(), 0x80000u) << "Build sets no state";
        EXPECT_EQ(button->GetSubscriptionCount(), 1) << row->name;
      }
    }
    const std::map<std::string, QORDlgCheckButton*> members = {
        {"DisplayThread", page->_pThreadDisplayButton},
        {"DisplayThreadStd", page->_pThreadStandardButton},
        {"DisplayTR", page->_pTechnologicalResultButton},
        {"DisplayColor", page->_pSurfaceBasedColorButton},
        {"NonManifoldWarningButton", page->_pNonManifoldWarningButton},
        {"DisplaySurfaceIWO", page->_pSurfaceIWOButton},
        {"DisplayVidPanelChkBtn", page->_pVidPanelButton},
    };
    for (const auto& [name, member] : members) {
      EXPECT_EQ(member, Button(name)) << name;
      // The comparison above also holds when both sides are null, so this one pins down which
      // member may be null: the non-manifold button, and only while the option is off.
      EXPECT_EQ(member == nullptr, name == "NonManifoldWarningButton" && !nm) << name;
    }
    // Seven empty optionals: no key may hold a value after Build.
    EXPECT_EQ(StoredAll(), std::vector<std::optional<int>>(kAllKeys.size())) << "Build stores";
    DestroyWindow();
  }
}

TEST_F(PageTest, ConstructionIdentityAndResourceFile) {
  QORPrtPropertyFrame* page = NewPage();
  EXPECT_EQ(page->GetStyle(), 0x80000u);
  // A constructed page has no widgets yet; the members stay null until Build assigns them.
  for (QORDlgCheckButton* member :
       {page->_pThreadDisplayButton, page->_pThreadStandardButton,
        page->_pTechnologicalResultButton, page->_pSurfaceBasedColorButton,
        page->_pNonManifoldWarningButton, page->_pSurfaceIWOButton, page->_pVidPanelButton}) {
    EXPECT_EQ(member, nullptr);
  }
  EXPECT_EQ(page->_technologicalResultValue, 0);

  EXPECT_EQ(page->GetMetaObject(), qorprt::PageMetaObject());
  EXPECT_STREQ(page->IsA(), "QORPrtPropertyFrame");
  EXPECT_TRUE(page->IsAKindOf("QORDlgFrame"));
  EXPECT_TRUE(page->IsAKindOf("QORPrtPropertyFrame"));
  EXPECT_FALSE(page->IsAKindOf("QORDlgCheckButton"));

  // Zero and negative levels all answer with the page's own file, down to the smallest int.
  for (int level : {0, -1, INT_MIN})
    EXPECT_STREQ(page->GetResourceFilename(level), "QORPrtPropertyFrame");
  // Above the page's own file, the toolkit's lookup one level lower: the
  // page's parent is asked (the window has no file).
  const char* inherited = page->QORDialog::GetResourceFilename(0);
  // The expected value comes from a qualified call, which bypasses the page's override. Both
  // answers may be null, but then they must be null together.
  const char* levelOne = page->GetResourceFilename(1);
  EXPECT_EQ(inherited == nullptr, levelOne == nullptr);
  if (inherited != nullptr && levelOne != nullptr) {
    EXPECT_STREQ(levelOne, inherited);
  }
}

// Builds a fresh page for each n with the nth allocation refused, until Build finishes without
// reaching n. After each refusal the tree, the trace, the page's members and the live allocation
// count must agree on what was left out.
TEST_F(PageTest, EveryAllocationFailureLeavesASoundPartialPage) {
  const std::set<std::string> constructors = {
      "QORDlgFrame::QORDlgFrame", "QORDlgLabel::QORDlgLabel", "QORDlgSeparator::QORDlgSeparator",
      "QORDlgCheckButton::QORDlgCheckButton", "QORDlgLock::QORDlgLock"};
  // Collects, over the whole sweep, the widgets whose own storage was refused.
  std::set<std::string> missedOnce;
  // Opened up front so that opening it falls neither into Build's allocation count nor between the
  // two live counts of a round.
  Part();
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    prt_non_manifold_warning = 1;
    // Taken before the window exists, so after DestroyWindow the count has to return to exactly
    // this value.
    const long live = qorhost::fault::LiveAllocations();
    QORPrtPropertyFrame* page = NewPage();
    // Taken after NewPage, so the difference counts Build's requests alone.
    const long before = qorhost::fault::AllocationCount();
    qorhost::trace::StartInMemory();
    qorhost::fault::FailNthAllocation(n);
    page->Build();
    // Disarmed at once, before the checks below allocate anything themselves.
    qorhost::fault::FailNthAllocation(0);
    const std::vector<json> trace = qorhost::trace::TakeEntries();
    qorhost::trace::Stop();
    // If Build made 50 requests, n = 51 would find 50 < 51 and end the sweep. The break leaves the
    // last window to TearDown, which destroys it and makes its own leak check.
    if (qorhost::fault::AllocationCount() - before < n) {
      // Build asked for fewer than n: nothing was refused; the page is whole.
      std::vector<const QORDialog*> tree;
      Collect(page, &tree);
      EXPECT_EQ(tree.size(), 39u);
      break;
    }
    // Bounds a loop that has no other limit, should the count of requests keep up with n.
    ASSERT_LT(n, 1000) << "Build never stops allocating";

    // The tree holds exactly the widgets that were constructed, in order.
    std::vector<std::string> built;
    for (const json& call : Calls(trace, constructors)) built.push_back(call.at("self"));
    std::vector<const QORDialog*> tree;
    Collect(page, &tree);
    std::set<std::string> inTree;
    for (const QORDialog* w : tree) inTree.insert(w->GetName());
    // Compared as sets, so this settles which widgets exist; the order of calls is held by
    // BuildMakesTheDesignedPageInOrder.
    EXPECT_EQ(inTree, std::set<std::string>(built.begin(), built.end()));

    // What is missing is one widget of the table and, for a frame, its
    // children: nothing is built under a frame that has no storage.
    std::vector<std::string> missing;
    // Walks the table in creation order, so a refused frame comes out in front of its children.
    for (const DesignedWidget& w : kWidgets) {
      if (inTree.count(w.name) == 0) missing.emplace_back(w.name);
    }
    // Nothing is missing when the refused allocation was not a widget's storage. Refusing
    // ThreadFrameTitle gives three names, that frame, labelThreadFrame and separatorThreadFrame1,
    // and the last two must name the first as parent.
    if (!missing.empty()) {
      // Only the first name was refused; the rest are absent because of it and have to earn their
      // place in another round.
      missedOnce.insert(missing.front());
      for (std::size_t i = 1; i < missing.size(); ++i) {
        EXPECT_STREQ(DesignOf(missing[i])->parent, missing.front().c_str()) << missing[i];
      }
    }

    // No later call names a missing widget, and every button that exists,
    // and only those, is kept, associated and subscribed.
    for (const json& call : trace) {
      // Searching the dumped text covers the object and the nested widget lists alike. The quotes
      // around the name keep a missing "ThreadFrame" from matching inside "ThreadFrameTitle".
      const std::string text = call.dump();
      for (const std::string& name : missing) {
        EXPECT_EQ(text.find('"' + name + '"'), std::string::npos) << text;
      }
    }
    for (const qorprt::OptionEntry& option : qorprt::kOptions) {
      QORDlgCheckButton* button = Button(option.checkButton);
      // Holds for a missing button too: the lookup gives null and the member must have stayed
      // null.
      EXPECT_EQ(page->*option.buttonMember, button) << option.checkButton;
      if (button != nullptr) {
        EXPECT_EQ(button->GetSubscriptionCount(), 1) << option.checkButton;
      }
      const auto* lock = dynamic_cast<const QORDlgLock*>(Find(page, option.lock));
      if (lock != nullptr) {
        // A lock can outlive its button: with DisplayThread refused, LockThread still exists but
        // has nothing associated.
        EXPECT_EQ(lock->GetAssociatedDialogs().size(), button != nullptr ? 1u : 0u);
      }
    }
    DestroyWindow();
    EXPECT_EQ(qorhost::fault::LiveAllocations(), live) << "storage leaked";
  }
  // The sweep reached every widget of the table.
  EXPECT_EQ(missedOnce.size(), kWidgets.size());
}

// The four names are the table's first and last rows and a lock and a button between them, so the
// exception leaves Build with nothing, something or nearly everything built.
TEST_F(PageTest, AThrowingWidgetConstructorPassesOutAndLosesNothing) {
  Part();
  for (const char* name : {"ThreadFrameTitle", "LockColor", "DisplayTR", "LockSurfaceIWO"}) {
    SCOPED_TRACE(name);
    prt_non_manifold_warning = 1;
    const long live = qorhost::fault::LiveAllocations();
    QORPrtPropertyFrame* page = NewPage();
    // Armed once the window and page exist, so the fault is met inside Build.
    qorhost::fault::ThrowInWidgetConstructor(name);
    EXPECT_THROW(page->Build(), qorhost::fault::InjectedFault);
    qorhost::fault::ThrowInWidgetConstructor("");

    // The widgets made before it stay in the tree; it and those after it do
    // not exist.
    bool before = true;
    for (const DesignedWidget& w : kWidgets) {
      // Cleared before the check, so the throwing widget itself counts as absent. For LockColor
      // the ten rows ahead of it must be found and it and the 28 after it must not.
      if (std::string(w.name) == name) before = false;
      EXPECT_EQ(Find(page, w.name) != nullptr, before) << w.name;
    }
    // Null on both sides for the first three names, where DisplayTR is never completed; for
    // LockSurfaceIWO the button was made earlier and the member must point at it.
    EXPECT_EQ(page->_pTechnologicalResultButton, Button("DisplayTR"));
    DestroyWindow();
    // Covers the object whose constructor threw as well: it never joined the tree, so destroying
    // the window cannot free it, and the new expression has to.
    EXPECT_EQ(qorhost::fault::LiveAllocations(), live) << "the widget's storage leaked";
  }
}

TEST_F(PageTest, EveryWidgetHasItsText) {
  // Built with the option on, so the non-manifold widgets are checked along with the others.
  QORPrtPropertyFrame* page = BuiltPage(1);
  std::vector<const QORDialog*> tree;
  Collect(page, &tree);
  ASSERT_EQ(tree.size(), 39u);
  for (const QORDialog* widget : tree) {
    const std::optional<std::string> text = qorhost::resources::TextOf(*widget);
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(text.has_value()) << widget->GetName();
    EXPECT_FALSE(text->empty()) << widget->GetName();
  }
  // Looked up by name, since no widget in the table is called DisplayTRParms and the loop above
  // would not reach this text.
  EXPECT_TRUE(qorhost::resources::Lookup("QORPrtPropertyFrame", "DisplayTRParms").has_value());
}

}  // namespace
}  // namespace pagetest
