// SPDX-License-Identifier: Apache-2.0
// QORTEST_EXPECT_IN_FRESH_PROCESS(callable): runs the callable in a new run
// of this test program that does nothing else first, so that no class
// description, registration or shared object of the module exists yet, and
// expects it to pass. Put nothing before it in the test: the child repeats
// it. The child is a new run (it re-reads the sanitizers' options), and a
// data race ends it with a failure, not only a report.
//
// Thread rule: one thread.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace qortest {

// In the child the test's listeners are silent and the parent shows only
// standard error: the child collects its own failures, prints them there
// and answers by its exit status.
template <typename Body>
[[noreturn]] void RunAndExit(Body body) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  bool failed = false;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() != nullptr ? r.file_name() : "?",
                 r.line_number(), r.message());
  }
  std::fflush(stderr);
  std::_Exit(failed ? 1 : 0);
}

// Death tests re-run the program (threadsafe style); the child halts on its
// first data race.
void PrepareFreshProcess();

}  // namespace qortest

#define QORTEST_EXPECT_IN_FRESH_PROCESS(...)                                           \
  do {                                                                                 \
    ::qortest::PrepareFreshProcess();                                                  \
    EXPECT_EXIT(::qortest::RunAndExit(__VA_ARGS__), ::testing::ExitedWithCode(0), ""); \
  } while (false)
