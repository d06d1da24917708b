// SPDX-License-Identifier: Apache-2.0
// The dialog tree: ownership, paths of names, and construction that fails.
#include "DialogTestSupport.h"

#include <functional>

namespace dialogtest {
namespace {

// Builds small widget trees with plain new, each child handed to its parent, and deletes the
// window at the end so that the parent links alone decide what is freed. The Tree fixture compares
// the count of live allocations before and after every test, so even a test about paths or tracing
// fails if it leaks a widget. Noting widgets report their destruction to a log, and Makers()
// supplies one constructor call per class to the two tests in which construction fails.
QOR_SIZE_GUARD(QORDlgFrame, 56, "the tree tests count on the frame's binary size");

// A widget that notes its destruction, so a test sees each widget die once
// and in which order.
template <class Widget, int kStyle>
class Noting : public Widget {
 public:
  // The log is borrowed and shared by the widgets of one test, so it must outlive them all; kStyle
  // fixes the style, leaving the same arguments for each alias.
  Noting(QORDialog* parent, const char* name, std::vector<std::string>* log)
      : Widget(parent, name, kStyle), m_log(log) {}
  // This body runs before Widget's own destructor. A parent that destroyed its children only from
  // its base destructor would therefore be logged ahead of them, and the order checks would fail.
  ~Noting() override { m_log->push_back(this->GetName()); }

