// SPDX-License-Identifier: Apache-2.0
// Resource files: the parser's rules, where files are found, the lookup of
// widgets' texts through the levels, and the Part page's own file.
#include "DialogTestSupport.h"

#include <fstream>
#include <sstream>

namespace dialogtest {
namespace {

using qorhost::resources::ParseError;
using qorhost::resources::ResourceTable;
using qorhost::resources::Status;

TEST(ResourceParser, MalformedFilesAreErrorsNamingFileAndLine) {
  // The line is 0 where the whole file is at fault. The text in says need only occur somewhere in
  // the message.
  struct Case {
    std::string content;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"A = fine\nno equals sign\n", 2, "expected 'Key = text'"},
      {"# comment\n\n   = text\n", 3, "missing key"},
      {"1st = text", 1, "bad key '1st'"},
      {"two words = text", 1, "bad key 'two words'"},
      {"Käse = text", 1, "bad key"},
      {std::string(129, 'k') + " = text", 1, "bad key"},
      {"A = one\r\nB = two\r\nA = three\r\n", 3, "duplicate key 'A' (first on line 1)"},
      {"A = what \\q is this", 1, "unknown escape"},
      {"A = dangling \\", 1, "a backslash ends the line"},
      {"A = \xC3\x28", 1, "invalid UTF-8 at column 5"},
      {"A = \xED\xA0\x80", 1, "invalid UTF-8"},          // a surrogate
      {"A = \xC0\xAF", 1, "invalid UTF-8"},              // overlong
      {"A = \xF4\x90\x80\x80", 1, "invalid UTF-8"},      // above U+10FFFF
      {"A = ok\nB = cut \xE2\x82", 2, "invalid UTF-8"},  // truncated sequence
      {"A = bell\x07", 1, "control character"},
      {std::string("A = nul\0byte", 12), 1, "control character"},
      {"A = x\rB = y", 1, "control character"},  // a lone carriage return
      {std::string(qorhost::resources::kMaxFileSize + 1, '#'), 0, "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Filled beforehand, so the test shows that a failed parse empties the table and does not
    // merely leave it alone.
    ResourceTable table{{"stale", "entry"}};
    ParseError error;
    EXPECT_FALSE(qorhost::resources::Parse(c.content, "dir/Page.qres", &table, &error));
    EXPECT_TRUE(table.empty()) << "a bad file gives no texts";
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    // rfind with position 0 can match only at the start, so this checks a prefix such as
    // "dir/Page.qres:2: ".
    EXPECT_EQ(error.What().rfind("dir/Page.qres:" + std::to_string(c.line) + ": ", 0), 0u)
        << error.What();
  }
}

TEST(ResourceParser, ReadsTheDocumentedFormat) {
  // The text begins with a UTF-8 byte order mark, mixes CR LF with LF, holds a line of blanks only
  // and ends without a line break; none of this may reach a key or a text.
  const std::string content =
      "\xEF\xBB\xBF# texts\r\n"
      "\n"
      "   \t\n"
      "  Plain   =   spaced out  \n"
      "Escapes = a\\nb\\tc\\\\d\n"
      "Hash = # not a comment\n"
      "Equals = x = y\n"
      "Empty =\n"
      "Unicode = Öl, 価格, \xF0\x9F\x94\x92\n"
      "dotted.key-1 = ok";
  ResourceTable table;
  ParseError error;
  ASSERT_TRUE(qorhost::resources::Parse(content, "f", &table, &error)) << error.What();
  // Only the first equals sign splits a line, so "Equals = x = y" gives "x = y". A hash starts a
  // comment only at the start of a line, and an empty text is an entry, not an error. The tables
  // are compared whole, so an extra entry fails too.
  const ResourceTable expected = {
      {"Plain", "spaced out"},
      {"Escapes", "a\nb\tc\\d"},
      {"Hash", "# not a comment"},
      {"Equals", "x = y"},
      {"Empty", ""},
      {"Unicode", "Öl, 価格, \xF0\x9F\x94\x92"},
      {"dotted.key-1", "ok"},
  };
  EXPECT_EQ(table, expected);
}

// A resource-owning frame: its own file at level 0, its parent's above.
class OwningFrame : public QORDlgFrame {
 public:
  // The file name is kept as a pointer, not copied, so it must outlive the frame; the tests pass
  // string literals.
  OwningFrame(QORDialog* parent, const char* name, const char* file)
      : QORDlgFrame(parent, name, 0x80000), m_file(file) {}
  // The frame's own file takes up level 0, so a higher level goes to the base class reduced by
  // one: level 1 here is asked of the base as level 0. The const_cast only serves the return type;
  // callers must not write through the result.
  char* GetResourceFilename(int level) const override {
    ++asked;
    if (level <= 0) return const_cast<char*>(m_file);
    return QORDialog::GetResourceFilename(level - 1);
  }
  mutable int asked = 0;

