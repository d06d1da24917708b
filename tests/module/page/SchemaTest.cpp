// SPDX-License-Identifier: Apache-2.0
// The settings schema of "Part": the file the build writes is the page's
// catalogue, the host reads it from the resource path, and a schema that is
// malformed or contradicts itself is refused with a sentence saying why.
#include "PrtSettingsCatalogue.h"
#include "qorhost/Resources.h"
#include "qorhost/SettingsSchema.h"
#include "qortest/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pagetest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qorhost::settings::FindSchema;
using qorhost::settings::ParseSchema;
using qorhost::settings::SchemaKey;
using qorhost::settings::SchemaLookup;
using qorhost::settings::SettingsSchema;

// The catalogue has a null pointer where an option lacks a widget, and the parsed schema has an
// empty string. Building a std::string from null is not allowed, so the pointer is tested first.
std::string OrEmpty(const char* name) { return name != nullptr ? name : ""; }

TEST(SettingsSchema, TheGeneratedSchemaIsThePagesCatalogue) {
  const SchemaLookup found = FindSchema("Part");
  ASSERT_NE(found.schema, nullptr) << found.error;
  const SettingsSchema& s = *found.schema;
  EXPECT_EQ(s.repository, qorprt::kRepositoryName);
  // The options dialog shows the page through the module and its editor.
  EXPECT_EQ(s.module, "QORPartDesignSettings");
  EXPECT_EQ(s.editor, "QORPrtPropertyEditor");
  EXPECT_EQ(s.page, qorprt::kPageName);
  EXPECT_EQ(s.resourceFile, qorprt::kResourceFile);
  EXPECT_EQ(s.hostConstant, qorprt::kHostConstantName);
  EXPECT_EQ(s.notSetValue, qorprt::kValueNotSet);
  ASSERT_EQ(s.keys.size(), qorprt::kOptionCount);
  // Entries are matched by position, so the schema must list the options in the catalogue's order
  // as well as hold the same ones.
  for (std::size_t i = 0; i < qorprt::kOptionCount; ++i) {
    const qorprt::OptionEntry& e = qorprt::kOptions[i];
    const SchemaKey& k = s.keys[i];
    SCOPED_TRACE(e.key);
    EXPECT_EQ(k.key, e.key);
    EXPECT_EQ(k.button, e.checkButton);
    EXPECT_EQ(k.widgets.titleFrame, OrEmpty(e.titleFrame));
    EXPECT_EQ(k.widgets.headingLabel, OrEmpty(e.headingLabel));
    EXPECT_EQ(k.widgets.separator, OrEmpty(e.separator));
    EXPECT_EQ(k.widgets.optionFrame, e.optionFrame);
    EXPECT_EQ(k.widgets.lock, e.lock);
    EXPECT_EQ(k.inReset, e.inResetList);
    EXPECT_EQ(k.needsHostConstant, e.needsHostConstant);
    // The order is off, on, then the value for a button that is neither.
    EXPECT_EQ(s.WrittenValues(k), (std::vector<int>{0, 1, -2}));
    // What the host makes of any stored value is what the page shows.
    for (const int v : {-2, -1, 0, 1, 2, 5}) {
      EXPECT_EQ(s.ShownOn(k, v), qorprt::StateFromValue(e.loadRule, v) == qorprt::kStateChecked)
          << v;
    }
    // A key that is absent must show the same as one that holds the not-set value; the number form
    // of that answer is 1 for on and 0 for off.
    EXPECT_EQ(s.ShownOn(k, std::nullopt), s.ShownOn(k, qorprt::kValueNotSet));
    EXPECT_EQ(s.ShownWhenNotSetValue(k), s.ShownOn(k, std::nullopt) ? 1 : 0);
    // Find takes a key or a button name and returns the element inside the schema's own list, so
    // addresses can be compared.
    EXPECT_EQ(s.Find(e.key), &k);
    EXPECT_EQ(s.Find(e.checkButton), &k);
  }
  EXPECT_EQ(s.Find("PRT_Settings_Unknown"), nullptr);
}

// Reads again the file that the lookup found, so the tests below alter the real generated document
// and not a copy kept by hand. It depends on the search path in force at the time of the call.
json GeneratedDocument() {
  const SchemaLookup found = FindSchema("Part");
  std::ifstream in(found.path);
  return json::parse(in);
}

