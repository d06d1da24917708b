// SPDX-License-Identifier: Apache-2.0
// The module loader: finds a module by name, loads it, checks that it is a
// module and runs its registration entries.
#pragma once

#include "qorhost/ServicesExport.h"

#include <string>
#include <vector>

class QOROMModule;

namespace qorhost {

// One (component class, interface) pair a module's entries entered into the
// interface dictionary.
struct ModuleRegistration {
  std::string component;
  std::string interfaceName;
};

struct LoadedModule {
  std::string name;
  std::string file;
  void* handle = nullptr;
  const QOROMModule* declaration = nullptr;
  int entriesRun = 0;
  std::vector<ModuleRegistration> registrations;  // in the order entered
};

// The directories searched, in order: those of QOR_MODULE_PATH
// (':'-separated), then the host's plug-in folder, qor/modules in the host
// library's directory (so an installed tree can be moved). Set, the path is
// exactly the directories given.
QOR_HOST_SERVICES_API std::vector<std::string> ModuleSearchPath();
QOR_HOST_SERVICES_API void SetModuleSearchPath(std::vector<std::string> dirs);

// Loads lib<name>.so from the search path (or the file itself when name
// contains '/'), checks its marker ORMIK_XUB2_INTERNAL_<name> and calls its
// registration entries between the markers, in order. Loading the same name
// twice returns the first load. Returns null with *error set to one sentence
// naming the file and the reason on any failure; the process goes on.
QOR_HOST_SERVICES_API const LoadedModule* LoadModule(const std::string& name, std::string* error);

// Modules linked into the program rather than loaded: their declarations
// were constructed during static initialisation. Runs their entries once.
// Returns how many entries ran.
QOR_HOST_SERVICES_API int RunStaticModules();

QOR_HOST_SERVICES_API std::vector<const LoadedModule*> LoadedModules();

// The modules in the search path's directories: the name of each regular
// file lib<name>.so, the first directory's where two have one (as LoadModule
// finds it), sorted by name. Loads nothing.
QOR_HOST_SERVICES_API std::vector<std::string> InstalledModules();

}  // namespace qorhost