 private:
  const char* m_file;
};

// A frame that names a file at every level.
class EndlessFrame : public QORDlgFrame {
 public:
  using QORDlgFrame::QORDlgFrame;
  // It ignores the level and never returns null, so a lookup that finds nothing is ended by the
  // cap on levels alone.
  char* GetResourceFilename(int) const override {
    ++asked;
    return const_cast<char*>("Outer");
  }
  // Counts the levels tried; mutable because the counting happens in a const method.
  mutable int asked = 0;
};

class Resources : public ::testing::Test {
 protected:
  void SetUp() override { qorhost::resources::SetSearchPath({m_dir.Path().string()}); }
  // The search path and the messages outlive a fixture. The messages are taken here so that a test
  // which counts them does not find those of the test before.
  void TearDown() override {
    qorhost::resources::UseDefaultSearchPath();
    qorhost::resources::TakeMessages();
  }
  qortest::TemporaryFolder m_dir{"qor-dialog"};
  // Collects the problems reported during a test, so that tests can count them and check their
  // wording.
  RecordingFrontEnd m_frontEnd;
};

TEST_F(Resources, AWidgetsTextIsLookedUpLevelByLevel) {
  m_dir.Write("Outer.qres", "Button = outer button\nLabel = outer label\n");
  m_dir.Write("Page.qres", "Button = page button\n");
  auto* window = new QORDlgWindow(nullptr, "Window", 0);
  // The tree is Window, Outer, Page, Frame, from the outside in. Both files hold the key Button,
  // so the result shows which level was asked first.
  auto* outer = new OwningFrame(window, "Outer", "Outer");
  auto* page = new OwningFrame(outer, "Page", "Page");
  auto* frame = new QORDlgFrame(page, "Frame", 0x80000);  // owns no file itself
  struct Case {
    QORDialog* widget;
    const char* text;
    Status status;
  };
  // Frame has no file, so level 0 for its children is Page.qres. Button is found there, Label only
  // one level up in Outer.qres, and Missing in neither. The last label hangs directly under the
  // window, above both owning frames, so their Button entries do not apply to it and it shows its
  // own name.
  const Case cases[] = {
      {new QORDlgCheckButton(frame, "Button", 0), "page button", Status::Found},  // level 0
      {new QORDlgLabel(frame, "Label", 0), "outer label", Status::Found},         // level 1
      {new QORDlgLabel(frame, "Missing", 0), "Missing", Status::NoSuchKey},       // its name
      {new QORDlgLabel(window, "Button", 0), "Button", Status::NoSuchFile},       // no file at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = qorhost::resources::FindWidgetText(*c.widget);
    // FindWidgetText gives a text to show even when nothing was found, and its status tells the
    // cases apart. WidgetText gives the same text alone, and TextOf has a value only for a real
    // find.
    EXPECT_EQ(found.text, c.text);
    EXPECT_EQ(found.status, c.status);
    EXPECT_EQ(qorhost::resources::WidgetText(*c.widget), c.text);
    EXPECT_EQ(qorhost::resources::TextOf(*c.widget).has_value(), c.status == Status::Found);
  }
  // Falling back to the widget's name is not reported as a problem, neither for a missing key nor
  // for a missing file.
  EXPECT_TRUE(m_frontEnd.problems.empty());

  // Levels are capped: a widget whose files never end still gets its name.
  auto* endless = new EndlessFrame(window, "Endless", 0x80000);
  // Outer.qres has no key Nowhere, so the search runs through the levels up to the cap, asking the
  // frame once for each.
  auto* label = new QORDlgLabel(endless, "Nowhere", 0);
  EXPECT_EQ(qorhost::resources::WidgetText(*label), "Nowhere");
  EXPECT_EQ(endless->asked, qorhost::resources::kMaxLevels);
  // These tests build their own window, so they delete it themselves; the fixture knows nothing of
  // it.
  delete window;
}

TEST_F(Resources, FilesAreFoundOnThePathParsedOnceAndTheirProblemsReportedOnce) {
  qortest::TemporaryFolder second{"qor-dialog"};
  second.Write("Both.qres", "K = second\n");
  second.Write("Only.qres", "K = only in the second\n");
  m_dir.Write("Both.qres", "K = first\n");
  const std::string bad = m_dir.Write("Bad.qres", "K = fine\nbroken line\n");
  // The order matters: m_dir comes first, so its Both.qres hides the one in the second folder,
  // while Only.qres is still found behind it.
  qorhost::resources::SetSearchPath({m_dir.Path().string(), second.Path().string()});

  EXPECT_EQ(qorhost::resources::Lookup("Both", "K"), "first");
  EXPECT_EQ(qorhost::resources::Lookup("Only", "K"), "only in the second");
  EXPECT_EQ(qorhost::resources::Find("Only", "K").path, (second.Path() / "Only.qres").string());

  // Parsed once: a change on disk shows after the cache is cleared.
  m_dir.Write("Both.qres", "K = changed\n");
  EXPECT_EQ(qorhost::resources::Lookup("Both", "K"), "first");
  qorhost::resources::ClearCache();
  EXPECT_EQ(qorhost::resources::Lookup("Both", "K"), "changed");

  // The second round must return the same statuses without reporting again, which leaves two
  // problems instead of four, in the order of the first round.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(qorhost::resources::Find("Bad", "K").status, Status::BadFile);
    EXPECT_EQ(qorhost::resources::Find("Absent", "K").status, Status::NoSuchFile);
  }
  ASSERT_EQ(m_frontEnd.problems.size(), 2u);
  EXPECT_NE(m_frontEnd.problems[0].find(bad + ":2: expected 'Key = text'"), std::string::npos)
      << m_frontEnd.problems[0];
  EXPECT_NE(m_frontEnd.problems[1].find("Absent.qres not found"), std::string::npos);
  // Taking the messages gives the same list that the front end received, in the same order.
  EXPECT_EQ(qorhost::resources::TakeMessages(), m_frontEnd.problems);
}

// A file is read whole up to the size limit, and one byte past it is refused,
// whatever the size the buffer starts with.
TEST_F(Resources, AFileIsReadWholeUpToTheSizeLimit) {
  const std::size_t limit = qorhost::resources::kMaxFileSize;
  const std::string entry = "K = last\n";
  struct Case {
    std::size_t size;
    Status status;
  };
  // The entry is 9 bytes long, so the filler is 0, limit - 9 and limit - 8 bytes. The first two
  // files must be read to their very last line to find the key.
  for (const Case c : {Case{entry.size(), Status::Found}, Case{limit, Status::Found},
                       Case{limit + 1, Status::BadFile}}) {
    SCOPED_TRACE(c.size);
    // Comment lines fill the file up to its last line, the one entry.
    std::string content(c.size - entry.size(), '#');
    // The filler's last byte becomes a line break; without it the entry would be part of the
    // comment. The check for empty is needed because back() on an empty string is undefined.
    if (!content.empty()) content.back() = '\n';
    content += entry;
    m_dir.Write("Big.qres", content);
    // The same name is used for each size, so without this the result of the previous round would
    // be returned.
    qorhost::resources::ClearCache();
    const auto found = qorhost::resources::Find("Big", "K");
    EXPECT_EQ(found.status, c.status);
    if (c.status == Status::Found) {
      EXPECT_EQ(found.text, "last");
    }
  }
  // Only the file one byte over the limit may have left a message.
  const std::vector<std::string> messages = qorhost::resources::TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("larger than"), std::string::npos) << messages[0];
}

