// SPDX-License-Identifier: Apache-2.0
// Module declarations and the module loader.
#include "qorhost/ModuleLoader.h"
#include "QORMetaClass.h"
#include "QOROMModule.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Host.h"
#include "qorhost/Trace.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace qorhost {
namespace {

// Declarations made while a dlopen of the loader runs belong to that load;
// any other declaration (a module linked into the program) is static.
thread_local std::vector<const QOROMModule*>* t_loading = nullptr;

struct Loader {
  std::recursive_mutex mutex;
  std::vector<std::string> path;
  bool pathSet = false;
  std::vector<std::unique_ptr<LoadedModule>> loaded;
  std::vector<const QOROMModule*> staticModules;
  std::vector<const QOROMModule*> staticModulesRun;
};

Loader& TheLoader() {
  static Loader* loader = new Loader;  // modules stay loaded until the process ends
  return *loader;
}

bool IsRegularFile(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::vector<std::string>& dirs) {
  std::string out;
  for (const std::string& d : dirs) {
    if (!out.empty()) out += ':';
    out += d;
  }
  return out;
}

int RunEntries(const QOROMModule* module) {
  int n = 0;
  const QORRegistrationEntry* first = module->GetFirstMarker();
  const QORRegistrationEntry* last = module->GetLastMarker();
  if (first == nullptr || last == nullptr || last <= first) return 0;
  for (const QORRegistrationEntry* e = first + 1; e < last; ++e) {
    if (*e == nullptr) continue;
    (*e)();
    ++n;
  }
  return n;
}

}  // namespace

std::vector<std::string> ModuleSearchPath() {
  Loader& l = TheLoader();
  std::lock_guard lock(l.mutex);
  if (l.pathSet) return l.path;
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("QOR_MODULE_PATH"); env != nullptr && *env != '\0') {
    dirs = SplitSearchPath(env);
  }
  // The host's own folder comes last, so that a module of the same name in a
  // folder of QOR_MODULE_PATH is the one loaded.
  std::string own = HostLibraryDirectory() + "/qor/modules";
  if (std::find(dirs.begin(), dirs.end(), own) == dirs.end()) dirs.push_back(std::move(own));
  return dirs;
}

void SetModuleSearchPath(std::vector<std::string> dirs) {
  Loader& l = TheLoader();
  std::lock_guard lock(l.mutex);
  l.path = std::move(dirs);
  l.pathSet = true;
}

