// SPDX-License-Identifier: Apache-2.0
// The windowed commands of qor-options, built only with Qt 6: `gui` opens
// the options dialog in a window, `screenshot` renders it offscreen to a
// PNG file. Like the other commands, each runs to the end and returns the
// program's exit code, and throws CommandError (or the session's and the
// store's errors) when it fails.
#pragma once

#include <string>

namespace qoroptions {

class OptionsWindow;

// The options dialog in a window on the display (X11 or Wayland, or
// QT_QPA_PLATFORM=offscreen). Returns when the window is closed: OK saves,
// Cancel and closing the window roll back. The exit code is GuiExitCode's.
int RunGui();

// The exit code of a closed window: kExitOk after OK saved (or had nothing
// to save); kExitCancelled after Cancel, Escape or closing the window; and
// when the person cancelled after a save had failed, CommandError with
// kExitRuntime saying why nothing was saved.
int GuiExitCode(const OptionsWindow& window);

// The options dialog as it opens on the current stores, rendered offscreen
// and written to file as a PNG; nothing is saved.
int RunScreenshot(const std::string& file);

}  // namespace qoroptions
