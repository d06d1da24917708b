// SPDX-License-Identifier: Apache-2.0
// A fault sweep over the program's whole show flow, as `qor-options show`
// runs it: open the store, load the module, reach the factory through an
// editor manager, create the editor, build and show the page, draw it,
// cancel. Every allocation of a show that finds nothing left of an earlier
// one (the host is shut down after each run) is refused in turn: the flow
// either draws the page, without what it could not make and never showing a
// wrong state, or fails with one clear sentence; it never crashes or leaks.
#include "CommandError.h"
#include "OptionsSession.h"
#include "PartStore.h"
#include "SweepSupport.h"
#include "UserCommands.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qortest/StoreEnvironment.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace sweepstest {
namespace {

const qortest::StoreEnvironment* const g_stores = qortest::AddStoreEnvironment("qor-sweep");

struct ShowResult {
  int code = -1;
  std::string output;  // what the program printed
  std::string error;   // the sentence of a failure, "" when it succeeded
};

// Runs the show command with standard output captured, on a store that holds
// no file yet, with the n-th allocation refused (0: none).
ShowResult Show(long n, long* asked, int run) {
  qorhost::settings::SetStorePaths(
      {g_stores->Stores().Directory().string() + "/show-" + std::to_string(run) + ".sqlite", ""});
  ShowResult result;
  std::ostringstream captured;
  std::streambuf* const previous = std::cout.rdbuf(captured.rdbuf());
  {
    const RefuseAllocation refuse(n);
    try {
      result.code = qoroptions::RunShow(false);
    } catch (const qoroptions::CommandError& e) {
      result.error = e.what();
    } catch (const qoroptions::SessionError& e) {
      result.error = e.what();
    } catch (const qoroptions::StoreError& e) {
      result.error = e.what();
    }
    *asked = refuse.Asked();
  }
  std::cout.rdbuf(previous);
  result.output = captured.str();
  // Everything the host keeps for the process, given back: the next run is
  // a first show again.
  qorhost::Shutdown();
  return result;
}

// The options as drawn: from each line that shows a check button, its state
// and text ("[x] Show threads ..."), without the lock before it.
std::set<std::string> DrawnOptions(const std::string& page) {
  std::set<std::string> options;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    for (const char* mark : {"[x] ", "[ ] "}) {
      const std::size_t at = line.find(mark);
      if (at != std::string::npos) options.insert(line.substr(at));
    }
  }
  return options;
}

TEST(ShowFlowSweep, EveryRefusedAllocationDrawsThePageOrFailsClearly) {
  long asked = 0;
  const ShowResult whole = Show(0, &asked, 0);
  ASSERT_EQ(whole.code, qoroptions::kExitOk) << whole.error;
  ASSERT_FALSE(whole.output.empty());
  const std::set<std::string> wholeOptions = DrawnOptions(whole.output);
  ASSERT_EQ(wholeOptions.size(), 6U) << whole.output;

  int failures = 0;
  int partialPages = 0;
  const long complete = SweepAllocations([&](long n) {
    long made = 0;
    const ShowResult r = Show(n, &made, static_cast<int>(n));
    if (!r.error.empty()) {
      ++failures;
      EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one sentence: " << r.error;
      EXPECT_TRUE(r.output.empty()) << "a failed show draws nothing";
    } else {
      EXPECT_EQ(r.code, qoroptions::kExitOk);
      // What could not be made is left out; what is shown shows the stored
      // state (an option drawn otherwise than on the whole page would be a
      // wrong state), and no lock is shown closed on a fresh store.
      for (const std::string& option : DrawnOptions(r.output)) {
        EXPECT_GT(wholeOptions.count(option), 0U) << "not on the whole page: " << option;
      }
      EXPECT_EQ(r.output.find("locked"), std::string::npos) << r.output;
      if (r.output != whole.output) ++partialPages;
    }
    if (made < n) {
      EXPECT_EQ(r.output, whole.output) << "nothing refused: the whole page";
    }
    return made;
  });
  EXPECT_EQ(complete, asked) << "a first show makes the same allocations every time";
  // Both ways out were taken somewhere in the sweep.
  EXPECT_GT(failures, 0);
  EXPECT_GT(partialPages, 0);
}

}  // namespace
}  // namespace sweepstest
