// SPDX-License-Identifier: Apache-2.0
// The host's process-wide services: session kind, start-up and shut-down.
#pragma once

#include "qorhost/ServicesExport.h"

#include <string>
#include <string_view>
#include <vector>

namespace qorhost {

// An administrator session writes an administrator store and may set and
// clear its locks. A user session unless the program says otherwise; the
// host never takes it from the environment. Either kind reads every store
// of the cascade (see qorhost/Settings.h).
QOR_HOST_SERVICES_API bool IsAdminSession() noexcept;
QOR_HOST_SERVICES_API void SetAdminSession(bool admin) noexcept;

// Gives back what the host keeps for the whole process: shared extension
// implementations, repositories (without saving them), the application
// frame. Call before the process ends, after every module object is gone.
// Safe to call more than once.
QOR_HOST_SERVICES_API void Shutdown();

// Directory of the host library itself (for default module and resource
// paths), without a trailing '/'.
QOR_HOST_SERVICES_API std::string HostLibraryDirectory();

// The folders of a ':'-separated search path (QOR_MODULE_PATH,
// QOR_RESOURCE_PATH, --module-path), in order, without empty entries.
QOR_HOST_SERVICES_API std::vector<std::string> SplitSearchPath(std::string_view dirs);

}  // namespace qorhost

namespace qorhost::detail {
// Each part of the host registers what Shutdown gives back; hooks run in the
// reverse order of their registration.
QOR_HOST_SERVICES_API void AddShutdownHook(void (*hook)());
}  // namespace qorhost::detail
