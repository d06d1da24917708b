// SPDX-License-Identifier: Apache-2.0
#include "qortest/FreshProcess.h"

#include <string>

namespace qortest {

void PrepareFreshProcess() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* tsan = std::getenv("TSAN_OPTIONS");
  std::string options = tsan != nullptr ? tsan : "";
  // A halt_on_error already in the variable is kept whatever its value. Otherwise it is added
  // after a space, so "verbosity=1" becomes "verbosity=1 halt_on_error=1".
  if (options.find("halt_on_error") == std::string::npos) {
    ::setenv("TSAN_OPTIONS", (options + (options.empty() ? "" : " ") + "halt_on_error=1").c_str(),
             1);
  }
}

}  // namespace qortest