TEST_F(Resources, ANameThatIsNotAPlainFileNameIsRefused) {
  m_dir.Write("Good.qres", "K = good\n");
  const std::string outside = m_dir.Write("Outside.qres", "K = outside\n");
  std::filesystem::create_directory(m_dir.Path() / "sub");
  // The search path is the inner folder and Outside.qres lies one level above it, so "../Outside"
  // would reach a real file if the name were simply joined to the path.
  qorhost::resources::SetSearchPath({(m_dir.Path() / "sub").string()});
  // The names cover steps upwards, a leading dot, an empty name, a blank, an absolute path and a
  // line break at the end. BadName rather than NoSuchFile shows that the name itself was turned
  // down.
  for (const char* name :
       {"../Outside", "sub/../../Outside", ".hidden", "", "a b", "/etc/passwd", "Good\n"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(qorhost::resources::Find(name, "K").status, Status::BadName);
  }
  EXPECT_EQ(m_frontEnd.problems.size(), 7u);
  // Asking again for a refused name gives the same status but no eighth report.
  EXPECT_EQ(qorhost::resources::Find("../Outside", "K").status, Status::BadName);
  EXPECT_EQ(m_frontEnd.problems.size(), 7u) << "each refused name is reported once";
}

TEST_F(Resources, TheSearchPathComesFromTheEnvironmentOrTheInstallation) {
  const char* saved = std::getenv("QOR_RESOURCE_PATH");
  // Copied before the variable is changed, because setenv and unsetenv may invalidate the pointer
  // from getenv. After that, saved is only compared with null.
  const std::string keep = saved != nullptr ? saved : "";
  // SetUp has set an explicit path, which must be dropped before the environment counts.
  qorhost::resources::UseDefaultSearchPath();
  ::setenv("QOR_RESOURCE_PATH", "/one::/two", 1);
  // The empty part between the two colons is left out and does not become an entry.
  EXPECT_EQ(qorhost::resources::SearchPath(), (std::vector<std::string>{"/one", "/two"}));
  ::unsetenv("QOR_RESOURCE_PATH");
  // There is no second UseDefaultSearchPath: the default path follows the environment as it is at
  // the time of the call.
  const auto installed = qorhost::resources::SearchPath();
  ASSERT_FALSE(installed.empty());
  EXPECT_NE(installed[0].find("/../share/qor/resources"), std::string::npos) << installed[0];
  if (saved != nullptr) ::setenv("QOR_RESOURCE_PATH", keep.c_str(), 1);
}

// The user's languages from the environment, most wanted first.
TEST(Languages, ComeFromLanguageThenTheLocaleLikeAnyProgramsMessages) {
  // The default values let a case name only the variables it sets, and an expected list left out
  // means no languages.
  struct Case {
    const char* language = nullptr;  // null: the variable is not set
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
    std::vector<std::string> languages = {};
  };
  // LANGUAGE comes first and the locale follows, with its encoding or modifier cut off and then
  // its bare language: "fr:de" with en_US.UTF-8 gives fr, de, en_US, en. An empty LC_ALL counts as
  // not set. A C locale switches LANGUAGE off as well. Parts with a slash are dropped. With
  // "de:de_DE:de" and de_DE.UTF-8 the repeats go and the first places stay, giving de, de_DE.
  const Case cases[] = {
      {.lang = "de_DE.UTF-8", .languages = {"de_DE", "de"}},
      {.language = "fr:de", .lang = "en_US.UTF-8", .languages = {"fr", "de", "en_US", "en"}},
      // LC_ALL first
      {.lcAll = "de_AT@euro", .lcMessages = "fr_FR", .lang = "it_IT", .languages = {"de_AT", "de"}},
      // then LC_MESSAGES
      {.lcAll = "", .lcMessages = "fr_CA.UTF-8", .lang = "de_DE", .languages = {"fr_CA", "fr"}},
      // C: untranslated
      {.language = "fr", .lcAll = "C", .lang = "de_DE"},
      {.language = "fr", .lang = "C.UTF-8"},
      // nothing set is C
      {.language = "fr"},
      // no paths
      {.language = "../../etc:de_CH/x:de", .lang = "fr_BE", .languages = {"de", "fr_BE", "fr"}},
      // each once
      {.language = "de:de_DE:de", .lang = "de_DE.UTF-8", .languages = {"de", "de_DE"}},
  };
  for (const Case& c : cases) {
    // A null pointer must not be turned into a std::string, so a dash stands for a variable that
    // is not set.
    SCOPED_TRACE(std::string(c.language != nullptr ? c.language : "-") + " / " +
                 (c.lang != nullptr ? c.lang : "-"));
    EXPECT_EQ(qorhost::resources::LanguagesFrom(c.language, c.lcAll, c.lcMessages, c.lang),
              c.languages);
  }
}

// Each text comes from the first of the user's languages whose file has it,
// else from the untranslated file, text by text; a missing translation is
// no problem, a malformed one is; a refused name never finds a translation.
TEST_F(Resources, TranslationsFallBackTextByText) {
  m_dir.Write("Page.qres", "A = untranslated A\nB = untranslated B\nC = untranslated C\n");
  std::filesystem::create_directories(m_dir.Path() / "de");
  std::filesystem::create_directories(m_dir.Path() / "de_AT");
  std::filesystem::create_directories(m_dir.Path() / "fr");
  m_dir.Write("de/Page.qres", "A = deutsch A\nB = deutsch B\n");
  m_dir.Write("de_AT/Page.qres", "A = österreichisch A\n");
  m_dir.Write("fr/Page.qres", "A = français A\nno equals sign\n");
  m_dir.Write("de/Other.qres", "X = deutsch X\n");
  const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The four variables are removed first, so the locale of the machine cannot leak in. The cache
  // is cleared last, so that nothing kept from the previous locale answers.
  const auto withLocale = [&](const char* language, const char* lang) {
    for (const char* v : kVariables) unsetenv(v);
    if (language != nullptr) setenv("LANGUAGE", language, 1);
    setenv("LANG", lang, 1);
    qorhost::resources::ClearCache();
  };

  // de_AT gives the languages de_AT and de, so A stops at the first, B at the second, and C falls
  // through to the untranslated file.
  withLocale(nullptr, "de_AT.UTF-8");
  EXPECT_EQ(qorhost::resources::Lookup("Page", "A"), "österreichisch A");
  EXPECT_EQ(qorhost::resources::Lookup("Page", "B"), "deutsch B");
  EXPECT_EQ(qorhost::resources::Lookup("Page", "C"), "untranslated C");
  EXPECT_EQ(qorhost::resources::Find("Page", "D").status, Status::NoSuchKey);
  // Translation looks at the language folders only, so C has none although Lookup finds it.
  EXPECT_EQ(qorhost::resources::Translation("Page", "C"), std::nullopt);
  // A translation without its untranslated file still counts.
  EXPECT_EQ(qorhost::resources::Lookup("Other", "X"), "deutsch X");
  // de/Other.qres exists, yet a name with a slash is refused before it can pick a language folder
  // by itself. The two attempts leave one problem.
  EXPECT_EQ(qorhost::resources::Lookup("de/Other", "X"), std::nullopt);
  EXPECT_EQ(qorhost::resources::Lookup("de/Other", "X"), std::nullopt);  // cached refusal
  EXPECT_TRUE(m_frontEnd.problems.size() == 1 &&
              m_frontEnd.problems[0].find("refused") != std::string::npos);
  m_frontEnd.problems.clear();

  // Missing translations (it) say nothing; a malformed one (fr) is reported
  // and skipped.
  withLocale("it:fr", "de_DE.UTF-8");
  // The languages are it, fr, de_DE and de. The French A is not used although its line is well
  // formed, because one bad line rejects the file; the first usable A is the one in de.
  EXPECT_EQ(qorhost::resources::Lookup("Page", "A"), "deutsch A");
  ASSERT_EQ(m_frontEnd.problems.size(), 1u);
  EXPECT_NE(m_frontEnd.problems[0].find("fr/Page.qres:2"), std::string::npos)
      << m_frontEnd.problems[0];

  // This locale gives no languages, so the German files are passed over even though they are
  // there.
  withLocale(nullptr, "C.UTF-8");
  EXPECT_EQ(qorhost::resources::Lookup("Page", "A"), "untranslated A");
  for (const char* v : kVariables) unsetenv(v);
  qorhost::resources::ClearCache();
}

// The page's texts and its warning in each shipped language: every key of
// the untranslated file, and no other.
TEST(PartResources, EveryLanguageTranslatesEveryText) {
  RecordingFrontEnd frontEnd;
  qorhost::resources::UseDefaultSearchPath();
  // Returns the keys in the order of the table, and the comparisons below rely on equal sets of
  // keys coming out in the same order.
  const auto keys = [](const std::string& file) {
    std::ostringstream content;
    content << std::ifstream(file).rdbuf();
    ResourceTable table;
    ParseError error;
    EXPECT_TRUE(qorhost::resources::Parse(content.str(), file, &table, &error)) << error.What();
    std::vector<std::string> out;
    for (const auto& entry : table) out.push_back(entry.first);
    return out;
  };
  const std::string dir = qorhost::resources::SearchPath().front();
  const std::vector<std::string> untranslated = keys(dir + "/QORPrtPropertyFrame.qres");
  // A file that could not be opened would give no keys, so this bound keeps empty lists from
  // comparing as equal.
  ASSERT_GT(untranslated.size(), 40u);
  for (const char* language : {"de", "fr"}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(keys(dir + "/" + language + "/QORPrtPropertyFrame.qres"), untranslated);
  }
  // The two languages are compared with each other here, not with an untranslated file.
  EXPECT_EQ(keys(dir + "/de/QORWindow.qres"), keys(dir + "/fr/QORWindow.qres"));
  EXPECT_TRUE(frontEnd.problems.empty());
}

// The Part page's own file, as installed in the build tree.
TEST(PartResources, EveryWidgetOfThePageAndTheWarningHaveAText) {
  RecordingFrontEnd frontEnd;
  qorhost::resources::UseDefaultSearchPath();
  // These are keys and must match the file letter for letter, including spellings such as
  // PanelVidFrameTittle.
  const char* names[] = {"PartSettingsframe",
                         "ThreadFrameTitle",
                         "labelThreadFrame",
                         "separatorThreadFrame1",
                         "ThreadFrame",
                         "DisplayThread",
                         "LockThread",
                         "ThreadFrameStd",
                         "DisplayThreadStd",
                         "LockThreadStd",
                         "ColorFrameTitle",
                         "LabelColorFrame",
                         "separatorColorFrame1",
                         "ColorFrame",
                         "DisplayColor",
                         "LockColor",
                         "TRFrameTitle",
                         "labelTRFrame",
                         "separatorTRFrame",
                         "TRFrame",
                         "DisplayTR",
                         "LockTR",
                         "PanelVidFrameTittle",
                         "LabelPanelVidFrame",
                         "separatorPanelVidFrame",
                         "PanelVidFrame",
                         "DisplayVidPanelChkBtn",
                         "LockPanelVid",
                         "NonManifoldWarningFrameTitle",
                         "NonManifoldWarningLabel",
                         "NonManifoldWarningSeparator",
                         "NonManifoldWarningFrame",
                         "NonManifoldWarningButton",
                         "NonManifoldWarningLock",
                         "SurfaceIWOFrameTitle",
                         "labelSurfaceIWOFrame",
                         "separatorSurfaceIWOFrame",
                         "SurfaceIWOFrame",
                         "DisplaySurfaceIWO",
                         "LockSurfaceIWO",
                         "DisplayTRParms"};
  for (const char* name : names) {
    const auto text = qorhost::resources::Lookup("QORPrtPropertyFrame", name);
    // An ASSERT, because the next line dereferences the text. It also covers the loops below,
    // which dereference without a check: their four names are in this list.
    ASSERT_TRUE(text.has_value()) << name;
    EXPECT_FALSE(text->empty()) << name;
  }
  // The abbreviations stay visible where their options are named.
  for (const char* name : {"LabelPanelVidFrame", "DisplayVidPanelChkBtn"}) {
    EXPECT_NE(qorhost::resources::Lookup("QORPrtPropertyFrame", name)->find("Vid"),
              std::string::npos);
  }
  for (const char* name : {"labelSurfaceIWOFrame", "DisplaySurfaceIWO"}) {
    EXPECT_NE(qorhost::resources::Lookup("QORPrtPropertyFrame", name)->find("IWO"),
              std::string::npos);
  }
  EXPECT_TRUE(frontEnd.problems.empty());
}

}  // namespace
}  // namespace dialogtest
