// SPDX-License-Identifier: Apache-2.0
// Settings schemas: the strict reading of a schema document and the lookup of
// a repository's schema on the resource path.
#include "core/Files.h"
#include "qorhost/ResourcePath.h"
#include "qorhost/SettingsSchema.h"
#include "settings/Diagnostics.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace qorhost::settings {

namespace {

constexpr std::size_t kMaxSchemaSize = std::size_t{1024} * 1024;

// A schema that cannot be read: the sentence is built where the fault is
// found and ends the parse.
struct SchemaFault {
  std::string what;
};

[[noreturn]] void Fail(std::string what) { throw SchemaFault{std::move(what)}; }

// ---- The document ----------------------------------------------------------
// A schema is JSON (RFC 8259, strictly: UTF-8 text, no comments, nothing after
// the value; a byte order mark before it is skipped), read by nlohmann::json
// through a builder of its own that keeps what the library's own would lose:
// nesting is bounded, and an integer written beyond 64 bits stays an integer
// (the library reads it as a floating-point number), so that it is refused
// as out of range, never read as a fraction. Of a member named twice in one
// object, the last value counts.

using nlohmann::json;

// A fault of the text itself: where it is, and what was expected there.
struct SyntaxFault {
  std::string what;
};

// Builds the document into root, which the caller keeps (so that no
// document is destroyed inside the builder's destructor).
class Builder final : public nlohmann::json_sax<json> {
 public:
  explicit Builder(json& root) : m_root(root) {}

