// Module declarations and the module loader.
#include "qorhost/ModuleLoader.h"
#include "QOROMModule.h"
#include "qorhost/Host.h"
#include "qorhost/Trace.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>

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
  } else {
    dirs.push_back(HostLibraryDirectory());
  }
  return dirs;
}

void SetModuleSearchPath(std::vector<std::string> dirs) {
  Loader& l = TheLoader();
  std::lock_guard lock(l.mutex);
  l.path = std::move(dirs);
  l.pathSet = true;
}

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
  std::string moduleName = name;
  if (name.find('/') != std::string::npos) {
    file = name;
    std::string base = name.substr(name.rfind('/') + 1);
    if (base.rfind("lib", 0) == 0) base = base.substr(3);
    if (const auto dot = base.find(".so"); dot != std::string::npos) base.resize(dot);
    moduleName = base;
    if (!IsRegularFile(file)) return fail("cannot load module " + file + ": no such file");
  } else {
    const std::vector<std::string> dirs = ModuleSearchPath();
    for (const std::string& dir : dirs) {
      std::string candidate = dir;
      candidate.append("/lib").append(name).append(".so");
      if (IsRegularFile(candidate)) {
        file = candidate;
        break;
      }
    }
    if (file.empty()) {
      return fail("cannot load module " + name + ": lib" + name + ".so not found in " +
                  (dirs.empty() ? std::string("an empty module path") : Join(dirs)));
    }
  }

  std::vector<const QOROMModule*> declared;
  t_loading = &declared;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  t_loading = nullptr;
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail("cannot load module " + file + ": " + (why != nullptr ? why : "dlopen failed"));
  }
  const std::string markerName = "ORMIK_XUB2_INTERNAL_" + moduleName;
  auto marker = reinterpret_cast<int (*)()>(dlsym(handle, markerName.c_str()));
  if (marker == nullptr || declared.empty()) {
    dlclose(handle);
    return fail(file + " is not a module: " +
                (marker == nullptr ? "it has no marker function " + markerName
                                   : std::string("it declares no components")));
  }
  if (marker() != 1) {
    dlclose(handle);
    return fail(file + " is not a module: its marker function " + markerName + " did not answer 1");
  }

  auto loaded = std::make_unique<LoadedModule>();
  loaded->name = moduleName;
  loaded->file = file;
  loaded->handle = handle;
  loaded->declaration = declared.front();
  QOR_TRACE_STATIC("host:LoadModule", moduleName, file);
  for (const QOROMModule* m : declared) loaded->entriesRun += RunEntries(m);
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
