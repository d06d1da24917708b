// SPDX-License-Identifier: Apache-2.0
#include "qortest/TemporaryStores.h"

#include "qorhost/Host.h"

#include <cstdlib>

namespace qortest {

TemporaryStores::TemporaryStores(std::string_view prefix, const StoreFiles& files)
    : m_folder(prefix) {
  m_paths.user = m_folder.File(files.user);
  // An empty name has to stay an empty path: File("") would give the folder itself, and Export
  // would take that for an administrator store.
  m_paths.admin = files.admin.empty() ? std::string() : m_folder.File(files.admin);
  m_paths.system = files.system.empty() ? std::string() : m_folder.File(files.system);
}

void TemporaryStores::Export() const {
  ::setenv("QOR_USER_SETTINGS", m_paths.user.c_str(), 1);
  // Unsetting matters as well, since the process may have inherited a value or kept one from an
  // earlier Export.
  if (m_paths.admin.empty()) {
    ::unsetenv("QOR_ADMIN_SETTINGS");
  } else {
    ::setenv("QOR_ADMIN_SETTINGS", m_paths.admin.c_str(), 1);
  }
  ::unsetenv("QOR_ADMIN_MODE");
  qorhost::SetAdminSession(false);
}

}  // namespace qortest
