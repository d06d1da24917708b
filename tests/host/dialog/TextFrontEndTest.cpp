// SPDX-License-Identifier: Apache-2.0
// The text front end (drawing and JSON dump of a tree), the warning panel
// and the application frame.
#include "DialogTestSupport.h"
#include "QORApplicationFrame.h"
#include "QORWarningPanel.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/TextFrontEnd.h"

namespace dialogtest {
namespace {

// Short texts, so the drawing below stays readable; DisplaySurfaceIWO has
// none and shows its name.
constexpr const char* kPageTexts =
    "PartSettingsframe = Part\n"
    "labelThreadFrame = Threads\n"
    "DisplayThread = Show threads\n"
    "DisplayThreadStd = Standard threads\n"
    "LabelColorFrame = Colour\n"
    "DisplayColor = Surface colours\n"
    "labelTRFrame = Results\n"
    "DisplayTR = Keep results\n"
    "LabelPanelVidFrame = Vid panel\n"
    "DisplayVidPanelChkBtn = Show the Vid panel\n"
    "labelSurfaceIWOFrame = Surface IWO\n"
    "DisplayTRParms = Results make parts larger.\\nTurn them off to keep parts small.\n";

class TextFrontEnd : public ::testing::Test {
 protected:
  // The tree is built from the options' table with every lock open, except one locked with an
  // origin and one left without information. The button states then give the drawing a checked, an
  // unchecked and an unknown case.
  void SetUp() override {
    // The options come from the schema on the default resource path, read
    // before this test replaces the path.
    ASSERT_FALSE(PartOptions().empty());
    m_dir.Write("QORPrtPropertyFrame.qres", kPageTexts);
    qorhost::resources::SetSearchPath({m_dir.Path().string()});
    m_window = new QORDlgWindow(nullptr, "Window", 0);
    std::map<std::string, QORSettingInfo> infos;
    for (const PartOption& o : PartOptions()) infos[o.key] = FilledInfo(o.key, false);
    // Replaces the open entry that the loop has just made for this key.
    infos["PRT_Settings_Thread_Standard"] =
        FilledInfo("PRT_Settings_Thread_Standard", true, true, 1, "/srv/admin.sqlite");
    infos.erase("PRT_Settings_Surface_IWO");  // as when no repository was found
    m_page = BuildPartTree(m_window, infos);
    // An ASSERT, because Button searches below the page.
    ASSERT_NE(m_page, nullptr);
    Button("DisplayThread")->SetState(QORDlgChecked, 1);
    Button("DisplayThreadStd")->SetState(QORDlgChecked, 1);
    Button("DisplayTR")->SetState(0x12345, 1);
  }
  // The page belongs to the window and goes with it, so m_page is not deleted separately.
  void TearDown() override {
    delete m_window;
    qorhost::trace::Stop();
    qorhost::resources::UseDefaultSearchPath();
  }
  // A button sits inside its option's frame, so the table supplies the frame for the path, as in
  // "ThreadFrameStd/DisplayThreadStd". A name that is no option's button gives null, and SetUp
  // dereferences the result at once, so its names must be in the table.
  QORDlgCheckButton* Button(const char* name) const {
    for (const PartOption& o : PartOptions()) {
      if (std::string(o.button) == name) {
        return dynamic_cast<QORDlgCheckButton*>(
            m_page->FindDescendant((std::string(o.optionFrame) + "/" + name).c_str()));
      }
    }
    return nullptr;
  }

