// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the program's NAME=VALUE arguments: `qor-options set`
// with arbitrary assignments, in a user or an administrator session, with or
// without --lock/--unlock and the non-manifold option, always with --cancel
// so that no input leaves anything in the stores for the next. The first
// byte chooses the session; the rest, split at newlines, are the
// assignments. Each input either runs or fails with a command, session or
// store error that carries the program's exit code and one sentence; nothing
// crashes, hangs, leaks or escapes as another exception.
#include "CommandError.h"
#include "OptionsSession.h"
#include "PartStore.h"
#include "QORPrtHostConstants.h"
#include "UserCommands.h"
#include "qorhost/Host.h"
#include "qorhost/Settings.h"
#include "qortest/TemporaryFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMaxAssignments = 16;

std::string g_dir;  // a temporary folder for the stores, removed at exit

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  static const qortest::TemporaryFolder folder("qor-arguments-fuzz");
  g_dir = folder.Path().string();
  // The pages the commands print are of no interest here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> assignments;
  std::size_t start = 0;
  while (start <= text.size() && assignments.size() < kMaxAssignments) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    assignments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  prt_non_manifold_warning = (flags & 1U) != 0 ? 1 : 0;
  qorhost::SetAdminSession((flags & 2U) != 0);
  const qoroptions::LockChange lock = (flags & 4U) != 0   ? qoroptions::LockChange::Lock
                                      : (flags & 8U) != 0 ? qoroptions::LockChange::Unlock
                                                          : qoroptions::LockChange::Keep;
  qorhost::settings::SetStorePaths({g_dir + "/user.sqlite", g_dir + "/admin.sqlite"});
  try {
    const int code = qoroptions::RunSet(assignments, true, lock, false);
    Check(code == qoroptions::kExitOk);
  } catch (const qoroptions::CommandError& e) {
    Check(e.ExitCode() == qoroptions::kExitUsage || e.ExitCode() == qoroptions::kExitRuntime);
    Check(*e.what() != '\0');
  } catch (const qoroptions::SessionError& e) {
    Check(*e.what() != '\0');
  } catch (const qoroptions::StoreError& e) {
    Check(*e.what() != '\0');
  }
  // Repositories, the application frame and shared objects given back: the
  // next input starts as a new run of the program.
  qorhost::Shutdown();
  prt_non_manifold_warning = 0;
  return 0;
}
