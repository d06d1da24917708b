// SPDX-License-Identifier: Apache-2.0
// Resource files: the texts of widgets and messages, kept outside the code
// (docs/resource-format.md: the format, its errors, lookup).
//
// Format of a resource file (<name>.qres), UTF-8 text, one entry per line:
//
//   # A comment: a line whose first non-blank character is '#'.
//   labelThreadFrame = Threads
//   DisplayTRParms = First line\nSecond line
//
// - An entry is `Key = text`. Spaces and tabs around the key and the text
//   are dropped; the text runs to the end of the line ('#' inside a text is
//   part of it). The text may be empty.
// - Keys: 1 to 128 characters, letters, digits, '_', '.' and '-', starting
//   with a letter or '_'; a key appears once per file.
// - Escapes in texts: \n (line break), \t (tab), \\ (backslash); any other
//   backslash sequence is an error.
// - Blank lines are ignored; lines end with LF or CRLF; a UTF-8 byte order
//   mark at the start of the file is ignored.
// - Strict: a line without '=', a bad or duplicate key, an unknown escape,
//   a control character, invalid UTF-8 or a file over 1 MiB is an error that
//   names the file and the line. A file with an error gives no texts at all.
//
// Where files are found, and the names they may have: the resource path
// (qorhost/ResourcePath.h).
//
// Translations: a translated file has the untranslated file's name in a
// folder named after its language, <dir>/<language>/<name>.qres (de,
// fr_CA), in the same format. The user's languages come from the
// environment as for any program's messages: LANGUAGE (a ':'-separated list,
// most wanted first), then the locale, the first set of LC_ALL, LC_MESSAGES
// and LANG; each ll_CC.codeset@modifier counts as ll_CC, then ll. The C (or
// POSIX) locale asks for the untranslated texts only, whatever LANGUAGE
// says. A key is looked up in each language's file in that order and then
// in the untranslated file, text by text: a translation that lacks a text
// shows the untranslated one. A missing translated file is no problem and
// is not reported; a malformed one is, like any file.
//
// Lookup of a widget's text: its name, in the file its GetResourceFilename(0)
// names, then in the files of levels 1, 2, ... until a level names no file
// (at most kMaxLevels levels). A widget without a text shows its name.
// Files are parsed once and kept (ClearCache forgets them). Problems with a
// file (missing, unreadable, malformed) are reported once per file through
// the current front end and kept for TakeMessages.
//
// Thread rule: every function may be called from any thread.
#pragma once

#include "qorhost/ResourcePath.h"
#include "qorhost/ServicesExport.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QORDialog;

namespace qorhost::resources {

inline constexpr int kMaxLevels = 16;
inline constexpr std::size_t kMaxFileSize = std::size_t{1024} * 1024;

// One error in a resource file; What() reads "<file>:<line>: <message>"
// (line 0: the file as a whole).
struct QOR_HOST_SERVICES_API ParseError {
  std::string file;
  int line = 0;
  std::string message;
  std::string What() const;
};

// The texts of one file, by key.
using ResourceTable = std::map<std::string, std::string, std::less<>>;

// Parses content, naming it file in errors. Returns true and fills *table, or
// returns false with *error set to the first error (and *table left empty).
QOR_HOST_SERVICES_API bool Parse(std::string_view content, std::string_view file,
                                 ResourceTable* table, ParseError* error);

QOR_HOST_SERVICES_API bool IsValidKey(std::string_view key) noexcept;

enum class Status { Found, NoSuchKey, NoSuchFile, BadFile, BadName };
QOR_HOST_SERVICES_API const char* StatusName(Status status);

struct LookupResult {
  Status status = Status::NoSuchFile;
  std::string text;  // when Found
  std::string path;  // the file used, "" when none was found
};

// The text under key in the resource file name (loaded and cached).
QOR_HOST_SERVICES_API LookupResult Find(std::string_view name, std::string_view key);

// The text under key in the file name, or nothing (Find tells why).
QOR_HOST_SERVICES_API std::optional<std::string> Lookup(std::string_view name,
                                                        std::string_view key);

// The widget's text through the levels of GetResourceFilename; its name when
// no level has one.
QOR_HOST_SERVICES_API std::string WidgetText(const QORDialog& widget);
// The widget's text, or nothing when no level has one.
QOR_HOST_SERVICES_API std::optional<std::string> TextOf(const QORDialog& widget);
// The widget's text with where it came from; when none was found, the status
// of the last level asked and the widget's name as text.
QOR_HOST_SERVICES_API LookupResult FindWidgetText(const QORDialog& widget);

// Forgets every parsed file and the user's languages (read again from the
// environment at the next lookup).
QOR_HOST_SERVICES_API void ClearCache();

// The user's languages, most wanted first (none: untranslated texts only).
QOR_HOST_SERVICES_API std::vector<std::string> Languages();
// The languages these values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG ask
// for (null or empty: not set). Names that could not be a folder's (other
// than letters, digits and '_') are left out.
QOR_HOST_SERVICES_API std::vector<std::string> LanguagesFrom(const char* language,
                                                             const char* lcAll,
                                                             const char* lcMessages,
                                                             const char* lang);
// The text under key in the translations of the file name alone, or nothing
// when none of the user's languages has it.
QOR_HOST_SERVICES_API std::optional<std::string> Translation(std::string_view name,
                                                             std::string_view key);

// The problems reported since the last call, oldest first.
QOR_HOST_SERVICES_API std::vector<std::string> TakeMessages();

}  // namespace qorhost::resources
