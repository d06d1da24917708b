// SPDX-License-Identifier: Apache-2.0
// Running code in a child process, the three ways tests need:
//
// - RunProgram: another program, with exactly the environment given, its
//   output collected (the program's smoke tests); BackgroundProgram, one left
//   running and read line by line;
// - InChild: a fork of this process running a function (several processes
//   on one store);
// - QORTEST_EXPECT_IN_FRESH_PROCESS (qortest/FreshProcess.h): a new run of
//   this test program, in which nothing has happened yet.
//
// Thread rule: one thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qortest {

struct RunResult {
  int exitCode = -1;  // 128 + the signal when the child was killed
  std::string out;
  std::string err;
};

// Runs program with args. env: "NAME=value" strings, the child's whole
// environment. Standard input is /dev/null. A child still running after
// timeoutSeconds is killed. runAsUser >= 0 (a caller running as root only)
// runs the child as that user (qortest::DropTo); a child that cannot be
// started as that user exits with kCannotRunAsUser. Throws
// std::runtime_error when the child cannot be started at all.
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

// The exit code and both outputs of a run, for the message of an assertion
// about it.
std::string Describe(const RunResult& result);

// This process's whole environment, for a child that is to see it.
std::vector<std::string> CurrentEnvironment();

// The sanitizers' settings of this process ("ASAN_OPTIONS=...", ...), for a
// child's environment.
std::vector<std::string> SanitizerEnvironment();

// Starts body in a forked child, which leaves with body's result through
// _exit (99 when body throws), so nothing of the test runner runs twice.
pid_t Spawn(const std::function<int()>& body);

// The exit code of a child (or 128 + the signal that ended it; -1 on error).
int WaitFor(pid_t pid);

// Spawn, then WaitFor.
int InChild(const std::function<int()>& body);

}  // namespace qortest