  bool null() override { return Add(nullptr); }
  bool boolean(bool value) override { return Add(value); }
  bool number_integer(number_integer_t value) override { return Add(value); }
  bool number_unsigned(number_unsigned_t value) override { return Add(value); }
  bool number_float(number_float_t value, const string_t& text) override {
    // Digits alone, without a fraction or an exponent: an integer the library
    // could not hold in 64 bits. Kept as the nearest 64-bit integer, which is
    // as far outside any range a schema allows.
    if (text.find_first_of(".eE") == string_t::npos) {
      if (text.front() == '-') return Add(std::numeric_limits<number_integer_t>::min());
      return Add(std::numeric_limits<number_unsigned_t>::max());
    }
    return Add(value);
  }
  bool string(string_t& value) override { return Add(std::move(value)); }
  bool binary(binary_t& /*value*/) override { return false; }  // not in JSON text
  bool start_object(std::size_t /*elements*/) override { return Open(json::object()); }
  bool key(string_t& value) override {
    m_key = std::move(value);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t /*elements*/) override { return Open(json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string what = e.what();
    if (const std::size_t end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
    throw SyntaxFault{std::move(what)};
  }

 private:
  // A schema nests three levels deep; a document nested far deeper is no
  // schema, and is refused as it is read, so that nothing done with a
  // document afterwards (a copy, a comparison, a dump: each recursive) meets
  // one deeper than this.
  static constexpr std::size_t kMaxDepth = 64;

  // The new value's place: the document, the open array's end, or the open
  // object's member of the last key.
  json* Place() {
    if (m_open.empty()) return &m_root;
    json& container = *m_open.back();
    if (container.is_array()) {
      container.push_back(nullptr);
      return &container.back();
    }
    return &container[m_key];
  }
  bool Add(json value) {
    *Place() = std::move(value);
    return true;
  }
  bool Open(json container) {
    if (m_open.size() >= kMaxDepth) throw SyntaxFault{"nested too deep"};
    json* place = Place();
    *place = std::move(container);
    m_open.push_back(place);
    return true;
  }
  bool Close() {
    m_open.pop_back();
    return true;
  }

  json& m_root;
  std::vector<json*> m_open;  // the open arrays and objects, innermost last
  std::string m_key;
};

json ReadDocument(std::string_view text) {
  json document;
  Builder builder(document);
  json::sax_parse(text, &builder);
  return document;
}

// ---- The schema's members --------------------------------------------------

const json& Member(const json& object, const char* name, const std::string& where) {
  const auto it = object.find(name);
  if (it == object.end()) Fail(where + " has no member \"" + name + "\"");
  return *it;
}

void OnlyMembers(const json& object, std::initializer_list<const char*> names,
                 const std::string& where) {
  for (const auto& [member, ignored] : object.items()) {
    bool known = false;
    for (const char* n : names) known = known || member == n;
    if (!known) Fail(where + " has an unknown member " + detail::Printable(member));
  }
}

const json& Object(const json& value, const std::string& where) {
  if (!value.is_object()) Fail(where + " is not an object");
  return value;
}

int Int(const json& object, const char* name, const std::string& where) {
  const json& v = Member(object, name, where);
  if (!v.is_number_integer()) Fail(where + ": \"" + name + "\" is not an integer");
  const bool fits = v.is_number_unsigned()
                        ? v.get<std::uint64_t>() <= std::uint64_t{INT32_MAX}
                        : v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX;
  if (!fits) Fail(where + ": \"" + name + "\" is not a 32-bit integer");
  return static_cast<int>(v.get<std::int64_t>());
}

bool Bool(const json& object, const char* name, const std::string& where) {
  const json& v = Member(object, name, where);
  if (!v.is_boolean()) Fail(where + ": \"" + name + "\" is not true or false");
  return v.get<bool>();
}

// A name as the host's widgets, resource keys and settings keys use them.
std::string Name(const json& object, const char* name, const std::string& where,
                 bool mayBeNull = false) {
  const json& v = Member(object, name, where);
  if (mayBeNull && v.is_null()) return {};
  if (!v.is_string()) Fail(where + ": \"" + name + "\" is not a string");
  const std::string& text = v.get_ref<const std::string&>();
  if (!detail::IsValidName(text.c_str(), detail::kMaxKey) ||
      text.size() != std::strlen(text.c_str())) {
    Fail(where + ": \"" + name + "\" is not a valid name: " + detail::Printable(text));
  }
  return text;
}

std::string Choice(const json& object, const char* name, const std::string& where,
                   std::initializer_list<const char*> choices) {
  const json& v = Member(object, name, where);
  if (v.is_string()) {
    for (const char* c : choices) {
      if (v.get_ref<const std::string&>() == c) return c;
    }
  }
  std::string allowed;
  for (const char* c : choices)
    allowed += std::string(allowed.empty() ? "" : " or ") + '"' + c + '"';
  Fail(where + ": \"" + name + "\" must be " + allowed);
}

SchemaKey ReadKey(const json& item, std::size_t index, int notSetValue) {
  const std::string where = "key " + std::to_string(index + 1);
  Object(item, where);
  OnlyMembers(item,
              {"key", "button", "kind", "values", "loadRule", "shownWhenNotSet", "reset",
               "needsHostConstant", "widgets"},
              where);
  SchemaKey k;
  k.key = Name(item, "key", where);
  const std::string named = where + " (" + k.key + ")";
  k.button = Name(item, "button", named);
  Choice(item, "kind", named, {"on-off"});
  const json& values = Object(Member(item, "values", named), named + ": \"values\"");
  OnlyMembers(values, {"on", "off"}, named + ": \"values\"");
  k.onValue = Int(values, "on", named + ": \"values\"");
  k.offValue = Int(values, "off", named + ": \"values\"");
  if (k.onValue == k.offValue) Fail(named + ": on and off are the same value");
  k.loadRule = Choice(item, "loadRule", named, {"equals-one", "non-zero"}) == "equals-one"
                   ? LoadRule::EqualsOne
                   : LoadRule::NonZero;
  k.shownWhenNotSet = Choice(item, "shownWhenNotSet", named, {"on", "off"}) == "on";
  k.inReset = Bool(item, "reset", named);
  k.needsHostConstant = Bool(item, "needsHostConstant", named);
  const std::string w = named + ": \"widgets\"";
  const json& widgets = Object(Member(item, "widgets", named), w);
  OnlyMembers(widgets, {"titleFrame", "headingLabel", "separator", "optionFrame", "lock"}, w);
  k.widgets.titleFrame = Name(widgets, "titleFrame", w, true);
  k.widgets.headingLabel = Name(widgets, "headingLabel", w, true);
  k.widgets.separator = Name(widgets, "separator", w, true);
  k.widgets.optionFrame = Name(widgets, "optionFrame", w);
  k.widgets.lock = Name(widgets, "lock", w);
  const bool hasTitle = !k.widgets.titleFrame.empty();
  if (hasTitle != !k.widgets.headingLabel.empty() || hasTitle != !k.widgets.separator.empty()) {
    Fail(w + ": a title frame, its heading label and its separator go together");
  }
  // What the load rule makes of the not-set value is what the option shows
  // with nothing stored; a schema that says otherwise contradicts itself.
  const bool ruleShows = k.loadRule == LoadRule::EqualsOne ? notSetValue == 1 : notSetValue != 0;
  if (ruleShows != k.shownWhenNotSet) {
    Fail(named + ": \"shownWhenNotSet\" is not what its load rule shows for the not-set value");
  }
  return k;
}

void ReadSchema(const json& doc, SettingsSchema* out) {
  Object(doc, "the document");
  OnlyMembers(doc,
              {"format", "repository", "module", "editor", "page", "resourceFile", "hostConstant",
               "notSetValue", "keys"},
              "the document");
  const int format = Int(doc, "format", "the document");
  if (format != kSchemaFormat) {
    Fail("format " + std::to_string(format) + " is not known (this host reads format " +
         std::to_string(kSchemaFormat) + ")");
  }
  SettingsSchema s;
  s.repository = Name(doc, "repository", "the document");
  if (s.repository.size() > detail::kMaxRepositoryName) Fail("the repository name is too long");
  // The module and its editor that show the page; a schema without them
  // describes a repository no page of the options dialog shows.
  if (doc.contains("module") || doc.contains("editor")) {
    s.module = Name(doc, "module", "the document");
    s.editor = Name(doc, "editor", "the document");
  }
  s.page = Name(doc, "page", "the document");
  s.resourceFile = Name(doc, "resourceFile", "the document");
  s.hostConstant = Name(doc, "hostConstant", "the document", true);
  s.notSetValue = Int(doc, "notSetValue", "the document");
  const json& keys = Member(doc, "keys", "the document");
  if (!keys.is_array()) Fail("\"keys\" is not an array");
  std::set<std::string, std::less<>> names;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SchemaKey k = ReadKey(keys[i], i, s.notSetValue);
    if (!names.insert(k.key).second) Fail("the key " + k.key + " is named twice");
    if (k.button != k.key && !names.insert(k.button).second) {
      Fail("the button " + k.button + " of key " + k.key + " is named twice");
    }
    s.keys.push_back(std::move(k));
  }
  *out = std::move(s);
}

struct Cache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const SettingsSchema>, std::less<>> byPath;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // a save may run during exit
  return *cache;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const SchemaKey* SettingsSchema::Find(std::string_view name) const {
  for (const SchemaKey& k : keys) {
    if (k.key == name || k.button == name) return &k;
  }
  return nullptr;
}

bool SettingsSchema::ShownOn(const SchemaKey& key, std::optional<int> value) const {
  const int v = value.value_or(notSetValue);
  return key.loadRule == LoadRule::EqualsOne ? v == key.onValue : v != key.offValue;
}

int SettingsSchema::ShownWhenNotSetValue(const SchemaKey& key) const {
  return key.shownWhenNotSet ? key.onValue : key.offValue;
}

std::vector<int> SettingsSchema::WrittenValues(const SchemaKey& key) const {
  std::vector<int> out{key.offValue, key.onValue};
  if (notSetValue != key.offValue && notSetValue != key.onValue) out.push_back(notSetValue);
  return out;
}

bool SettingsSchema::IsWrittenValue(const SchemaKey& key, int value) const {
  return value == key.offValue || value == key.onValue || value == notSetValue;
}

bool ParseSchema(std::string_view content, std::string_view file, SettingsSchema* schema,
                 std::string* error) {
  const std::string prefix = "settings schema " + detail::PrintablePath(file) + ": ";
  try {
    if (content.size() > kMaxSchemaSize) Fail("the file is larger than 1 MiB");
    const json doc = ReadDocument(content);
    ReadSchema(doc, schema);
    return true;
  } catch (const SchemaFault& f) {
    if (error != nullptr) *error = prefix + f.what;
  } catch (const SyntaxFault& f) {
    if (error != nullptr) *error = prefix + "not valid JSON (" + f.what + ")";
  }
  return false;
}

SchemaLookup FindSchema(std::string_view repository) {
  SchemaLookup result;
  if (!resources::IsValidResourceName(repository)) {
    result.error =
        "no settings schema can be named after the repository " + detail::Printable(repository);
    return result;
  }
  const std::string fileName = std::string(repository) + ".schema.json";
  const std::vector<std::string> dirs = resources::SearchPath();
  for (const std::string& dir : dirs) {
    std::string candidate = dir;
    candidate += '/';
    candidate += fileName;
    if (IsRegularFile(candidate)) {
      result.path = std::move(candidate);
      break;
    }
  }
  if (result.path.empty()) {
    std::string joined;
    for (const std::string& d : dirs) {
      if (!joined.empty()) joined += ':';
      joined += d;
    }
    result.error = "the settings schema " + fileName + " is not on the resource path " +
                   (joined.empty() ? "(empty)" : joined);
    return result;
  }
  Cache& cache = TheCache();
  {
    std::lock_guard lock(cache.mutex);
    if (const auto it = cache.byPath.find(result.path); it != cache.byPath.end()) {
      result.schema = it->second;
      return result;
    }
  }
  std::string content;
  // One byte more than allowed, so that an oversized file is seen as such.
  if (!qorhost::detail::ReadBounded(result.path, kMaxSchemaSize + 1, &content)) {
    result.error = "the settings schema " + detail::PrintablePath(result.path) + " cannot be read";
    return result;
  }
  auto schema = std::make_shared<SettingsSchema>();
  if (!ParseSchema(content, result.path, schema.get(), &result.error)) return result;
  if (schema->repository != repository) {
    result.error = "the settings schema " + detail::PrintablePath(result.path) +
                   " is the schema of repository " + detail::Printable(schema->repository) +
                   ", not of " + detail::Printable(repository);
    return result;
  }
  std::lock_guard lock(cache.mutex);
  result.schema = cache.byPath.emplace(result.path, std::move(schema)).first->second;
  return result;
}

void ClearSchemaCache() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.byPath.clear();
}

}  // namespace qorhost::settings
