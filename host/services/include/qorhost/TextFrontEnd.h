// SPDX-License-Identifier: Apache-2.0
// The text front end: draws a dialog tree as text or as JSON, from the model
// alone, and shows warnings as lines of text.
//
// Drawing follows the frames' grids: a frame draws its rows top to bottom and
// each row's widgets left to right, in column order; widgets without a place
// on the grid follow, one row each, in creation order. Widgets draw as:
//   label       its text
//   separator   a line of '-' across the room it has
//   check button  "[x] text" checked, "[ ] text" unchecked, and for any other
//               state "[?] text (unknown state 0x...)"; when it refuses user
//               input, a second line says why
//   lock        "[locked]", "[open]" or, when it was given no administrator
//               information, "[------]", padded to one width
//   frame       its grid; a row that holds a separator (a heading) is set off
//               by a blank line from what comes before it
// Texts come from the resource files (a widget without one shows its name).
// The output only changes when the model or the resources change.
//
// The JSON dump holds every widget with its class, name, path, parent, style,
// text, sensitivity, its place on its parent's grid, and by class: the
// attachments in call order (frames), the state and subscriptions (check
// buttons), the administrator information and associated widgets (locks).
//
// Nothing here leaves a trace entry: reading the model is not a module's
// call. Thread rule: the thread that owns the tree.
#pragma once

#include "qorhost/ServicesExport.h"

#include "qorhost/FrontEnd.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

class QORDialog;

namespace qorhost::frontend {

struct TextOptions {
  int width = 72;     // columns a frame spreads over
  bool title = true;  // first the root's text, underlined
};

QOR_HOST_SERVICES_API std::string DrawText(const QORDialog& root, const TextOptions& options = {});
// A check button's state code as both front ends show an unknown one
// ("0x1234").
QOR_HOST_SERVICES_API std::string StateCodeText(unsigned int state);
QOR_HOST_SERVICES_API nlohmann::json DumpJson(const QORDialog& root);

// The terminal's front end: "warning: <text>" and "error: <message>" lines
// on out (standard error by default); further lines of a text are indented.
class QOR_HOST_SERVICES_API TextFrontEnd : public FrontEnd {
 public:
  explicit TextFrontEnd(std::FILE* out = stderr) noexcept : m_out(out) {}
  void ShowWarning(const Warning& warning) override;
  void ShowProblem(const std::string& message) override;

 private:
  std::FILE* m_out;
};

}  // namespace qorhost::frontend
