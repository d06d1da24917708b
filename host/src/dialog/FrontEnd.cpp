// SPDX-License-Identifier: Apache-2.0
// The current front end and the text front end's messages.
#include "qorhost/FrontEnd.h"
#include "qorhost/TextFrontEnd.h"

#include <atomic>
#include <string_view>

namespace qorhost::frontend {

namespace {

std::atomic<FrontEnd*> g_current{nullptr};

FrontEnd& DefaultFrontEnd() {
  static TextFrontEnd* text = new TextFrontEnd(stderr);  // warnings may come during exit
  return *text;
}

// Writes prefix and the first line of text, then each further line indented
// under the first.
void WriteLines(std::FILE* out, std::string_view prefix, std::string_view text) {
  const std::string indent(prefix.size(), ' ');
  std::string all(prefix);
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    all.append(
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    all += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    all += indent;
  }
  // A terminal that refuses a message leaves nowhere to report that: the
  // message is in the trace as well.
  static_cast<void>(std::fwrite(all.data(), 1, all.size(), out));
  static_cast<void>(std::fflush(out));
}

}  // namespace

FrontEnd::~FrontEnd() = default;

FrontEnd& Current() {
  FrontEnd* current = g_current.load();
  return current != nullptr ? *current : DefaultFrontEnd();
}

FrontEnd* SetCurrent(FrontEnd* frontEnd) { return g_current.exchange(frontEnd); }

void TextFrontEnd::ShowWarning(const Warning& warning) {
  if (warning.found) {
    WriteLines(m_out, "warning: ", warning.text);
  } else {
    WriteLines(
        m_out, "warning: ",
        warning.text + " (no text under this key in the resource file " + warning.file + ")");
  }
}

void TextFrontEnd::ShowProblem(const std::string& message) {
  WriteLines(m_out, "error: ", message);
}

}  // namespace qorhost::frontend
