// SPDX-License-Identifier: Apache-2.0
#include "qorhost/StoreWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace qorhost {

namespace {

namespace fs = std::filesystem;

// Everything that can change what a store holds or whether it can be read,
// and what happens to the watched folder itself. One mask for every watch:
// a folder watched for two reasons has one watch.
constexpr std::uint32_t kMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr std::uint32_t kSelfGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The first component of folder below ancestor ("" when it is not below).
std::string NextComponent(const std::string& folder, const std::string& ancestor) {
  const fs::path relative = fs::path(folder).lexically_relative(ancestor);
  if (relative.empty() || *relative.begin() == "..") return {};
  return relative.begin()->string();
}

}  // namespace

StoreWatcher::StoreWatcher(const std::vector<std::string>& storeFiles) {
  m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_inotify < 0) ThrowErrno("cannot watch the settings stores (inotify)");
  m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_wake < 0) {
    const int error = errno;
    ::close(m_inotify);
    errno = error;
    ThrowErrno("cannot watch the settings stores (eventfd)");
  }
  for (const std::string& file : storeFiles) {
    if (file.empty()) continue;
    std::error_code ec;
    const fs::path path = fs::absolute(file, ec).lexically_normal();
    if (ec || !path.has_filename()) continue;
    Target target;
    target.given = file;
    target.folder = path.parent_path().string();
    target.name = path.filename().string();
    m_targets.push_back(std::move(target));
  }
  for (Target& target : m_targets) Arm(target);
}

StoreWatcher::~StoreWatcher() {
  ::close(m_wake);
  ::close(m_inotify);
}

// Watches the store's folder, or while it is missing (or cannot be watched)
// the nearest ancestor that can be, so that its creation is seen.
void StoreWatcher::Arm(Target& target) {
  const int previous = target.wd;
  // A folder made between a failed watch of it and the watch of its parent
  // sends its parent no event the watch could see: look again then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<int> superseded;
    if (target.wd >= 0 && target.wd != previous) superseded.push_back(target.wd);
    target.wd = -1;
    target.watched.clear();
    fs::path folder = target.folder;
    for (;;) {
      const int wd = inotify_add_watch(m_inotify, folder.c_str(), kMask);
      if (wd >= 0) {
        target.wd = wd;
        target.watched = folder.string();
        break;
      }
      if (!folder.has_relative_path()) break;  // even the root cannot be watched
      folder = folder.parent_path();
    }
    for (const int wd : superseded) {
      if (wd != target.wd) Release(wd);
    }
    if (target.wd < 0 || target.watched == target.folder) break;
    std::error_code ec;
    const fs::path closer = fs::path(target.watched) / NextComponent(target.folder, target.watched);
    if (!fs::is_directory(closer, ec)) break;
  }
  if (previous >= 0 && previous != target.wd) Release(previous);
}

// Drops a watch no target uses any more.
void StoreWatcher::Release(int wd) {
  for (const Target& t : m_targets) {
    if (t.wd == wd) return;
  }
  inotify_rm_watch(m_inotify, wd);  // fails harmlessly for a watch the kernel dropped
}

std::vector<std::string> StoreWatcher::TakeChanges() {
  std::vector<bool> changed(m_targets.size(), false);
  std::vector<bool> rearm(m_targets.size(), false);
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: drained
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string name = event->len > 0 ? std::string(event->name) : std::string();
      for (std::size_t i = 0; i < m_targets.size(); ++i) {
        const Target& t = m_targets[i];
        const bool own = t.wd == event->wd;
        const bool exact = t.watched == t.folder;
        // Events were lost (anything may have changed), the watched folder
        // went away, or a folder on the way to the store appeared: watch
        // again, as close to the store as can be.
        if ((event->mask & IN_Q_OVERFLOW) != 0 || (own && (event->mask & kSelfGone) != 0) ||
            (own && !exact && name == NextComponent(t.folder, t.watched))) {
          changed[i] = rearm[i] = true;
        } else if (own && exact && (name == t.name || name == t.name + "-wal")) {
          changed[i] = true;
        }
      }
    }
  }
  std::vector<std::string> result;
  for (std::size_t i = 0; i < m_targets.size(); ++i) {
    if (rearm[i]) Arm(m_targets[i]);
    if (changed[i]) result.push_back(m_targets[i].given);
  }
  return result;
}

std::vector<std::string> StoreWatcher::Wait(int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    if (m_interrupted.load()) return {};
    std::vector<std::string> changes = TakeChanges();
    if (!changes.empty()) return changes;
    int wait = -1;
    if (timeoutMilliseconds >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      wait = static_cast<int>(left);
    }
    pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
    const int r = ::poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) ThrowErrno("cannot wait for the settings stores");
  }
}

void StoreWatcher::Interrupt() noexcept {
  m_interrupted.store(true);
  const std::uint64_t one = 1;
  // Only write(2): safe in a signal handler. A full counter wakes anyway.
  [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

}  // namespace qorhost
