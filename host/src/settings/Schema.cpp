// Settings schemas: the strict reading of a schema document and the lookup of
// a repository's schema on the resource path.
#include "core/Files.h"
#include "qorhost/ResourcePath.h"
#include "qorhost/SettingsSchema.h"
#include "settings/Diagnostics.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <numeric>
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
// A schema is a small JSON document read at the start of nearly every run,
// so it is read by a reader of its own (RFC 8259, strictly: UTF-8 text, no
// comments, nothing after the value; a byte order mark before it is
// skipped). An object's members are kept in the order of their names, a
// name given twice keeping its last value.

struct Value {
  enum class Type { Null, Boolean, Integer, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  bool integerFits = true;  // an integer within the range of long long
  long long integer = 0;
  std::string text;
  std::vector<Value> items;
  // An object's members: names[i] is the name of values[i].
  std::vector<std::string> names;
  std::vector<Value> values;

  bool IsObject() const noexcept { return type == Type::Object; }
  const Value* Find(std::string_view name) const noexcept;
};

const Value* Value::Find(std::string_view name) const noexcept {
  const auto it = std::lower_bound(names.begin(), names.end(), name);
  return it != names.end() && *it == name ? &values[static_cast<std::size_t>(it - names.begin())]
                                          : nullptr;
}

// A fault of the text itself: where it is, and what was expected there.
struct SyntaxFault {
  std::string what;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  Value Document() {
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_at = 3;
    Value v = ReadValue(0);
    SkipSpace();
    if (m_at != m_text.size()) Fault("more text after the document's value");
    return v;
  }

 private:
  // Deeper than any schema goes, and shallow enough for the stack.
  static constexpr int kMaxDepth = 64;

  [[noreturn]] void Fault(const std::string& what) const {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < m_at && i < m_text.size(); ++i) {
      if (m_text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw SyntaxFault{"at line " + std::to_string(line) + ", column " + std::to_string(column) +
                      ": " + what};
  }

  bool AtEnd() const noexcept { return m_at >= m_text.size(); }
  char Peek() const noexcept { return AtEnd() ? '\0' : m_text[m_at]; }

  void SkipSpace() noexcept {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++m_at;
    }
  }

  void Expect(char c, const char* what) {
    SkipSpace();
    if (Peek() != c) Fault(std::string("expected ") + what);
    ++m_at;
  }

  void Literal(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) Fault("not a JSON value");
    m_at += word.size();
  }

  Value ReadValue(int depth) {
    SkipSpace();
    if (AtEnd()) Fault("the document ends where a value was expected");
    Value v;
    switch (Peek()) {
      case '{':
        if (depth >= kMaxDepth) Fault("nested too deep");
        ReadObject(v, depth + 1);
        break;
      case '[':
        if (depth >= kMaxDepth) Fault("nested too deep");
        v.type = Value::Type::Array;
        ++m_at;
        SkipSpace();
        if (Peek() == ']') {
          ++m_at;
          break;
        }
        while (true) {
          v.items.push_back(ReadValue(depth + 1));
          SkipSpace();
          if (Peek() == ',') {
            ++m_at;
            continue;
          }
          Expect(']', "',' or ']'");
          break;
        }
        break;
      case '"':
        v.type = Value::Type::String;
        v.text = ReadString();
        break;
      case 't':
        Literal("true");
        v.type = Value::Type::Boolean;
        v.boolean = true;
        break;
      case 'f':
        Literal("false");
        v.type = Value::Type::Boolean;
        break;
      case 'n':
        Literal("null");
        break;
      default:
        ReadNumber(v);
        break;
    }
    return v;
  }

