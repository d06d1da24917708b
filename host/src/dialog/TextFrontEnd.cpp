// SPDX-License-Identifier: Apache-2.0
// The text front end's drawing of a dialog tree, and its JSON dump.
#include "qorhost/TextFrontEnd.h"
#include "DialogInternal.h"
#include "QORDlgSeparator.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Resources.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>

namespace qorhost::frontend {

namespace {

// A drawn widget: its lines, as wide as its widest line.
struct Block {
  std::vector<std::string> lines;
  // Counted in columns, not bytes. RenderRow may raise it above the widest line, so that a
  // stretching cell is padded out to its share.
  int width = 0;
  bool heading = false;  // its first row holds a separator

  void Add(std::string line);
};

// Display columns of UTF-8 text: one per code point.
int Columns(std::string_view s) {
  int n = 0;
  for (const char c : s) {
    // Bytes of the form 10xxxxxx continue a code point and are skipped, so "é", two bytes, counts
    // as one column. Wide and combining characters count as one too.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void Block::Add(std::string line) {
  // Measured before the line is moved away in the next statement.
  width = std::max(width, Columns(line));
  lines.push_back(std::move(line));
}

void RightTrim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The widget's text as lines (tabs shown as one space, so widths hold).
std::vector<std::string> TextLines(const QORDialog& w) {
  std::string text = qorhost::resources::WidgetText(w);
  std::replace(text.begin(), text.end(), '\t', ' ');
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Frames and separators take a share of the spare width even when their cell does not ask for it,
// since they have no natural width to measure first.
bool Stretches(const QORDialog& w, const QORDlgGridCell& cell) {
  return cell.stretch || dynamic_cast<const QORDlgFrame*>(&w) != nullptr ||
         dynamic_cast<const QORDlgSeparator*>(&w) != nullptr;
}

// Declared ahead because the drawing is recursive: a frame lays out rows, and a row renders its
// widgets, which may be frames again.
Block Render(const QORDialog& w, int width);

Block RenderButton(const QORDlgCheckButton& button) {
  Block b;
  const unsigned int state = qorhost::HostSide::ShownState(button);
  const char* mark = state == QORDlgChecked ? "[x] " : state == QORDlgUnchecked ? "[ ] " : "[?] ";
  std::vector<std::string> text = TextLines(button);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string line = (i == 0 ? std::string(mark) : std::string(4, ' ')) + text[i];
    // Only the last line of the text carries the raw state, so a label of several lines shows it
    // once, at its end.
    if (i + 1 == text.size() && state != QORDlgChecked && state != QORDlgUnchecked) {
      line += " (unknown state " + StateCodeText(state) + ")";
    }
    b.Add(std::move(line));
  }
  if (!button.GetSensitivity()) {
    std::string why;
    // A lock that holds the button is reported with its value and origin, where it has them; only
    // without one is the general reason asked for.
    if (const QORDlgLock* lock = qorhost::dialog::RefusingGovernor(button)) {
      const QORSettingInfo& info = lock->GetSettingInfo();
      why = "locked by the administrator";
      if (info.HasAdminValue()) why += ", value " + std::to_string(info.GetAdminValue());
      if (*info.GetOrigin() != '\0') why += std::string(" (") + info.GetOrigin() + ")";
    } else {
      why = "unavailable: " + qorhost::dialog::InsensitiveReason(button);
    }
    b.Add(std::string(4, ' ') + why);
  }
  return b;
}

Block RenderLock(const QORDlgLock& lock) {
  static constexpr int kLockWidth = 8;
  const QORSettingInfo& info = lock.GetSettingInfo();
  std::string mark = !info.IsFilled() ? "[------]" : info.IsLocked() ? "[locked]" : "[open]";
  // "[open]" is two columns shorter than the other marks. Padding it to eight makes texts to the
  // right of locks in successive rows start in the same column.
  mark.resize(kLockWidth, ' ');
  Block b;
  b.Add(std::move(mark));
  return b;
}

// Lays one grid row out across width: widgets of natural size first, the
// stretching ones share what is left.
Block RenderRow(const std::vector<std::pair<const QORDialog*, QORDlgGridCell>>& row, int width) {
  const std::size_t n = row.size();
  std::vector<Block> blocks(n);
  std::vector<bool> stretchy(n);
  int used = static_cast<int>(n) - 1;  // one space between neighbours
  int stretchCount = 0;
  bool heading = false;
  for (std::size_t i = 0; i < n; ++i) {
    const QORDialog& w = *row[i].first;
    if (dynamic_cast<const QORDlgSeparator*>(&w) != nullptr) heading = true;
    stretchy[i] = Stretches(w, row[i].second);
    if (stretchy[i]) {
      ++stretchCount;
    } else {
      blocks[i] = Render(w, width);
      used += blocks[i].width;
    }
  }
  // Each stretching widget gets at least one column, even when the natural ones already fill the
  // row, which then runs past width.
  int left = std::max(width - used, stretchCount);
  for (std::size_t i = 0; i < n; ++i) {
    if (!stretchy[i]) continue;
    // Dividing what is left anew each time hands the rounding remainder on to the last one. With
    // width 41, a natural widget of 10 and two stretching ones, used is 12 and left 29: the shares
    // are 14, then 15.
    const int share = stretchCount == 1 ? left : std::max(1, left / stretchCount);
    blocks[i] = Render(*row[i].first, share);
    // Content narrower than its share is padded to it, so the next cell starts where planned.
    // Wider content keeps its own width and pushes the rest right; nothing is cut.
    blocks[i].width = std::max(blocks[i].width, share);
    left -= share;
    --stretchCount;
  }

  Block out;
  std::size_t height = 0;
  for (const Block& b : blocks) {
    height = std::max(height, b.lines.size());
    heading = heading || b.heading;
  }
  for (std::size_t line = 0; line < height; ++line) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) text += ' ';
      // A block with fewer lines than the row adds blanks here, which keep the cells to its right
      // in their column.
      const std::string cell = line < blocks[i].lines.size() ? blocks[i].lines[line] : "";
      text += cell;
      if (i + 1 < n) {
        text.append(static_cast<std::size_t>(std::max(0, blocks[i].width - Columns(cell))), ' ');
      }
    }
    RightTrim(text);
    out.Add(std::move(text));
  }
  out.heading = heading;
  return out;
}

