// SPDX-License-Identifier: Apache-2.0
// How a command of qor-options ends: the program's exit codes, and the error
// a command throws when it fails. The program prints the error's sentence
// and exits with its code.
#pragma once

#include <stdexcept>
#include <string>

namespace qoroptions {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRuntime = 1;    // something failed while running
inline constexpr int kExitUsage = 2;      // the command line asked for something invalid
inline constexpr int kExitCancelled = 3;  // gui: the person cancelled (nothing saved)

class CommandError : public std::runtime_error {
 public:
  CommandError(int exitCode, const std::string& sentence)
      : std::runtime_error(sentence), m_exitCode(exitCode) {}
  int ExitCode() const noexcept { return m_exitCode; }

 private:
  int m_exitCode;
};

// A mistake of the command line (exit 2).
[[noreturn]] inline void Usage(const std::string& sentence) {
  throw CommandError(kExitUsage, sentence);
}
// A failure while running (exit 1).
[[noreturn]] inline void Fail(const std::string& sentence) {
  throw CommandError(kExitRuntime, sentence);
}

}  // namespace qoroptions