TEST(SettingsSchema, MalformedOrSelfContradictingSchemasAreRefused) {
  const json good = GeneratedDocument();
  {
    // The unchanged document has to be accepted first; otherwise the refusals below could come
    // from something the changes did not touch.
    SettingsSchema parsed;
    std::string error;
    ASSERT_TRUE(ParseSchema(good.dump(), "Part.schema.json", &parsed, &error)) << error;
  }
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    // A part of the refusal sentence that belongs to this one reason.
    const char* expected;
  };
  // Each entry breaks one rule in an otherwise good document. 4294967296 is 2 to the power 32 and
  // would become 0 if it were cut to 32 bits. Setting the first key's on value to 0 makes it equal
  // to its off value, so the two states could no longer be told apart in the store.
  const std::vector<Case> cases = {
      {"a newer format", [](json& d) { d["format"] = 2; }, "format 2 is not known"},
      {"an unknown member", [](json& d) { d["keys"][0]["default"] = 1; }, "unknown member"},
      {"a missing member", [](json& d) { d["keys"][1].erase("reset"); }, "no member \"reset\""},
      {"another kind", [](json& d) { d["keys"][0]["kind"] = "integer"; }, "\"on-off\""},
      {"a shown state the rule does not give",
       [](json& d) { d["keys"][0]["shownWhenNotSet"] = "on"; }, "not what its load rule shows"},
      {"a key named twice", [](json& d) { d["keys"][2]["key"] = d["keys"][0]["key"]; },
       "named twice"},
      {"on equal to off", [](json& d) { d["keys"][0]["values"]["on"] = 0; }, "the same value"},
      {"a name that is not a name",
       [](json& d) { d["keys"][0]["key"] = "x'; DROP TABLE setting; --"; }, "not a valid name"},
      {"a value past 32 bits", [](json& d) { d["notSetValue"] = 4294967296LL; }, "32-bit"},
      {"a title frame without its label",
       [](json& d) { d["keys"][0]["widgets"]["headingLabel"] = nullptr; }, "go together"},
      {"keys that are not a list", [](json& d) { d["keys"] = json::object(); }, "not an array"},
      {"a module without its editor", [](json& d) { d.erase("editor"); }, "no member \"editor\""},
      {"an editor without its module", [](json& d) { d.erase("module"); }, "no member \"module\""},
      {"a module that is not a name", [](json& d) { d["module"] = "../../tmp/evil"; },
       "not a valid name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one change from adding to the next.
    json doc = good;
    c.change(doc);
    SettingsSchema parsed;
    std::string error;
    EXPECT_FALSE(ParseSchema(doc.dump(), "Part.schema.json", &parsed, &error));
    // The sentence must name the document as well as the reason, so a refusal on other grounds
    // does not pass for the expected one.
    EXPECT_NE(error.find("Part.schema.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // A repository no page shows, and a page that reads no host constant.
  {
    // The module and the editor may be left out together, while leaving out one of them is refused
    // above. The host constant may be null. All three then read as empty strings.
    json doc = good;
    doc.erase("module");
    doc.erase("editor");
    doc["hostConstant"] = nullptr;
    SettingsSchema parsed;
    std::string error;
    ASSERT_TRUE(ParseSchema(doc.dump(), "Part.schema.json", &parsed, &error)) << error;
    EXPECT_EQ(parsed.module, "");
    EXPECT_EQ(parsed.editor, "");
    EXPECT_EQ(parsed.hostConstant, "");
  }
  SettingsSchema parsed;
  std::string error;
  EXPECT_FALSE(ParseSchema("{\"format\": 1,", "Part.schema.json", &parsed, &error));
  EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
}

// The document is JSON, read strictly: what JSON allows reads as the same
// schema, what it does not is refused as not JSON, and a number is never
// read as another one.
TEST(SettingsSchema, TheDocumentIsReadAsStrictJson) {
  // The indented form puts a space after each colon, and the replacements below search for text
  // with that space. The compact form would not match them.
  const std::string good = GeneratedDocument().dump(2);
  // Replaces the first occurrence only, so a change to a member that every key has, such as the
  // reset flag, reaches a single key. Text that is not found is recorded as a failure and the
  // document comes back unchanged.
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The plain document is parsed once, and the variants are held against this result field by
  // field.
  SettingsSchema reference;
  std::string error;
  ASSERT_TRUE(ParseSchema(good, "Part.schema.json", &reference, &error)) << error;

  // Where a member is given twice, the first value differs from the real one: format 7, a reset of
  // false, a lock of null. A reader that kept the first would refuse the text or end up with a
  // different schema.
  const struct {
    const char* what;
    std::string text;
  } same[] = {
      {"a byte order mark first", "\xEF\xBB\xBF" + good},
      {"no white space", GeneratedDocument().dump()},
      {"white space of every kind around it", "\t\r\n " + good + "\r\n\t "},
      {"escapes", replaced("\"repository\": \"Part\"", R"("repository": "\u0050\u0061rt")")},
      {"a member given twice: the last counts",
       replaced("\"format\": 1", "\"format\": 7, \"format\": 1")},
      {"a key's member given twice: the last counts",
       replaced("\"reset\": true", "\"reset\": false, \"reset\": true")},
      {"a widget given twice: the last counts",
       replaced("\"lock\": \"LockThread\"", "\"lock\": null, \"lock\": \"LockThread\"")},
  };
  // A variant that is merely accepted is not enough; its whole content has to match the reference,
  // key by key and in the same order.
  for (const auto& c : same) {
    SCOPED_TRACE(c.what);
    SettingsSchema parsed;
    ASSERT_TRUE(ParseSchema(c.text, "Part.schema.json", &parsed, &error)) << error;
    EXPECT_EQ(parsed.repository, reference.repository);
    EXPECT_EQ(parsed.module, reference.module);
    EXPECT_EQ(parsed.editor, reference.editor);
    EXPECT_EQ(parsed.page, reference.page);
    EXPECT_EQ(parsed.resourceFile, reference.resourceFile);
    EXPECT_EQ(parsed.hostConstant, reference.hostConstant);
    EXPECT_EQ(parsed.notSetValue, reference.notSetValue);
    ASSERT_EQ(parsed.keys.size(), reference.keys.size());
    for (std::size_t i = 0; i < parsed.keys.size(); ++i) {
      const SchemaKey& k = parsed.keys[i];
      const SchemaKey& r = reference.keys[i];
      SCOPED_TRACE(r.key);
      EXPECT_EQ(k.key, r.key);
      EXPECT_EQ(k.button, r.button);
      EXPECT_EQ(std::make_pair(k.onValue, k.offValue), std::make_pair(r.onValue, r.offValue));
      EXPECT_EQ(k.loadRule, r.loadRule);
      EXPECT_EQ(k.shownWhenNotSet, r.shownWhenNotSet);
      EXPECT_EQ(k.inReset, r.inReset);
      EXPECT_EQ(k.needsHostConstant, r.needsHostConstant);
      EXPECT_EQ(k.widgets.titleFrame, r.widgets.titleFrame);
      EXPECT_EQ(k.widgets.headingLabel, r.widgets.headingLabel);
      EXPECT_EQ(k.widgets.separator, r.widgets.separator);
      EXPECT_EQ(k.widgets.optionFrame, r.widgets.optionFrame);
      EXPECT_EQ(k.widgets.lock, r.widgets.lock);
    }
  }

  // 18446744073709551614 is 2 to the power 64 less 2, so it wraps to -2, the very value it
  // replaces, and a reader that let it wrap would accept it. 1.0 and 1e0 equal 1 but are refused
  // for how they are written. The long run of brackets must meet a depth limit, not use up the
  // stack. In the plain literals a hex escape takes in all hex digits that follow it, so the
  // character after one must not be such a digit.
  const struct {
    const char* what;
    std::string text;
    const char* expected;
  } refused[] = {
      {"nothing", "", "not valid JSON"},
      {"an object left open", "{\"format\": 1,", "not valid JSON"},
      {"a comma before the end", "{\"format\": 1,}", "not valid JSON"},
      {"text after the document", good + " {}", "not valid JSON"},
      {"a comment", "// the schema\n" + good, "not valid JSON"},
      {"single quotes", "{'format': 1}", "not valid JSON"},
      {"a leading zero", replaced("\"format\": 1", "\"format\": 01"), "not valid JSON"},
      {"a bare minus", replaced("\"format\": 1", "\"format\": -"), "not valid JSON"},
      {"a cut literal", replaced("\"reset\": true", "\"reset\": tru"), "not valid JSON"},
      {"a control character in a string", "{\"page\": \"a\x01z\"}", "not valid JSON"},
      {"bytes that are not UTF-8", "{\"page\": \"\xC3\x28\"}", "not valid JSON"},
      {"a surrogate written in UTF-8", "{\"page\": \"\xED\xA0\x80\"}", "not valid JSON"},
      {"a high surrogate alone", R"({"page": "\ud800"})", "not valid JSON"},
      {"a low surrogate alone", R"({"page": "\udc00x"})", "not valid JSON"},
      {"an unknown escape", R"({"page": "\x41"})", "not valid JSON"},
      {"arrays nested past any schema", std::string(100000, '['), "nested too deep"},
      {"a fraction", replaced("\"format\": 1", "\"format\": 1.0"), "not an integer"},
      {"an exponent", replaced("\"format\": 1", "\"format\": 1e0"), "not an integer"},
      {"an integer past 64 bits that wraps to the same value",
       replaced("\"notSetValue\": -2", "\"notSetValue\": 18446744073709551614"), "32-bit"},
      {"an integer below 64 bits",
       replaced("\"notSetValue\": -2", "\"notSetValue\": -9223372036854775809"), "32-bit"},
      {"an integer past unsigned 64 bits",
       replaced("\"notSetValue\": -2", "\"notSetValue\": 99999999999999999999"), "32-bit"},
      {"a large exponent", replaced("\"notSetValue\": -2", "\"notSetValue\": 1E30"),
       "not an integer"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    SettingsSchema parsed;
    // The string is shared by all the cases, so a sentence left from the one before could satisfy
    // the searches below.
    error.clear();
    EXPECT_FALSE(ParseSchema(c.text, "Part.schema.json", &parsed, &error));
    EXPECT_NE(error.find("settings schema 'Part.schema.json'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// Gives each test two empty folders as the whole resource path, searched in the order first,
// second, and puts the default path back afterwards.
class SchemaLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come before the path is changed: the generated file is found through the default
    // path, and the new folders hold nothing yet.
    m_good = GeneratedDocument();
    fs::create_directories(m_dir / "first");
    fs::create_directories(m_dir / "second");
    qorhost::resources::SetSearchPath({(m_dir / "first").string(), (m_dir / "second").string()});
    // Reading the good document has just looked up "Part", and a remembered answer would hide the
    // new folders from the test.
    qorhost::settings::ClearSchemaCache();
  }
  void TearDown() override {
    qorhost::resources::UseDefaultSearchPath();
    // Cleared along with the path, so that a schema from the temporary folders does not answer
    // lookups in later tests.
    qorhost::settings::ClearSchemaCache();
  }
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the next lookup.
  void Write(const char* dir, const std::string& name, const json& doc) const {
    std::ofstream(m_dir / dir / name) << doc.dump();
  }
  json m_good;
  qortest::TemporaryFolder m_folder{"qor-schema"};
  // Refers into m_folder and therefore has to be declared after it, since members are initialised
  // in the order of their declaration.
  const fs::path& m_dir = m_folder.Path();
};

TEST_F(SchemaLookupTest, TheFirstFileOnThePathNamedAfterTheRepositoryIsItsSchema) {
  SchemaLookup found = FindSchema("Part");
  EXPECT_EQ(found.schema, nullptr);
  EXPECT_NE(found.error.find("Part.schema.json is not on the resource path"), std::string::npos)
      << found.error;
  // The second folder appears in the sentence as well, which shows that the search went through
  // the whole path before giving up.
  EXPECT_NE(found.error.find((m_dir / "second").string()), std::string::npos) << found.error;

  json second = m_good;
  // A different page name is the mark that tells which of the two files was read.
  second["page"] = "SecondPage";
  Write("second", "Part.schema.json", second);
  // The cache is not cleared here, so this also shows that an earlier failure is not remembered
  // and a file added later is found.
  found = FindSchema("Part");
  ASSERT_NE(found.schema, nullptr) << found.error;
  EXPECT_EQ(found.schema->page, "SecondPage");

  Write("first", "Part.schema.json", m_good);
  // The lookup above succeeded, so its answer has to be dropped before the file in the first
  // folder can be seen.
  qorhost::settings::ClearSchemaCache();
  found = FindSchema("Part");
  ASSERT_NE(found.schema, nullptr) << found.error;
  EXPECT_EQ(found.schema->page, qorprt::kPageName);
  EXPECT_EQ(found.path, (m_dir / "first" / "Part.schema.json").string());

  // A schema is the schema of the repository it names.
  Write("first", "Other.schema.json", m_good);
  // The file name fits the request but the document inside names "Part", and it is the inner name
  // that decides.
  found = FindSchema("Other");
  EXPECT_EQ(found.schema, nullptr);
  EXPECT_NE(found.error.find("is the schema of repository"), std::string::npos) << found.error;
  // A repository name that is no file name never reaches the file system.
  found = FindSchema("../first/Part");
  // From either folder, ../first/Part.schema.json leads to a file that exists, so the refusal has
  // to come from the name itself.
  EXPECT_EQ(found.schema, nullptr);
  EXPECT_TRUE(found.path.empty());
}

}  // namespace
}  // namespace pagetest
