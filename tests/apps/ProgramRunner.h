// Runs a program as a child process with exactly the environment given, and
// collects its exit code, standard output and standard error. For the smoke
// tests of qor-options, which must behave the same whatever the test's own
// environment holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qoroptionstest {

struct RunResult {
  int exitCode = -1;  // 128 + the signal when the child was killed
  std::string out;
  std::string err;
};

// env: "NAME=value" strings, the child's whole environment. A child still
// running after timeoutSeconds is killed. runAsUser >= 0 (a caller running
// as root only) runs the child as that user and its group of the same number,
// for tests of what an ordinary user may not do; a child that cannot be
// started as that user exits with kCannotRunAsUser.
inline constexpr int kCannotRunAsUser = 126;
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int timeoutSeconds = 120,
                     int runAsUser = -1);

// A program left running in the background (qor-options watch), read line
// by line from its standard output; its standard error is collected. The
// destructor kills it if it still runs.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // The next line of standard output without its line break, or nothing
  // when none came within timeoutMilliseconds or the output ended.
  std::optional<std::string> ReadLine(int timeoutMilliseconds);
  // Sends signal and waits for the program to end: its exit code (128 + the
  // signal that ended it), with the rest of its output.
  RunResult Stop(int signal);

 private:
  int m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_buffer;
};

}  // namespace qoroptionstest
