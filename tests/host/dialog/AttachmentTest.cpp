// SPDX-License-Identifier: Apache-2.0
// Attachments: the widget lists, the records kept in call order, the grid
// cells they give, and the Part page's layout.
#include "DialogTestSupport.h"

#include <functional>

namespace dialogtest {
namespace {

// Checks how a frame turns attachment calls into stored records and then into grid cells. Each
// test makes calls on one frame and reads the result back three ways: from GetAttachments() for
// what was kept, from GetCell() for the place a widget ends up in, and from the trace for the call
// as it was made. The fixture gives every test a new window holding a frame with three labels. The
// last test applies the same rules to the whole Part page tree.
class Attachments : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = new QORDlgWindow(nullptr, "Window", 0);
    m_frame = new QORDlgFrame(m_window, "Frame", 0x80000);
    a = new QORDlgLabel(m_frame, "a", 0);
    b = new QORDlgLabel(m_frame, "b", 0);
    c = new QORDlgLabel(m_frame, "c", 0);
  }
  // Only the window is deleted; the frame and the labels hang below it through their parent
  // arguments.
  void TearDown() override {
    qorhost::trace::Stop();
    delete m_window;
  }
  // Needs at least one earlier attachment call, since back() on an empty vector is undefined. The
  // list is copied out of the record.
  std::vector<QORDialog*> Last() const { return m_frame->GetAttachments().back().widgets; }

  QORDlgWindow* m_window = nullptr;
  QORDlgFrame* m_frame = nullptr;
  QORDialog* a = nullptr;
  QORDialog* b = nullptr;
  QORDialog* c = nullptr;
};

// The calls are variadic, so a null marks the end of the list. In the second case b and c follow
// the null and are not stored, which leaves only a.
TEST_F(Attachments, AListEndsAtItsFirstNull) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"three",
       [&] { m_frame->SetVerticalAttachment(0, QORDlgTopOrLeft, a, b, c, nullptr); },
       {"a", "b", "c"}},
      {"null in the middle",
       [&] { m_frame->SetHorizontalAttachment(1, QORDlgTopOrLeft, a, nullptr, b, c, nullptr); },
       {"a"}},
      {"null first",
       [&] { m_frame->SetVerticalAttachment(2, QORDlgTopOrLeft, nullptr, a, nullptr); },
       {}},
      {"one", [&] { m_frame->SetHorizontalAttachment(3, QORDlgRightOrBottom, c, nullptr); }, {"c"}},
  };
  // Started after SetUp has built the widgets, so their constructors leave no entries. Each pass
  // then expects exactly one entry, which also requires TakeEntries() to empty the trace.
  qorhost::trace::StartInMemory();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.call();
    std::vector<std::string> stored;
    for (const QORDialog* w : Last()) stored.emplace_back(w->GetName());
    EXPECT_EQ(stored, k.expected);
    const auto entries = qorhost::trace::TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["self"], "Frame");
    // The third argument in the trace is the list of widget names, cut at the same null as the
    // stored record.
    EXPECT_EQ(entries[0]["args"][2], nlohmann::json(k.expected));
  }
}

// The indexes 3, 7 and 0 are out of order on purpose: records follow the calls and are not sorted.
// The last call names no widget and still leaves a record.
TEST_F(Attachments, EveryCallIsKeptInOrder) {
  m_frame->SetVerticalAttachment(3, QORDlgRightOrBottom, b, nullptr);
  m_frame->SetHorizontalAttachment(7, QORDlgTopOrLeftAndRightOrBottom, a, b, nullptr);
  m_frame->SetVerticalAttachment(0, QORDlgTopOrLeft, nullptr);
  const auto& r = m_frame->GetAttachments();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].vertical);
  EXPECT_EQ(r[0].index, 3);
  EXPECT_EQ(r[0].kind, QORDlgRightOrBottom);
  EXPECT_FALSE(r[1].vertical);
  EXPECT_EQ(r[1].index, 7);
  EXPECT_EQ(r[1].kind, QORDlgTopOrLeftAndRightOrBottom);
  EXPECT_EQ(r[1].widgets, (std::vector<QORDialog*>{a, b}));
  EXPECT_TRUE(r[2].widgets.empty());
}

// The stranger is a child of the window, not of the frame. It is left out without ending the list,
// unlike a null, so b after it is still stored.
TEST_F(Attachments, OnlyTheFramesOwnChildrenTakeAPlace) {
  auto* stranger = new QORDlgLabel(m_window, "stranger", 0);
  m_frame->SetVerticalAttachment(0, QORDlgTopOrLeft, a, stranger, b, nullptr);
  EXPECT_EQ(Last(), (std::vector<QORDialog*>{a, b}));
  EXPECT_FALSE(m_frame->GetCell(stranger).attached);
}

