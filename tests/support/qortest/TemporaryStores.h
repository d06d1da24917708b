// SPDX-License-Identifier: Apache-2.0
// Temporary settings stores for tests: the user's store and the
// administrator store in a folder of their own that goes when the test is
// done, and the one place that says which variables point the host at them.
//
// Thread rule: one thread; Export changes the process's environment.
#pragma once

#include "qortest/TemporaryFolder.h"

#include "qorhost/Settings.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qortest {

// The store files of a test, relative to its folder. An empty admin means
// no administrator store below the system one. The system administrator
// store is the test's own too, where the paths are set with SetStorePaths
// (the environment cannot move it); an empty system means none.
struct StoreFiles {
  std::string user = "user.sqlite";
  std::string admin = "admin.sqlite";
  std::string system = "system/admin.sqlite";
};

// A temporary folder with a user's store and (unless StoreFiles::admin is
// empty) an administrator store in it. The files themselves are made by the
// first save; nothing else is created.
class TemporaryStores {
 public:
  explicit TemporaryStores(std::string_view prefix, const StoreFiles& files = {});

  const std::filesystem::path& Directory() const noexcept { return m_folder.Path(); }
  const std::string& UserStore() const noexcept { return m_paths.user; }
  // "" when there is no administrator store.
  const std::string& AdminStore() const noexcept { return m_paths.admin; }
  // "" when there is no system administrator store.
  const std::string& SystemStore() const noexcept { return m_paths.system; }
  const qorhost::settings::StorePaths& Paths() const noexcept { return m_paths; }

  // Points the host at these stores through the environment, for the
  // repositories opened from now on. It sets exactly these, and nothing else:
  //   QOR_USER_SETTINGS   = UserStore()
  //   QOR_ADMIN_SETTINGS  = AdminStore(), or unset when there is none
  //   QOR_ADMIN_MODE        unset
  // and turns the host's administrator session off. HOME and XDG_CONFIG_HOME
  // are left alone: with the user's store named they are not read. The
  // system administrator store stays the build's. Nothing is restored
  // afterwards.
  void Export() const;

 private:
  TemporaryFolder m_folder;
  qorhost::settings::StorePaths m_paths;
};

}  // namespace qortest