// Sets a row with a separator off by a blank line, except at the very top. A block takes its
// heading mark from its first row alone, so a nested frame that opens with a separator gets the
// blank line in the enclosing block instead.
void AppendRow(Block& out, const Block& row) {
  if (row.heading && !out.lines.empty()) out.Add("");
  if (out.lines.empty()) out.heading = row.heading;
  for (const std::string& line : row.lines) out.Add(line);
}

Block RenderFrame(const QORDlgFrame& frame, int width) {
  using Placed = std::pair<const QORDialog*, QORDlgGridCell>;
  // The map yields rows in ascending index, and unused indexes leave no gap. Only the starting row
  // and column of a cell matter here; the ends of its span do not affect the drawing.
  std::map<int, std::vector<Placed>> rows;
  std::vector<Placed> loose;
  for (const QORDialog* child : frame.GetChildren()) {
    const QORDlgGridCell cell = frame.GetCell(child);
    (cell.attached ? rows[cell.row] : loose).emplace_back(child, cell);
  }
  Block out;
  for (auto& [index, row] : rows) {
    // Stable: widgets in one column keep their creation order.
    std::stable_sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) {
      return a.second.column < b.second.column;
    });
    AppendRow(out, RenderRow(row, width));
  }
  // Children outside the grid follow it, one to a row. Going through RenderRow gives a loose frame
  // or separator the full width.
  for (const Placed& p : loose) AppendRow(out, RenderRow({p}, width));
  return out;
}

// Chooses the drawing by the widget's dynamic type. Buttons, locks and plain texts ignore width
// and keep their natural size.
Block Render(const QORDialog& w, int width) {
  if (const auto* frame = dynamic_cast<const QORDlgFrame*>(&w)) return RenderFrame(*frame, width);
  if (const auto* button = dynamic_cast<const QORDlgCheckButton*>(&w)) return RenderButton(*button);
  if (const auto* lock = dynamic_cast<const QORDlgLock*>(&w)) return RenderLock(*lock);
  if (dynamic_cast<const QORDlgSeparator*>(&w) != nullptr) {
    Block b;
    b.Add(std::string(static_cast<std::size_t>(std::max(1, width)), '-'));
    b.heading = true;
    return b;
  }
  Block b;
  // Only a widget without children shows its own text here; a container's text is not drawn.
  if (w.GetChildren().empty()) {
    for (std::string& line : TextLines(w)) b.Add(std::move(line));
    return b;
  }
  // A container without a grid (a window): its children one under another.
  for (const QORDialog* child : w.GetChildren()) AppendRow(b, Render(*child, width));
  return b;
}

const char* StateName(unsigned int state) {
  return state == QORDlgChecked ? "checked" : state == QORDlgUnchecked ? "unchecked" : "unknown";
}

