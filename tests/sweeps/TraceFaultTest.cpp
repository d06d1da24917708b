// SPDX-License-Identifier: Apache-2.0
// A trace file that cannot be written (a full disk) loses entries: the host
// says so once on standard error, so that nobody takes the file for the
// complete record of the run.
#include "qorhost/Trace.h"

#include <gtest/gtest.h>

#include <string>

namespace sweepstest {
namespace {

TEST(TraceFault, AnUnwritableTraceSaysOnceThatItIsIncomplete) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(qorhost::trace::StartToFile("/dev/full"));
  QOR_TRACE_STATIC("Sweep::First", 1);
  QOR_TRACE_STATIC("Sweep::Second", 2);
  qorhost::trace::Stop();
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string expected = "cannot write the trace /dev/full";
  const std::size_t first = said.find(expected);
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(expected, first + 1), std::string::npos) << "said once: " << said;
  EXPECT_NE(said.find("incomplete"), std::string::npos) << said;
}

}  // namespace
}  // namespace sweepstest
