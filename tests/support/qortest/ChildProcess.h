// Running code in a child process, the three ways tests need:
//
// - RunProgram: another program, with exactly the environment given, its
//   output collected (the program's smoke tests);
// - InChild: a fork of this process running a function (several processes
//   on one store);
// - QORTEST_EXPECT_IN_FRESH_PROCESS (qortest/FreshProcess.h): a new run of
//   this test program, in which nothing has happened yet.
//
// Thread rule: one thread.
#pragma once

#include <sys/types.h>

#include <functional>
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
