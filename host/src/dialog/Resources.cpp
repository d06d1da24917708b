// SPDX-License-Identifier: Apache-2.0
// Resource files: the cache of the files parsed from the resource path, and
// the lookup of widgets' texts through the levels of GetResourceFilename.
#include "qorhost/Resources.h"
#include "QORDialog.h"
#include "core/Files.h"
#include "core/ResourcePath.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/Host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>

namespace qorhost::resources {

namespace {

struct Entry {
  Status status = Status::NoSuchFile;  // Found: the file parsed
  std::string path;
  ResourceTable table;
};

struct State {
  std::mutex mutex;
  // The resource path's generation the cached files were read under.
  std::uint64_t pathGeneration = 0;
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> cache;
  // Translated files by "<language>/<name>" (a map of their own: a refused
  // name may hold a '/', and must never find a translation).
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> translations;
  std::optional<std::vector<std::string>> languages;  // read at first use
  std::deque<std::string> messages;
};

State& TheState() {
  static State* state = new State;  // texts may be looked up during exit
  return *state;
}

constexpr std::size_t kMaxMessages = 100;

void ForgetLocked(State& s) {
  s.cache.clear();
  s.translations.clear();
  s.languages.reset();
}

// Files read from a former resource path are forgotten, with the languages,
// as ClearCache does.
void SyncLocked(State& s) {
  const std::uint64_t generation = detail::PathGeneration();
  if (generation == s.pathGeneration) return;
  ForgetLocked(s);
  s.pathGeneration = generation;
}

// Keeps message for TakeMessages and for showing once the state's lock is
// given back (a front end may look texts up while it shows something).
void Report(State& s, std::string message, std::vector<std::string>& toShow) {
  s.messages.push_back(message);
  while (s.messages.size() > kMaxMessages) s.messages.pop_front();
  toShow.push_back(std::move(message));
}

void Show(const std::vector<std::string>& messages) {
  for (const auto& m : messages) frontend::Current().ShowProblem(m);
}

// A name as a message may show it: printable ASCII, at most 64 characters.
std::string Printable(std::string_view name) {
  std::string out;
  for (const char c : name.substr(0, 64)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  if (name.size() > 64) out += "...";
  return out;
}

std::string JoinPath(const std::vector<std::string>& dirs) {
  std::string out;
  for (const auto& d : dirs) out += (out.empty() ? "" : ":") + d;
  return out.empty() ? "(empty)" : out;
}

// The file <dir>/<language>/<name>.qres of the first directory of the path
// that has it (language "": the untranslated <dir>/<name>.qres). A missing
// translation is no problem: the untranslated file stands in for it.
std::shared_ptr<const Entry> LoadLocked(State& s, std::string_view name, std::string_view language,
                                        std::vector<std::string>& toShow) {
  auto& cache = language.empty() ? s.cache : s.translations;
  std::string cacheKey(language);
  if (!cacheKey.empty()) cacheKey += '/';
  cacheKey += name;
  if (const auto it = cache.find(cacheKey); it != cache.end()) return it->second;
  auto entry = std::make_shared<Entry>();
  const std::vector<std::string> dirs = detail::CurrentPath().dirs;
  const std::string fileName = cacheKey + ".qres";
  entry->path = detail::FirstRegularFile(dirs, fileName);
  if (entry->path.empty()) {
    entry->status = Status::NoSuchFile;
    if (language.empty()) {
      Report(s, "resource file " + fileName + " not found on the resource path " + JoinPath(dirs),
             toShow);
    }
  } else {
    std::string content;
    if (!qorhost::detail::ReadBounded(entry->path, kMaxFileSize + 1, &content)) {
      entry->status = Status::BadFile;
      Report(s, "resource file " + entry->path + " cannot be read", toShow);
    } else {
      ParseError error;
      if (Parse(content, entry->path, &entry->table, &error)) {
        entry->status = Status::Found;
      } else {
        entry->status = Status::BadFile;
        Report(s, "malformed resource file: " + error.What(), toShow);
      }
    }
  }
  cache.emplace(std::move(cacheKey), entry);
  return entry;
}

const std::vector<std::string>& LanguagesLocked(State& s) {
  if (!s.languages) {
    s.languages = LanguagesFrom(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  }
  return *s.languages;
}

// The text under key in the first translation, in the order of the user's
// languages, that has it.
std::optional<LookupResult> FindTranslationLocked(State& s, std::string_view name,
                                                  std::string_view key,
                                                  std::vector<std::string>& toShow) {
  for (const std::string& language : LanguagesLocked(s)) {
    const std::shared_ptr<const Entry> entry = LoadLocked(s, name, language, toShow);
    if (entry->status != Status::Found) continue;
    if (const auto it = entry->table.find(key); it != entry->table.end()) {
      return LookupResult{Status::Found, it->second, entry->path};
    }
  }
  return std::nullopt;
}

// A locale name as a folder name: letters, digits and '_' only.
bool IsPlainLanguage(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::vector<std::string> LanguagesFrom(const char* language, const char* lcAll,
                                       const char* lcMessages, const char* lang) {
  const auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  const char* locale = set(lcAll) ? lcAll : set(lcMessages) ? lcMessages : set(lang) ? lang : "C";
  const auto untranslated = [](std::string_view name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
  };
  std::vector<std::string> out;
  // The C locale asks for the untranslated texts, whatever LANGUAGE says.
  if (untranslated(locale)) return out;
  std::vector<std::string> wanted;
  if (set(language)) wanted = qorhost::SplitSearchPath(language);
  wanted.emplace_back(locale);
  const auto add = [&out](std::string name) {
    if (IsPlainLanguage(name) && std::find(out.begin(), out.end(), name) == out.end()) {
      out.push_back(std::move(name));
    }
  };
  for (std::string name : wanted) {
    // ll_CC.codeset@modifier: the codeset and the modifier name no folder.
    if (const std::size_t cut = name.find_first_of(".@"); cut != std::string::npos) {
      name.resize(cut);
    }
    if (name.empty() || untranslated(name)) continue;
    add(name);
    if (const std::size_t underscore = name.find('_'); underscore != std::string::npos) {
      add(name.substr(0, underscore));
    }
  }
  return out;
}

std::vector<std::string> Languages() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  SyncLocked(s);
  return LanguagesLocked(s);
}

std::optional<std::string> Translation(std::string_view name, std::string_view key) {
  if (!IsValidResourceName(name)) return std::nullopt;
  std::vector<std::string> toShow;
  std::optional<LookupResult> found;
  {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    SyncLocked(s);
    found = FindTranslationLocked(s, name, key, toShow);
  }
  Show(toShow);
  if (!found) return std::nullopt;
  return std::move(found->text);
}

const char* StatusName(Status status) {
  switch (status) {
    case Status::Found:
      return "found";
    case Status::NoSuchKey:
      return "no such key";
    case Status::NoSuchFile:
      return "no such file";
    case Status::BadFile:
      return "bad file";
    case Status::BadName:
      return "bad name";
  }
  return "?";
}

void ClearCache() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  ForgetLocked(s);
}

std::vector<std::string> TakeMessages() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> out(s.messages.begin(), s.messages.end());
  s.messages.clear();
  return out;
}

LookupResult Find(std::string_view name, std::string_view key) {
  LookupResult result;
  std::vector<std::string> toShow;
  {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    SyncLocked(s);
    std::shared_ptr<const Entry> entry;
    if (IsValidResourceName(name)) {
      if (std::optional<LookupResult> translated = FindTranslationLocked(s, name, key, toShow)) {
        result = std::move(*translated);
      } else {
        entry = LoadLocked(s, name, {}, toShow);
      }
    } else if (const auto it = s.cache.find(name); it != s.cache.end()) {
      entry = it->second;
    } else {
      // Reported once, like every other problem of a file.
      auto bad = std::make_shared<Entry>();
      bad->status = Status::BadName;
      Report(s,
             "resource name '" + Printable(name) +
                 "' refused: a resource is named by a plain file name (letters, digits, '_', "
                 "'.', '-')",
             toShow);
      s.cache.emplace(std::string(name), bad);
      entry = std::move(bad);
    }
    if (entry != nullptr) {  // else a translation had the text
      result.path = entry->path;
      result.status = entry->status;
      if (entry->status == Status::Found) {
        const auto it = entry->table.find(key);
        if (it == entry->table.end()) {
          result.status = Status::NoSuchKey;
        } else {
          result.text = it->second;
        }
      }
    }
  }
  Show(toShow);
  return result;
}

LookupResult FindWidgetText(const QORDialog& widget) {
  LookupResult last;
  for (int level = 0; level < kMaxLevels; ++level) {
    const char* file = widget.GetResourceFilename(level);
    if (file == nullptr || *file == '\0') break;
    LookupResult found = Find(file, widget.GetName());
    if (found.status == Status::Found) return found;
    last = std::move(found);
  }
  last.text = widget.GetName();
  return last;
}

std::string WidgetText(const QORDialog& widget) { return FindWidgetText(widget).text; }

std::optional<std::string> TextOf(const QORDialog& widget) {
  LookupResult found = FindWidgetText(widget);
  if (found.status != Status::Found) return std::nullopt;
  return std::move(found.text);
}

std::optional<std::string> Lookup(std::string_view name, std::string_view key) {
  LookupResult found = Find(name, key);
  if (found.status != Status::Found) return std::nullopt;
  return std::move(found.text);
}

}  // namespace qorhost::resources
