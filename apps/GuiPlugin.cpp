// SPDX-License-Identifier: Apache-2.0
// The windowed commands as a library the program loads only when one of them
// runs, so every other command starts without loading Qt. The entry point
// catches everything: exceptions never cross into the program.
#include "CommandError.h"
#include "GuiCommand.h"
#include "GuiPluginEntry.h"
#include "OptionsSession.h"
#include "PartStore.h"

#include <cstring>
#include <exception>
#include <string>

namespace {

void Copy(const std::string& text, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QOR_OPTIONS_GUI_ENTRY(
    const char* screenshotFile, const char* page, char* message, std::size_t size) {
  using namespace qoroptions;
  Copy("", message, size);
  try {
    const std::string shown = page != nullptr ? page : "";
    return screenshotFile == nullptr ? RunGui(shown) : RunScreenshot(screenshotFile, shown);
  } catch (const CommandError& e) {
    Copy(e.what(), message, size);
    return e.ExitCode();
  } catch (const SessionError& e) {
    Copy(e.what(), message, size);
  } catch (const StoreError& e) {
    Copy(e.what(), message, size);
  } catch (const std::exception& e) {
    Copy(std::string("unexpected failure: ") + e.what(), message, size);
  } catch (...) {
    Copy("unexpected failure in the windowed front end", message, size);
  }
  return kExitRuntime;
}
