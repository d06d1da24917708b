// SPDX-License-Identifier: Apache-2.0
// The entry point of the windowed commands' library (libqor-options-gui.so),
// which qor-options loads at run time for `gui` and `screenshot`.
//
//   int QOR_OPTIONS_GUI_ENTRY(const char* screenshotFile, const char* page,
//                             char* message, std::size_t size)
//
// Runs `screenshot screenshotFile`, or `gui` when screenshotFile is null, on
// the tab of page (the default page when null or empty), and returns the
// program's exit code; on failure message holds one sentence.
#pragma once

#include <cstddef>

#define QOR_OPTIONS_GUI_ENTRY qor_options_gui_run
#define QOR_OPTIONS_GUI_ENTRY_NAME "qor_options_gui_run"
#define QOR_OPTIONS_GUI_LIBRARY "libqor-options-gui.so"

using QOROptionsGuiEntry = int (*)(const char* screenshotFile, const char* page, char* message,
                                   std::size_t size);
