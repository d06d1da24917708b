// Runs a program as a child process with exactly the environment given, and
// collects its exit code, standard output and standard error. For the smoke
// tests of qor-options, which must behave the same whatever the test's own
// environment holds.
#pragma once

#include <string>
#include <vector>

namespace qoroptionstest {

struct RunResult {
  int exitCode = -1;  // 128 + the signal when the child was killed
  std::string out;
  std::string err;
};

// env: "NAME=value" strings, the child's whole environment. A child still
// running after timeoutSeconds is killed.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int timeoutSeconds = 120);

}  // namespace qoroptionstest