namespace {

// The steps of LoadModule: find the file, open it, check that it is a
// module. Each returns what went wrong, or nothing.

// A module's file and name: a name with a '/' is the file itself (its name
// is the file's without "lib" and ".so"), any other is looked up as
// lib<name>.so in the search path's directories, first match wins.
std::string FindModuleFile(const std::string& name, std::string& file, std::string& moduleName) {
  moduleName = name;
  if (name.find('/') != std::string::npos) {
    file = name;
    std::string base = name.substr(name.rfind('/') + 1);
    if (base.rfind("lib", 0) == 0) base = base.substr(3);
    if (const auto dot = base.find(".so"); dot != std::string::npos) base.resize(dot);
    moduleName = base;
    if (!IsRegularFile(file)) return "cannot load module " + file + ": no such file";
    return {};
  }
  const std::vector<std::string> dirs = ModuleSearchPath();
  for (const std::string& dir : dirs) {
    std::string candidate = dir;
    candidate.append("/lib").append(name).append(".so");
    if (IsRegularFile(candidate)) {
      file = candidate;
      return {};
    }
  }
  return "cannot load module " + name + ": lib" + name + ".so not found in " +
         (dirs.empty() ? std::string("an empty module path") : Join(dirs));
}

// A dlopen handle, closed unless released: every way out of a load that
// does not keep the module (an exception included) closes it.
struct HandleCloser {
  void operator()(void* handle) const noexcept { dlclose(handle); }
};
using ModuleHandle = std::unique_ptr<void, HandleCloser>;

// Opens file, collecting the module declarations its static initialisers
// make while dlopen runs.
std::string OpenModule(const std::string& file, ModuleHandle& handle,
                       std::vector<const QOROMModule*>& declared) {
  t_loading = &declared;
  handle.reset(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  t_loading = nullptr;
  if (handle == nullptr) {
    const char* why = dlerror();
    return "cannot load module " + file + ": " + (why != nullptr ? why : "dlopen failed");
  }
  return {};
}

// A module answers 1 from its marker function ORMIK_XUB2_INTERNAL_<name>
// and declares at least one component.
std::string CheckModule(const std::string& file, const std::string& moduleName, void* handle,
                        const std::vector<const QOROMModule*>& declared) {
  const std::string markerName = "ORMIK_XUB2_INTERNAL_" + moduleName;
  auto marker = reinterpret_cast<int (*)()>(dlsym(handle, markerName.c_str()));
  if (marker == nullptr || declared.empty()) {
    return file + " is not a module: " +
           (marker == nullptr ? "it has no marker function " + markerName
                              : std::string("it declares no components"));
  }
  if (marker() != 1) {
    return file + " is not a module: its marker function " + markerName + " did not answer 1";
  }
  return {};
}

}  // namespace

const LoadedModule* LoadModule(const std::string& name, std::string* error) {
  auto fail = [error](std::string message) -> const LoadedModule* {
    if (error != nullptr) *error = std::move(message);
    return nullptr;
  };
  if (name.empty()) return fail("cannot load a module without a name");
  Loader& l = TheLoader();
  std::lock_guard lock(l.mutex);
  for (const auto& m : l.loaded) {
    if (m->name == name || m->file == name) return m.get();
  }

  std::string file;
  std::string moduleName;
  if (std::string problem = FindModuleFile(name, file, moduleName); !problem.empty()) {
    return fail(std::move(problem));
  }
  ModuleHandle handle;
  std::vector<const QOROMModule*> declared;
  if (std::string problem = OpenModule(file, handle, declared); !problem.empty()) {
    return fail(std::move(problem));
  }
  if (std::string problem = CheckModule(file, moduleName, handle.get(), declared);
      !problem.empty()) {
    return fail(std::move(problem));
  }

  auto loaded = std::make_unique<LoadedModule>();
  loaded->name = moduleName;
  loaded->file = file;
  loaded->declaration = declared.front();
  QOR_TRACE_STATIC("host:LoadModule", moduleName, file);
  // From here the module's entries register its code with the host, so the
  // module stays mapped whatever happens next.
  loaded->handle = handle.release();
  const std::size_t known = DictionaryEntries().size();
  for (const QOROMModule* m : declared) loaded->entriesRun += RunEntries(m);
  // What the entries entered: the dictionary only grows, and modules load
  // one at a time under the loader's lock.
  const std::vector<DictionaryEntry> entries = DictionaryEntries();
  for (std::size_t i = known; i < entries.size(); ++i) {
    loaded->registrations.push_back(
        {entries[i].component->GetClassName(), entries[i].interfaceMeta->GetClassName()});
  }
  l.loaded.push_back(std::move(loaded));
  return l.loaded.back().get();
}

int RunStaticModules() {
  Loader& l = TheLoader();
  std::lock_guard lock(l.mutex);
  int n = 0;
  for (const QOROMModule* m : l.staticModules) {
    bool done = false;
    for (const QOROMModule* r : l.staticModulesRun) done = done || r == m;
    if (done) continue;
    l.staticModulesRun.push_back(m);
    n += RunEntries(m);
  }
  return n;
}

std::vector<std::string> InstalledModules() {
  std::set<std::string> names;
  for (const std::string& dir : ModuleSearchPath()) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(dir, failed)) {
      const std::string file = entry.path().filename().string();
      if (file.size() <= 6 || file.rfind("lib", 0) != 0 ||
          file.compare(file.size() - 3, 3, ".so") != 0) {
        continue;
      }
      std::error_code notRegular;
      if (!entry.is_regular_file(notRegular)) continue;
      names.insert(file.substr(3, file.size() - 6));
    }
  }
  return {names.begin(), names.end()};
}

std::vector<const LoadedModule*> LoadedModules() {
  Loader& l = TheLoader();
  std::lock_guard lock(l.mutex);
  std::vector<const LoadedModule*> out;
  for (const auto& m : l.loaded) out.push_back(m.get());
  return out;
}

}  // namespace qorhost

QOROMModule::QOROMModule(const QOROMModuleInfo& info)
    : m_pFirst(info.m_pFirst), m_pLast(info.m_pLast) {
  if (qorhost::t_loading != nullptr) {
    qorhost::t_loading->push_back(this);
    return;
  }
  qorhost::Loader& l = qorhost::TheLoader();
  std::lock_guard lock(l.mutex);
  l.staticModules.push_back(this);
}

QOROMModule::~QOROMModule() = default;
