// SPDX-License-Identifier: Apache-2.0
#include "qorhost/Host.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace qorhost {

namespace {
// Only the program decides: an environment variable that any process
// inherits must not turn a host into an administrator session.
std::atomic<bool> g_admin{false};

std::mutex& HookMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<void (*)()>& Hooks() {
  static std::vector<void (*)()>* hooks = new std::vector<void (*)()>;
  return *hooks;
}
}  // namespace

bool IsAdminSession() noexcept { return g_admin.load(); }

void SetAdminSession(bool admin) noexcept { g_admin.store(admin); }

void Shutdown() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard lock(HookMutex());
    hooks = Hooks();
  }
  // Last registered, first run.
  while (!hooks.empty()) {
    hooks.back()();
    hooks.pop_back();
  }
}

namespace {
std::string FindHostLibraryDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&HostLibraryDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return ".";
  }
  std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}
}  // namespace

std::string HostLibraryDirectory() {
  // Found once: the library stays where it was loaded from, and dladdr walks
  // the library's symbols at every call. Never destroyed, as the paths built
  // on it may be asked for during exit.
  static const std::string* const directory = new std::string(FindHostLibraryDirectory());
  return *directory;
}

std::vector<std::string> SplitSearchPath(std::string_view dirs) {
  std::vector<std::string> out;
  while (true) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) out.emplace_back(dir);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return out;
}

namespace detail {
void AddShutdownHook(void (*hook)()) {
  std::lock_guard lock(HookMutex());
  Hooks().push_back(hook);
}
}  // namespace detail

}  // namespace qorhost