nlohmann::json Names(const std::vector<QORDialog*>& widgets) {
  nlohmann::json names = nlohmann::json::array();
  for (const QORDialog* w : widgets) names.push_back(w->GetName());
  return names;
}

nlohmann::json Dump(const QORDialog& w, const std::string& path) {
  nlohmann::json j = nlohmann::json::object();
  j["class"] = w.GetWidgetClassName();
  j["name"] = w.GetName();
  j["path"] = path;
  const QORDialog* father = w.GetFather();
  j["parent"] = father != nullptr ? nlohmann::json(father->GetName()) : nlohmann::json(nullptr);
  j["style"] = w.GetStyle();
  // Without a match the text is the widget's name, so textFound is what tells a real text from
  // that fallback.
  const qorhost::resources::LookupResult text = qorhost::resources::FindWidgetText(w);
  j["text"] = text.text;
  j["textFound"] = text.status == qorhost::resources::Status::Found;
  const char* file = w.GetResourceFilename(0);
  j["resourceFile"] = file != nullptr ? nlohmann::json(file) : nlohmann::json(nullptr);
  j["sensitive"] = w.GetSensitivity();
  if (!w.GetSensitivity()) j["insensitiveReason"] = qorhost::dialog::InsensitiveReason(w);

  nlohmann::json cell = nullptr;
  // Casting a null father gives null, so a widget without one keeps a null cell, as does one not
  // attached to the grid.
  if (const auto* frame = dynamic_cast<const QORDlgFrame*>(father)) {
    const QORDlgGridCell c = frame->GetCell(&w);
    if (c.attached) {
      cell = {{"column", c.column},
              {"columnEnd", c.columnEnd},
              {"row", c.row},
              {"rowEnd", c.rowEnd},
              {"stretch", c.stretch}};
    }
  }
  j["cell"] = cell;

  if (const auto* frame = dynamic_cast<const QORDlgFrame*>(&w)) {
    nlohmann::json list = nlohmann::json::array();
    for (const QORDlgAttachmentRecord& r : frame->GetAttachments()) {
      list.push_back({{"direction", r.vertical ? "vertical" : "horizontal"},
                      {"index", r.index},
                      {"kind", static_cast<int>(r.kind)},
                      {"widgets", Names(r.widgets)}});
    }
    j["attachments"] = std::move(list);
  }
  if (const auto* button = dynamic_cast<const QORDlgCheckButton*>(&w)) {
    j["state"] = qorhost::HostSide::ShownState(*button);
    // Every state but checked and unchecked reads "unknown" here; the number in "state" keeps them
    // apart.
    j["checked"] = StateName(qorhost::HostSide::ShownState(*button));
    j["subscriptions"] = button->GetSubscriptionCount();
  }
  if (const auto* lock = dynamic_cast<const QORDlgLock*>(&w)) {
    const QORSettingInfo& info = lock->GetSettingInfo();
    j["lock"] = {
        {"filled", info.IsFilled()},
        {"repository", info.GetRepositoryName()},
        {"key", info.GetKey()},
        {"locked", info.IsLocked()},
        {"adminValue",
         info.HasAdminValue() ? nlohmann::json(info.GetAdminValue()) : nlohmann::json(nullptr)},
        {"origin", info.GetOrigin()},
        {"associated", Names(lock->GetAssociatedDialogs())},
    };
  }
  nlohmann::json children = nlohmann::json::array();
  for (const QORDialog* child : w.GetChildren()) {
    children.push_back(Dump(*child, path + "/" + child->GetName()));
  }
  j["children"] = std::move(children);
  return j;
}

}  // namespace

std::string StateCodeText(unsigned int state) {
  // Two hex digits per byte hold the largest value. to_chars writes no terminator, so its end
  // pointer bounds the copy; 255 becomes "ff", then "0xFF".
  char digits[2 * sizeof state];
  char* end = std::to_chars(std::begin(digits), std::end(digits), state, 16).ptr;
  std::string out = "0x";
  std::transform(digits, end, std::back_inserter(out),
                 [](char c) { return c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

std::string DrawText(const QORDialog& root, const TextOptions& options) {
  std::string out;
  if (options.title) {
    const std::string title = qorhost::resources::WidgetText(root);
    out += title + "\n" + std::string(static_cast<std::size_t>(Columns(title)), '=') + "\n\n";
  }
  // The loop's reference to lines keeps the whole temporary Block alive until the loop ends.
  for (const std::string& line : Render(root, std::max(1, options.width)).lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// Paths start at root's own name, even when root has a father.
nlohmann::json DumpJson(const QORDialog& root) { return Dump(root, root.GetName()); }

}  // namespace qorhost::frontend
