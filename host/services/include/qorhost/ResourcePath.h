// SPDX-License-Identifier: Apache-2.0
// Where the host's resource files are found: the resource path, and the
// names a resource may have. Texts (qorhost/Resources.h) and settings
// schemas (qorhost/SettingsSchema.h) are both looked up on it.
//
// The path: the directories of QOR_RESOURCE_PATH (':'-separated, searched in
// order) when it is set, else the installed resources,
// <host library directory>/../share/qor/resources. Resource names are plain
// file names (letters, digits, '_', '.', '-', not starting with '.', at most
// 128 characters); any other name is refused and never turned into a path.
//
// Thread rule: every function may be called from any thread.
#pragma once

#include "qorhost/ServicesExport.h"

#include <string>
#include <string_view>
#include <vector>

namespace qorhost::resources {

QOR_HOST_SERVICES_API bool IsValidResourceName(std::string_view name) noexcept;

// The directories searched, in order.
QOR_HOST_SERVICES_API std::vector<std::string> SearchPath();
// Replaces the environment's path (tests, the program); the texts read from
// the former path are forgotten.
QOR_HOST_SERVICES_API void SetSearchPath(std::vector<std::string> dirs);
// Back to QOR_RESOURCE_PATH or the installed resources; the texts read from
// the former path are forgotten.
QOR_HOST_SERVICES_API void UseDefaultSearchPath();

// The first file of that name in the directories of the search path (a
// picture installed with the resources), or "" when there is none or the
// name is not a plain file name.
QOR_HOST_SERVICES_API std::string FindFile(std::string_view fileName);

}  // namespace qorhost::resources
