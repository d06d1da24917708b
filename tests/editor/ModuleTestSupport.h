// Helpers shared by the module's editor and registration tests: a temporary
// settings store for the whole test program, the host's shutdown at its end,
// reading the in-memory trace, and running a check in a fresh process.
#pragma once

#include "qorhost/Host.h"
#include "qorhost/Trace.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qorprttest {

// Points both settings stores at files in a new temporary directory before
// any repository is opened, and gives back what the host keeps at the end.
class ModuleTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "qorprt-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    m_dir = pattern;
    ::setenv("QOR_USER_SETTINGS", (m_dir + "/user.sqlite").c_str(), 1);
    ::setenv("QOR_ADMIN_SETTINGS", (m_dir + "/admin.sqlite").c_str(), 1);
  }
  void TearDown() override {
    qorhost::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  const std::string& Directory() const { return m_dir; }

 private:
  std::string m_dir;
};

// One traced call: its name, self and arguments.
struct Call {
  std::string call;
  nlohmann::json self;
  nlohmann::json args;
};

inline std::vector<Call> TakeCalls() {
  std::vector<Call> out;
  for (auto& e : qorhost::trace::TakeEntries()) {
    out.push_back({e.value("call", std::string()), e.contains("self") ? e["self"] : nullptr,
                   e.contains("args") ? e["args"] : nlohmann::json::array()});
  }
  return out;
}

// The calls whose name starts with one of the prefixes, as "name" or, when
// the first argument is a string, "name:arg0".
inline std::vector<std::string> Names(const std::vector<Call>& calls,
                                      const std::vector<std::string>& prefixes,
                                      bool withFirstArgument = false) {
  std::vector<std::string> out;
  for (const Call& c : calls) {
    for (const std::string& p : prefixes) {
      if (c.call.rfind(p, 0) != 0) continue;
      std::string name = c.call;
      if (withFirstArgument && c.args.is_array() && !c.args.empty() && c.args[0].is_string()) {
        name += ":" + c.args[0].get<std::string>();
      }
      out.push_back(name);
      break;
    }
  }
  return out;
}

inline int Count(const std::vector<Call>& calls, const std::string& name) {
  int n = 0;
  for (const Call& c : calls) n += c.call == name ? 1 : 0;
  return n;
}

// In a fresh-process child the test's listeners are silent and the parent
// shows only standard error: the child collects its own failures, prints them
// there and answers by its exit status.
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

// The child is a new run of this program: it re-reads the sanitizers'
// options, and a data race must end it with a failure, not only a report.
inline void PrepareFreshProcess() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* tsan = std::getenv("TSAN_OPTIONS");
  std::string options = tsan != nullptr ? tsan : "";
  if (options.find("halt_on_error") == std::string::npos) {
    ::setenv("TSAN_OPTIONS", (options + (options.empty() ? "" : " ") + "halt_on_error=1").c_str(),
             1);
  }
}

}  // namespace qorprttest

// Runs the callable in a new run of this test program that does nothing else
// first, so that no class description, registration or shared object of the
// module exists yet. Put nothing before it in the test: the child repeats it.
#define QORPRT_EXPECT_IN_FRESH_PROCESS(...)                                               \
  do {                                                                                    \
    ::qorprttest::PrepareFreshProcess();                                                  \
    EXPECT_EXIT(::qorprttest::RunAndExit(__VA_ARGS__), ::testing::ExitedWithCode(0), ""); \
  } while (false)