 private:
  std::vector<std::string>* m_log;
};
using NotingLabel = Noting<QORDlgLabel, 0>;
using NotingFrame = Noting<QORDlgFrame, 0x80000>;

class Tree : public ::testing::Test {
 protected:
  void SetUp() override { m_live = qorhost::fault::LiveAllocations(); }
  // Reset clears a fault that a test left armed, as the throwing-constructor test does, so it
  // cannot reach the next test.
  void TearDown() override {
    qorhost::fault::Reset();
    EXPECT_EQ(qorhost::fault::LiveAllocations(), m_live) << "widgets leaked";
  }
  long m_live = 0;
};

TEST_F(Tree, DestroyingAWindowDestroysItsSubtreeOnceEachChildrenFirst) {
  std::vector<std::string> log;
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  auto* outer = new NotingFrame(window, "Outer", &log);
  // The result is dropped because the parent owns the widget; a delete here as well would destroy
  // it twice.
  new NotingLabel(outer, "A", &log);
  auto* inner = new NotingFrame(outer, "Inner", &log);
  new NotingLabel(inner, "B", &log);
  new NotingLabel(inner, "C", &log);
  new NotingLabel(outer, "D", &log);
  // Shows that the counter sees these widgets; if it did not move, the leak check in TearDown
  // would pass whatever happened.
  EXPECT_GT(qorhost::fault::LiveAllocations(), m_live);

  delete window;

  // Comparing a sorted copy catches both a missing name and a repeated one without fixing the
  // order. The window is not a Noting widget, so six names are expected, not seven.
  std::vector<std::string> once = log;
  std::sort(once.begin(), once.end());
  EXPECT_EQ(once, (std::vector<std::string>{"A", "B", "C", "D", "Inner", "Outer"}));
  auto at = [&log](const char* name) { return std::find(log.begin(), log.end(), name); };
  // Only child before parent is required; the order among siblings such as B and C is left open.
  for (const char* child : {"B", "C"}) EXPECT_LT(at(child), at("Inner")) << child;
  for (const char* child : {"A", "D", "Inner"}) EXPECT_LT(at(child), at("Outer")) << child;
}

TEST_F(Tree, AWidgetDestroyedOnItsOwnLeavesNoDanglingLinks) {
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  auto* frame = new QORDlgFrame(window, "Frame", 0x80000);
  auto* button = new QORDlgCheckButton(frame, "Button", 0);
  auto* other = new QORDlgCheckButton(frame, "Other", 0);
  auto* lock = new QORDlgLock(frame, "Lock", FilledInfo("K", true), 0);
  lock->AddAssociatedDialog(button);
  lock->AddAssociatedDialog(other);
  // The nullptr ends the variable-length list of widgets and must stay last.
  frame->SetHorizontalAttachment(0, QORDlgTopOrLeftAndRightOrBottom, lock, button, other, nullptr);

  delete button;  // the frame, its attachments and the lock forget it
  EXPECT_EQ(frame->GetChildren(), (std::vector<QORDialog*>{other, lock}));
  // Attachments keep the order given to the call, lock first, while the children above keep
  // creation order, lock last; removing the button disturbs neither.
  EXPECT_EQ(frame->GetAttachments()[0].widgets, (std::vector<QORDialog*>{lock, other}));
  EXPECT_EQ(lock->GetAssociatedDialogs(), (std::vector<QORDialog*>{other}));

  // Establishes that the lock really holds the button insensitive, so the change seen after the
  // delete can only come from the lock's going.
  EXPECT_FALSE(other->GetSensitivity());
  delete lock;  // the button it governed is free again
  EXPECT_TRUE(other->GetSensitivity());
  EXPECT_EQ(frame->GetChildren(), (std::vector<QORDialog*>{other}));

  delete window;
}

TEST_F(Tree, WidgetsAreFoundByThePathOfNamesFromTheirWindow) {
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  auto* container = new QOREditorPage(window, "Container", 0x80000);
  PartLikePage* page = BuildPartTree(container);
  ASSERT_NE(page, nullptr);

  struct Case {
    const char* path;
    const char* found;  // null: not found
  };
  // Empty parts between slashes are skipped, so the second path still resolves to three names and
  // a last one, LockTR. Paths without any name find nothing, not the window itself. Each name must
  // lie directly under the one before it, hence DisplayThread is not found through TRFrame.
  const Case cases[] = {
      {"Container/PartSettingsframe/ThreadFrame/DisplayThread", "DisplayThread"},
      {"/Container//PartSettingsframe/TRFrame/LockTR/", "LockTR"},
      {"Container/PartSettingsframe", "PartSettingsframe"},
      {"Container/PartSettingsframe/TRFrame/DisplayThread", nullptr},  // in another frame
      {"Container/Missing", nullptr},
      {"", nullptr},
      {"/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QORDialog* w = window->FindDescendant(c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(w, nullptr);
    } else {
      ASSERT_NE(w, nullptr);
      EXPECT_STREQ(w->GetName(), c.found);
    }
  }
  EXPECT_EQ(window->FindDescendant(nullptr), nullptr);
  EXPECT_EQ(page->GetFather(), container);
  // A path starts below whichever widget is asked, so the page finds its own frame without the
  // Container prefix.
  EXPECT_EQ(page->FindDescendant("TRFrame")->GetFather(), page);
  delete window;
}

TEST_F(Tree, TheWholePartTreeGoesWithItsWindow) {
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  ASSERT_NE(BuildPartTree(window), nullptr);
  int count = 0;
  // The lambda needs a named std::function to call itself, and captures it by reference along with
  // the count.
  std::function<void(const QORDialog*)> walk = [&](const QORDialog* w) {
    ++count;
    for (const QORDialog* c : w->GetChildren()) walk(c);
  };
  // Starts at the window's first child, so the window itself is not counted.
  walk(window->GetChildren().front());
  EXPECT_EQ(count, 34);  // the page and its 33 widgets
  delete window;
}

// One constructor of each widget class, under a parent.
using Maker = std::function<QORDialog*(QORDialog* parent, const char* name)>;
// The list is built on the first call and shared afterwards. The first member of each pair only
// labels failures; each lambda's result is converted to QORDialog*.
const std::vector<std::pair<const char*, Maker>>& Makers() {
  static const std::vector<std::pair<const char*, Maker>> makers = {
      {"frame", [](QORDialog* p, const char* n) { return new QORDlgFrame(p, n, 0x80000); }},
      {"label", [](QORDialog* p, const char* n) { return new QORDlgLabel(p, n, 0); }},
      {"separator", [](QORDialog* p, const char* n) { return new QORDlgSeparator(p, n, 0); }},
      {"button", [](QORDialog* p, const char* n) { return new QORDlgCheckButton(p, n, 0); }},
      {"lock",
       [](QORDialog* p, const char* n) { return new QORDlgLock(p, n, FilledInfo("K", false), 0); }},
      {"window", [](QORDialog* p, const char* n) { return new QORDlgWindow(p, n, 0); }},
      {"container", [](QORDialog* p, const char* n) { return new QOREditorPage(p, n, 0); }},
  };
  return makers;
}

TEST_F(Tree, AThrowingConstructorLeavesTheTreeAsItWasAndFreesTheStorage) {
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  auto* first = new QORDlgLabel(window, "First", 0);
  // Taken after the window and the first label exist, so it is the level each failed construction
  // must return to.
  const long live = qorhost::fault::LiveAllocations();
  // The fault is chosen by widget name and stays armed for the whole loop, which lets "Good" be
  // built between failures.
  qorhost::fault::ThrowInWidgetConstructor("Bad");
  for (const auto& [what, make] : Makers()) {
    SCOPED_TRACE(what);
    // When a constructor throws, the object's own destructor does not run; only its finished bases
    // and members are destroyed and the storage released. The link into the window must be undone
    // on that path.
    EXPECT_THROW(make(window, "Bad"), qorhost::fault::InjectedFault);
    EXPECT_EQ(window->GetChildren(), (std::vector<QORDialog*>{first}));
    EXPECT_EQ(qorhost::fault::LiveAllocations(), live);
    // Another name is not affected.
    QORDialog* good = make(window, "Good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(window->GetChildren().back(), good);
    // Brings the children back to just the first label, which the next maker's check expects.
    delete good;
  }
  delete window;
}

TEST_F(Tree, ARefusedAllocationConstructsNothing) {
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  for (const auto& [what, make] : Makers()) {
    SCOPED_TRACE(what);
    // Armed again for each maker, just before the allocation that is to be refused.
    qorhost::fault::FailNthAllocation(1);
    // A new expression gives null and skips the constructor only if its allocation function
    // reports failure by returning null, so no exception is expected here.
    EXPECT_EQ(make(window, "Refused"), nullptr);
    EXPECT_TRUE(window->GetChildren().empty());
  }
  delete window;
}

TEST_F(Tree, ConstructorsTheModuleCallsAreTracedAndTheHostsOwnAreNot) {
  qorhost::trace::StartInMemory();
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  auto* container = new QOREditorPage(window, "Container", 0x80000);
  auto* frame = new QORDlgFrame(container, "Frame", 0x80000);
  new QORDlgLabel(frame, "Label", 0);
  new QORDlgSeparator(frame, "Separator", 0);
  new QORDlgCheckButton(frame, "Button", 0);
  // Entries are taken before the trace is stopped. The window and the container were built while
  // it ran, yet neither may appear among them.
  const auto entries = qorhost::trace::TakeEntries();
  qorhost::trace::Stop();
  // The arguments are the parent's name, the widget's own name and the style; 0x80000 is written
  // in decimal as 524288.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"QORDlgFrame::QORDlgFrame", R"(["Container","Frame",524288])"},
      {"QORDlgLabel::QORDlgLabel", R"(["Frame","Label",0])"},
      {"QORDlgSeparator::QORDlgSeparator", R"(["Frame","Separator",0])"},
      {"QORDlgCheckButton::QORDlgCheckButton", R"(["Frame","Button",0])"},
  };
  // Must be an ASSERT, since the loop below indexes entries by the expected size.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i]["call"], expected[i].first);
    EXPECT_EQ(entries[i]["self"], entries[i]["args"][1]);
    // Parsing the expected text compares JSON values, so a style must be a number and spacing does
    // not matter.
    EXPECT_EQ(entries[i]["args"], nlohmann::json::parse(expected[i].second));
  }

  // Frames answer from their class description, whose chain the page's
  // own description builds on.
  EXPECT_STREQ(frame->IsA(), "QORDlgFrame");
  EXPECT_EQ(frame->GetMetaObject(), QORDlgFrame::MetaObject());
  for (const char* base : {"QORDlgFrame", "QORDialog", "QORCommand", "QORBaseUnknown"}) {
    EXPECT_NE(frame->IsAKindOf(base), 0) << base;
  }
  EXPECT_EQ(frame->IsAKindOf("QORDlgCheckButton"), 0);
  // The container was created as a QOREditorPage but answers with the frame's class name.
  EXPECT_STREQ(container->IsA(), "QORDlgFrame");
  delete window;
}

}  // namespace
}  // namespace dialogtest