TEST_F(Attachments, KindsGiveCells) {
  struct Call {
    bool vertical;
    unsigned short index;
    QORDlgAttachment kind;
  };
  struct Case {
    const char* what;
    std::vector<Call> calls;
    QORDlgGridCell cell;  // column, columnEnd, row, rowEnd, stretch, attached
  };
  // Vertical calls set columns and horizontal calls set rows. A trailing edge on a column turns
  // stretch on, while kind 5 on a row leaves it off. When the edges are reversed the cell is put
  // in order: leading at 3 and trailing at 1 give columns 1 to 3. An offset alone leaves the
  // widget unattached, with the same cell as no call at all.
  const Case cases[] = {
      {"leading edge only: natural size", {{true, 2, QORDlgTopOrLeft}}, {2, 2, 0, 0, false, true}},
      {"trailing edge only: stands there, stretches",
       {{true, 1, QORDlgRightOrBottom}},
       {1, 1, 0, 0, true, true}},
      {"leading and trailing: spans",
       {{true, 0, QORDlgTopOrLeft}, {true, 1, QORDlgRightOrBottom}},
       {0, 1, 0, 0, true, true}},
      {"kind 5 on a row fills it",
       {{false, 4, QORDlgTopOrLeftAndRightOrBottom}},
       {0, 0, 4, 4, false, true}},
      {"kind 5 on a column",
       {{true, 3, QORDlgTopOrLeftAndRightOrBottom}},
       {3, 3, 0, 0, true, true}},
      {"the latest call wins",
       {{true, 0, QORDlgTopOrLeft}, {true, 2, QORDlgTopOrLeft}},
       {2, 2, 0, 0, false, true}},
      {"edges given the wrong way round",
       {{true, 3, QORDlgTopOrLeft}, {true, 1, QORDlgRightOrBottom}},
       {1, 3, 0, 0, true, true}},
      {"an offset alone places nothing", {{true, 1, QORDlgOffset}}, {0, 0, 0, 0, false, false}},
      {"no attachment", {}, {0, 0, 0, 0, false, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new label for each case, deleted at its end, keeps the calls of one case from adding to
    // the cell of the next.
    auto* w = new QORDlgLabel(m_frame, "w", 0);
    for (const Call& call : k.calls) {
      if (call.vertical) {
        m_frame->SetVerticalAttachment(call.index, call.kind, w, nullptr);
      } else {
        m_frame->SetHorizontalAttachment(call.index, call.kind, w, nullptr);
      }
    }
    const QORDlgGridCell got = m_frame->GetCell(w);
    EXPECT_EQ(got.column, k.cell.column);
    EXPECT_EQ(got.columnEnd, k.cell.columnEnd);
    EXPECT_EQ(got.row, k.cell.row);
    EXPECT_EQ(got.rowEnd, k.cell.rowEnd);
    EXPECT_EQ(got.stretch, k.cell.stretch);
    EXPECT_EQ(got.attached, k.cell.attached);
    delete w;
  }
}

TEST_F(Attachments, ThePartPageLaysOutAsAColumnOfGroups) {
  qorhost::trace::StartInMemory();
  PartLikePage* page = BuildPartTree(m_window);
  ASSERT_NE(page, nullptr);

  // Page frames: one row each, in page order, across both columns.
  int row = 0;
  // The builder attaches each page frame with its leading edge at column 0 and its trailing edge
  // at column 1, hence the stretched span from 0 to 1. Rows come from a frame's position in the
  // page list, although the frames were created in another order.
  for (const PartOption& o : PartOptions()) {
    for (const char* name : {o.titleFrame, o.optionFrame}) {
      if (name == nullptr) continue;
      SCOPED_TRACE(name);
      const QORDlgGridCell cell = page->GetCell(page->FindDescendant(name));
      EXPECT_TRUE(cell.attached);
      EXPECT_EQ(cell.row, row);
      EXPECT_EQ(cell.rowEnd, row);
      EXPECT_EQ(cell.column, 0);
      EXPECT_EQ(cell.columnEnd, 1);
      EXPECT_TRUE(cell.stretch);
      ++row;
    }
  }
  // Makes sure the loop really met all the frames; a shorter option list would otherwise pass
  // unnoticed.
  EXPECT_EQ(row, 11);

  // A heading row: label first, then the separator stretching to column 3.
  auto* title = static_cast<QORDlgFrame*>(page->FindDescendant("TRFrameTitle"));
  // The label has only a leading edge at column 0, so it keeps its natural size. The separator has
  // only a trailing edge at column 3, so it stands there and stretches.
  const QORDlgGridCell label = title->GetCell(title->FindDescendant("labelTRFrame"));
  const QORDlgGridCell separator = title->GetCell(title->FindDescendant("separatorTRFrame"));
  EXPECT_EQ(label.row, separator.row);
  EXPECT_LT(label.column, separator.column);
  EXPECT_FALSE(label.stretch);
  EXPECT_TRUE(separator.stretch);
  // An option row: lock first, then the check button stretching.
  auto* option = static_cast<QORDlgFrame*>(page->FindDescendant("PanelVidFrame"));
  // The lock is created before or after its button depending on the option, so columns 0 and 1 can
  // only come from the attachments.
  const QORDlgGridCell lock = option->GetCell(option->FindDescendant("LockPanelVid"));
  const QORDlgGridCell button = option->GetCell(option->FindDescendant("DisplayVidPanelChkBtn"));
  EXPECT_EQ(lock.row, button.row);
  EXPECT_EQ(lock.column, 0);
  EXPECT_EQ(button.column, 1);
  EXPECT_TRUE(button.stretch);

  // The trace shows the calls as made.
  bool seen = false;
  // The arguments are the index 0, the kind 5 and the widget names in call order. The seen flag is
  // needed because the loop would also pass if no entry matched.
  for (const auto& e : qorhost::trace::TakeEntries()) {
    if (e["call"] == "QORDlgFrame::SetHorizontalAttachment" && e["self"] == "PanelVidFrame") {
      EXPECT_EQ(e["args"],
                nlohmann::json::parse(R"([0,5,["LockPanelVid","DisplayVidPanelChkBtn"]])"));
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace dialogtest