  qortest::TemporaryFolder m_dir{"qor-dialog"};
  QORDlgWindow* m_window = nullptr;
  PartLikePage* m_page = nullptr;
};

TEST_F(TextFrontEnd, DrawsThePageAsAColumnOfGroups) {
  // A locked option gets a second line with the administrator's value and its origin. A state that
  // is neither checked nor unchecked is drawn as [?] with its code. Surface IWO has a lock without
  // information, hence the dashes, and no text for its button, hence the name.
  const std::string expected =
      "Part\n"
      "====\n"
      "\n"
      "Threads --------------------------------\n"
      "[open]   [x] Show threads\n"
      "[locked] [x] Standard threads\n"
      "             locked by the administrator, value 1 (/srv/admin.sqlite)\n"
      "\n"
      "Colour ---------------------------------\n"
      "[open]   [ ] Surface colours\n"
      "\n"
      "Results --------------------------------\n"
      "[open]   [?] Keep results (unknown state 0x12345)\n"
      "\n"
      "Vid panel ------------------------------\n"
      "[open]   [ ] Show the Vid panel\n"
      "\n"
      "Surface IWO ----------------------------\n"
      "[------] [ ] DisplaySurfaceIWO\n";
  // Started after SetUp, so an entry could come only from the drawing itself.
  qorhost::trace::StartInMemory();
  // The 40 is the width to which the group headings are filled with dashes.
  EXPECT_EQ(qorhost::frontend::DrawText(*m_page, {40, true}), expected);
  EXPECT_TRUE(qorhost::trace::TakeEntries().empty()) << "drawing is not a module's call";
}

TEST_F(TextFrontEnd, DumpsEveryWidgetAsJson) {
  qorhost::trace::StartInMemory();
  const nlohmann::json page = qorhost::frontend::DumpJson(*m_page);
  EXPECT_TRUE(qorhost::trace::TakeEntries().empty());

  EXPECT_EQ(page["class"], "QORDlgFrame");
  EXPECT_EQ(page["parent"], "Window");
  EXPECT_EQ(page["style"], 0x80000);
  EXPECT_EQ(page["text"], "Part");
  EXPECT_EQ(page["resourceFile"], "QORPrtPropertyFrame");
  EXPECT_EQ(page["children"].size(), 11u);
  const nlohmann::json& attachments = page["attachments"];
  ASSERT_EQ(attachments.size(), 13u);  // two column calls, then one row per frame
  EXPECT_EQ(attachments[0]["direction"], "vertical");
  EXPECT_EQ(attachments[1]["kind"], 4);
  // The page has 11 children and the second column call lists as many. With the two column calls
  // and 11 rows this makes the 13 attachments.
  EXPECT_EQ(attachments[1]["widgets"].size(), 11u);
  EXPECT_EQ(attachments[2]["widgets"], nlohmann::json::parse(R"(["ThreadFrameTitle"])"));
  EXPECT_EQ(attachments[4]["widgets"], nlohmann::json::parse(R"(["ThreadFrameStd"])"));

  // Walks the tree depth first; walk is a std::function so that it can call itself. The result
  // points into page and is valid only as long as page is. Reading a missing key of a const JSON
  // object is not allowed, so a visited node must have both "path" and "children".
  auto find = [&page](const std::string& path) {
    std::function<const nlohmann::json*(const nlohmann::json&)> walk =
        [&](const nlohmann::json& w) -> const nlohmann::json* {
      if (w["path"] == path) return &w;
      for (const auto& c : w["children"]) {
        if (const auto* found = walk(c)) return found;
      }
      return nullptr;
    };
    return walk(page);
  };
  // An absent path gives null, so each search is followed by an ASSERT before it is dereferenced.
  const nlohmann::json* standard = find("PartSettingsframe/ThreadFrameStd/DisplayThreadStd");
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ((*standard)["class"], "QORDlgCheckButton");
  EXPECT_EQ((*standard)["parent"], "ThreadFrameStd");
  EXPECT_EQ((*standard)["checked"], "checked");
  // The administrator's lock makes the button insensitive, and the reason names the lock
  // responsible.
  EXPECT_EQ((*standard)["sensitive"], false);
  EXPECT_NE((*standard)["insensitiveReason"].get<std::string>().find("LockThreadStd"),
            std::string::npos);
  EXPECT_EQ(
      (*standard)["cell"],
      nlohmann::json::parse(R"({"column":1,"columnEnd":1,"row":0,"rowEnd":0,"stretch":true})"));

  const nlohmann::json* lock = find("PartSettingsframe/ThreadFrameStd/LockThreadStd");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ((*lock)["lock"], nlohmann::json::parse(R"({
      "filled": true, "repository": "Part", "key": "PRT_Settings_Thread_Standard",
      "locked": true, "adminValue": 1, "origin": "/srv/admin.sqlite",
      "associated": ["DisplayThreadStd"]})"));
  const nlohmann::json* unfilled = find("PartSettingsframe/SurfaceIWOFrame/LockSurfaceIWO");
  ASSERT_NE(unfilled, nullptr);
  EXPECT_EQ((*unfilled)["lock"]["filled"], false);
  // A lock without information still has the key adminValue, holding null, so it cannot be
  // mistaken for a value of 0.
  EXPECT_EQ((*unfilled)["lock"]["adminValue"], nullptr);

  const nlohmann::json* tr = find("PartSettingsframe/TRFrame/DisplayTR");
  ASSERT_NE(tr, nullptr);
  // The raw code is kept beside the word "unknown", so the dump loses nothing.
  EXPECT_EQ((*tr)["state"], 0x12345);
  EXPECT_EQ((*tr)["checked"], "unknown");
  EXPECT_EQ((*tr)["textFound"], true);
  const nlohmann::json* iwo = find("PartSettingsframe/SurfaceIWOFrame/DisplaySurfaceIWO");
  ASSERT_NE(iwo, nullptr);
  EXPECT_EQ((*iwo)["text"], "DisplaySurfaceIWO");
  // The text alone could pass for a real one; this flag tells a reader that it is only the
  // widget's name.
  EXPECT_EQ((*iwo)["textFound"], false);
}

TEST_F(TextFrontEnd, TheWarningPanelShowsItsTextOnStandardError) {
  // A null in shown means that the exact wording is left open and only the word "refused" is
  // looked for.
  struct Case {
    const char* file;
    const char* key;
    long result;
    const char* shown;
  };
  // The \n written in the resource text becomes a real line break, and the second line is indented
  // by 9 blanks, the length of "warning: ". A missing key still shows a warning, with the key in
  // place of the text, but the result tells the caller. A file name with a path in it is refused.
  const Case cases[] = {
      {.file = "QORPrtPropertyFrame",
       .key = "DisplayTRParms",
       .result = QOR_S_OK,
       .shown = "warning: Results make parts larger.\n"
                "         Turn them off to keep parts small.\n"},
      {.file = "QORPrtPropertyFrame",
       .key = "NoSuchMessage",
       .result = QOR_E_NOTFOUND,
       .shown = "warning: NoSuchMessage (no text under this key in the resource file "
                "QORPrtPropertyFrame)\n"},
      {.file = "../QORPrtPropertyFrame",
       .key = "DisplayTRParms",
       .result = QOR_E_INVALIDARG,
       .shown = nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    qorhost::trace::StartInMemory();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ThrowWarningPanel(c.file, c.key), c.result);
    // Ends the capture before the checks run, so their own output is not swallowed.
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.shown != nullptr) {
      EXPECT_EQ(err, c.shown);
    } else {
      EXPECT_NE(err.find("refused"), std::string::npos) << err;
    }
    const auto entries = qorhost::trace::TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["call"], "ThrowWarningPanel");
    // A free function has no object, so the entry has no "self", unlike the entries of methods.
    EXPECT_FALSE(entries[0].contains("self"));
    EXPECT_EQ(entries[0]["args"], nlohmann::json::array({c.file, c.key}));
    // The result is traced for the failing calls too.
    EXPECT_EQ(entries[0]["result"]["code"], c.result);
  }
}

