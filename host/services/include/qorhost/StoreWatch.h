// SPDX-License-Identifier: Apache-2.0
// The host's store-watching service: notices when settings stores change on
// disk, whoever changes them (another program, an administrator, a store
// replaced by a rename, a store made for the first time).
//
// It watches the folder of each store with inotify, so a store that is
// replaced atomically (a new file renamed over it) and a store whose folder
// does not exist yet are seen too: a missing folder is watched through its
// nearest existing ancestor until it appears. Nothing runs while nothing
// changes: there is no polling, only a file descriptor that becomes readable.
//
// What it reports is that a store may have changed: a save writes a store
// several times, and one report may cover several writes or none that
// changed a value. A caller reads the stores again and compares.
//
// Two ways to use it:
//   - in an event loop: wait for FileDescriptor() to become readable, then
//     call TakeChanges() (it never blocks);
//   - on its own: Wait() blocks until a store changes, the timeout passes or
//     Interrupt() is called.
//
// Thread rule: one thread at a time calls TakeChanges and Wait; Interrupt
// may be called from any thread and from a signal handler.
#pragma once

#include "qorhost/ServicesExport.h"

#include <atomic>
#include <string>
#include <vector>

namespace qorhost {

class QOR_HOST_SERVICES_API StoreWatcher {
 public:
  // Watches the given store files (empty paths are skipped; a relative path
  // is taken from the working folder now). Throws std::system_error when the
  // system refuses an inotify instance.
  explicit StoreWatcher(const std::vector<std::string>& storeFiles);
  ~StoreWatcher();
  StoreWatcher(const StoreWatcher&) = delete;
  StoreWatcher& operator=(const StoreWatcher&) = delete;

  // Readable (poll, select, a socket notifier) when TakeChanges has
  // something to report. Owned by the watcher.
  int FileDescriptor() const noexcept { return m_inotify; }

  // The stores (as given to the constructor, each once, in that order) that
  // changed since the last call; empty when nothing did. Never blocks.
  std::vector<std::string> TakeChanges();

  // Blocks until a store changes (and returns what TakeChanges would), until
  // timeoutMilliseconds pass (-1: no limit) or until Interrupt (both return
  // an empty list).
  std::vector<std::string> Wait(int timeoutMilliseconds = -1);

  // Ends the current and every later Wait at once. Async-signal-safe.
  void Interrupt() noexcept;
  bool Interrupted() const noexcept { return m_interrupted.load(); }

 private:
  struct Target {
    std::string given;    // the path as the caller gave it
    std::string folder;   // the store's folder, absolute
    std::string name;     // the store's file name in it
    std::string watched;  // the folder watched now: folder itself or an ancestor
    int wd = -1;
  };
  void Arm(Target& target);
  void Release(int wd);

  int m_inotify = -1;
  int m_wake = -1;  // an eventfd that Interrupt writes
  std::atomic<bool> m_interrupted{false};
  std::vector<Target> m_targets;
};

}  // namespace qorhost