  void ReadObject(Value& v, int depth) {
    v.type = Value::Type::Object;
    ++m_at;
    SkipSpace();
    if (Peek() == '}') {
      ++m_at;
      return;
    }
    while (true) {
      SkipSpace();
      if (Peek() != '"') Fault("expected a member's name");
      v.names.push_back(ReadString());
      Expect(':', "':'");
      v.values.push_back(ReadValue(depth));
      SkipSpace();
      if (Peek() == ',') {
        ++m_at;
        continue;
      }
      Expect('}', "',' or '}'");
      break;
    }
    // By name; of a name given twice, the last value.
    std::vector<std::size_t> order(v.names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&v](std::size_t a, std::size_t b) { return v.names[a] < v.names[b]; });
    std::vector<std::string> names;
    std::vector<Value> values;
    names.reserve(order.size());
    values.reserve(order.size());
    for (const std::size_t i : order) {
      if (!names.empty() && names.back() == v.names[i]) {
        values.back() = std::move(v.values[i]);
      } else {
        names.push_back(std::move(v.names[i]));
        values.push_back(std::move(v.values[i]));
      }
    }
    v.names = std::move(names);
    v.values = std::move(values);
  }

  void ReadNumber(Value& v) {
    const std::size_t start = m_at;
    if (Peek() == '-') ++m_at;
    if (Peek() == '0') {
      ++m_at;
    } else if (Peek() >= '1' && Peek() <= '9') {
      while (Peek() >= '0' && Peek() <= '9') ++m_at;
    } else {
      m_at = start;
      Fault("not a JSON value");
    }
    bool integer = true;
    if (Peek() == '.') {
      integer = false;
      ++m_at;
      if (!(Peek() >= '0' && Peek() <= '9')) Fault("expected a digit after '.'");
      while (Peek() >= '0' && Peek() <= '9') ++m_at;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integer = false;
      ++m_at;
      if (Peek() == '+' || Peek() == '-') ++m_at;
      if (!(Peek() >= '0' && Peek() <= '9')) Fault("expected a digit in the exponent");
      while (Peek() >= '0' && Peek() <= '9') ++m_at;
    }
    if (!integer) {
      v.type = Value::Type::Number;
      return;
    }
    v.type = Value::Type::Integer;
    const std::string_view digits = m_text.substr(start, m_at - start);
    const bool negative = digits.front() == '-';
    // Accumulated negatively, which reaches the lowest long long too.
    long long n = 0;
    for (const char c : digits.substr(negative ? 1 : 0)) {
      const int d = c - '0';
      if (n < (INT64_MIN + d) / 10) {
        v.integerFits = false;
        return;
      }
      n = n * 10 - d;
    }
    if (!negative && n == INT64_MIN) {
      v.integerFits = false;
      return;
    }
    v.integer = negative ? n : -n;
  }

  unsigned Hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      unsigned d = 0;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fault("expected four hexadecimal digits after \\u");
      }
      code = code * 16 + d;
      ++m_at;
    }
    return code;
  }

  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The length of the well-formed UTF-8 sequence at m_at, 0 if there is none.
  std::size_t Utf8Length() const noexcept {
    const auto byte = [this](std::size_t i) {
      return m_at + i < m_text.size() ? static_cast<unsigned char>(m_text[m_at + i]) : 0u;
    };
    const unsigned b0 = byte(0);
    const auto tail = [&byte](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      const unsigned b1 = byte(1);
      const bool ok = (b0 == 0xE0   ? b1 >= 0xA0 && b1 <= 0xBF
                       : b0 == 0xED ? b1 >= 0x80 && b1 <= 0x9F
                                    : tail(1));
      return ok && tail(2) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      const unsigned b1 = byte(1);
      const bool ok = (b0 == 0xF0   ? b1 >= 0x90 && b1 <= 0xBF
                       : b0 == 0xF4 ? b1 >= 0x80 && b1 <= 0x8F
                                    : tail(1));
      return ok && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
  }

  std::string ReadString() {
    ++m_at;  // the opening quote
    std::string out;
    while (true) {
      if (AtEnd()) Fault("the document ends inside a string");
      const auto c = static_cast<unsigned char>(m_text[m_at]);
      if (c == '"') {
        ++m_at;
        return out;
      }
      if (c < 0x20) Fault("a control character inside a string");
      if (c >= 0x80) {
        const std::size_t n = Utf8Length();
        if (n == 0) Fault("a string that is not UTF-8");
        out.append(m_text.substr(m_at, n));
        m_at += n;
        continue;
      }
      ++m_at;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      const char e = Peek();
      ++m_at;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xDC00 && code <= 0xDFFF) Fault("a low surrogate without its high one");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (m_text.substr(m_at, 2) != "\\u") Fault("a high surrogate without its low one");
            m_at += 2;
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fault("a high surrogate without its low one");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          --m_at;
          Fault("an escape that JSON does not know");
      }
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

// ---- The schema's members --------------------------------------------------

const Value& Member(const Value& object, const char* name, const std::string& where) {
  const Value* v = object.Find(name);
  if (v == nullptr) Fail(where + " has no member \"" + name + "\"");
  return *v;
}

void OnlyMembers(const Value& object, std::initializer_list<const char*> names,
                 const std::string& where) {
  for (const std::string& member : object.names) {
    bool known = false;
    for (const char* n : names) known = known || member == n;
    if (!known) Fail(where + " has an unknown member " + detail::Printable(member));
  }
}

const Value& Object(const Value& value, const std::string& where) {
  if (!value.IsObject()) Fail(where + " is not an object");
  return value;
}

int Int(const Value& object, const char* name, const std::string& where) {
  const Value& v = Member(object, name, where);
  if (v.type != Value::Type::Integer) Fail(where + ": \"" + name + "\" is not an integer");
  if (!v.integerFits || v.integer < INT32_MIN || v.integer > INT32_MAX) {
    Fail(where + ": \"" + name + "\" is not a 32-bit integer");
  }
  return static_cast<int>(v.integer);
}

bool Bool(const Value& object, const char* name, const std::string& where) {
  const Value& v = Member(object, name, where);
  if (v.type != Value::Type::Boolean) Fail(where + ": \"" + name + "\" is not true or false");
  return v.boolean;
}

// A name as the host's widgets, resource keys and settings keys use them.
std::string Name(const Value& object, const char* name, const std::string& where,
                 bool mayBeNull = false) {
  const Value& v = Member(object, name, where);
  if (mayBeNull && v.type == Value::Type::Null) return {};
  if (v.type != Value::Type::String) Fail(where + ": \"" + name + "\" is not a string");
  const std::string& text = v.text;
  if (!detail::IsValidName(text.c_str(), detail::kMaxKey) ||
      text.size() != std::strlen(text.c_str())) {
    Fail(where + ": \"" + name + "\" is not a valid name: " + detail::Printable(text));
  }
  return text;
}

std::string Choice(const Value& object, const char* name, const std::string& where,
                   std::initializer_list<const char*> choices) {
  const Value& v = Member(object, name, where);
  if (v.type == Value::Type::String) {
    for (const char* c : choices) {
      if (v.text == c) return c;
    }
  }
  std::string allowed;
  for (const char* c : choices)
    allowed += std::string(allowed.empty() ? "" : " or ") + '"' + c + '"';
  Fail(where + ": \"" + name + "\" must be " + allowed);
}

SchemaKey ReadKey(const Value& item, std::size_t index, int notSetValue) {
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
  const Value& values = Object(Member(item, "values", named), named + ": \"values\"");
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
  const Value& widgets = Object(Member(item, "widgets", named), w);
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

void ReadSchema(const Value& doc, SettingsSchema* out) {
  Object(doc, "the document");
  OnlyMembers(
      doc, {"format", "repository", "page", "resourceFile", "hostConstant", "notSetValue", "keys"},
      "the document");
  const int format = Int(doc, "format", "the document");
  if (format != kSchemaFormat) {
    Fail("format " + std::to_string(format) + " is not known (this host reads format " +
         std::to_string(kSchemaFormat) + ")");
  }
  SettingsSchema s;
  s.repository = Name(doc, "repository", "the document");
  if (s.repository.size() > detail::kMaxRepositoryName) Fail("the repository name is too long");
  s.page = Name(doc, "page", "the document");
  s.resourceFile = Name(doc, "resourceFile", "the document");
  s.hostConstant = Name(doc, "hostConstant", "the document");
  s.notSetValue = Int(doc, "notSetValue", "the document");
  const Value& keys = Member(doc, "keys", "the document");
  if (keys.type != Value::Type::Array) Fail("\"keys\" is not an array");
  std::set<std::string, std::less<>> names;
  for (std::size_t i = 0; i < keys.items.size(); ++i) {
    SchemaKey k = ReadKey(keys.items[i], i, s.notSetValue);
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
  const std::string prefix = "settings schema " + detail::Printable(file) + ": ";
  try {
    if (content.size() > kMaxSchemaSize) Fail("the file is larger than 1 MiB");
    const Value doc = Reader(content).Document();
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
    result.error = "the settings schema " + detail::Printable(result.path) + " cannot be read";
    return result;
  }
  auto schema = std::make_shared<SettingsSchema>();
  if (!ParseSchema(content, result.path, schema.get(), &result.error)) return result;
  if (schema->repository != repository) {
    result.error = "the settings schema " + detail::Printable(result.path) +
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