TEST(ApplicationFrame, ExistsOnlyOnceTheHostHasCreatedIt) {
  // The starting count, compared after the shutdown to show that nothing was left allocated.
  const long live = qorhost::fault::LiveAllocations();
  EXPECT_EQ(QORApplicationFrame::GetFrame(), nullptr);

  QORApplicationFrame* bare = qorhost::HostSide::CreateFrame(nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(QORApplicationFrame::GetFrame(), bare);
  // Without a name the frame exists but has no main window, so callers have to expect null here.
  EXPECT_EQ(bare->GetMainWindow(), nullptr);
  EXPECT_EQ(qorhost::HostSide::CreateFrame("Ignored"), bare) << "one frame per process";
  qorhost::HostSide::DestroyFrame();
  EXPECT_EQ(QORApplicationFrame::GetFrame(), nullptr);

  qorhost::trace::StartInMemory();
  QORApplicationFrame* frame = qorhost::HostSide::CreateFrame("MainWindow");
  ASSERT_NE(frame, nullptr);
  QORDlgWindow* main = frame->GetMainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->GetName(), "MainWindow");
  // Neither the window nor the label is deleted by this test; they hang under the main window and
  // must go with the frame at shutdown.
  new QORDlgLabel(new QORDlgWindow(main, "Options", 0), "Label", 0);
  // Only two calls are recorded: creating the frame on the host's side and constructing the
  // windows leave no entries.
  EXPECT_EQ(
      CallNames(qorhost::trace::TakeEntries()),
      (std::vector<std::string>{"QORApplicationFrame::GetMainWindow", "QORDlgLabel::QORDlgLabel"}));
  qorhost::trace::Stop();

  // The host's shut-down takes the frame and every window under it.
  qorhost::Shutdown();
  EXPECT_EQ(qorhost::HostSide::CurrentFrame(), nullptr);
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live);

  // The first allocation is the frame's and succeeds; the second fails. The frame must then exist
  // without a main window instead of failing as a whole.
  qorhost::fault::FailNthAllocation(2);  // the main window's storage
  frame = qorhost::HostSide::CreateFrame("MainWindow");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetMainWindow(), nullptr);
  qorhost::HostSide::DestroyFrame();
  // Clears the planned failure so that it cannot strike in a later test.
  qorhost::fault::Reset();
}

}  // namespace
}  // namespace dialogtest
