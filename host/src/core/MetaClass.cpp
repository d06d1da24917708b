// SPDX-License-Identifier: Apache-2.0
// Class descriptions, their process-wide registry and the component model's
// guard.
#include "ComponentModelInternal.h"
#include "QORMetaClass.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Trace.h"
#include "vek_internal.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

// Keeps one description per class name in a process-wide registry and hands out pointers to it
// that stay valid until the process ends. The vek::internal functions make sure the host's classes
// exist, then find a description by name or have CreateLocked build and enter it. The registry's
// mutex covers lookups, creation and the extension lists; the other fields are filled before a
// description is handed out and are read without a lock. The component model's guard is a
// separate, recursive lock.
struct QORMetaClass::Private {
  GUID identifier{};
  // QORMetaClass keeps a pointer to these characters, so the name must not change once the
  // description is built.
  std::string name;
  std::string extendedName;
  std::string framework;
  unsigned long long size = 0;
  QORMetaClass* base = nullptr;
  // Both stay null except in a tie, which links an interface to the class that implements it.
  QORMetaClass* interfaceMeta = nullptr;
  QORMetaClass* implementationMeta = nullptr;
  // Names of the components this class extends, in declaration order.
  std::vector<std::string> extensions;
};

namespace qorhost::core {
namespace {

struct Registry {
  std::mutex mutex;  // guards the maps and every description's extension list
  // The transparent comparison lets a C string be looked up without first building a std::string.
  std::map<std::string, QORMetaClass*, std::less<>> byName;
  std::vector<QORMetaClass*> inOrder;
};

Registry& TheRegistry() {
  // Descriptions live until the process ends: the registry is never destroyed.
  static Registry* registry = new Registry;
  return *registry;
}

// Recursive, so that a thread already holding an om_guard can make another without blocking
// itself.
std::recursive_mutex& Guard() {
  static std::recursive_mutex* guard = new std::recursive_mutex;
  return *guard;
}

// FNV-1a over the name, twice with different seeds: a stable identifier per
// class name.
GUID IdentifierFromName(const char* name) {
  auto fnv = [name](std::uint64_t h) {
    for (const char* p = name; *p != '\0'; ++p) {
      // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
      // give the same name another identifier there.
      h ^= static_cast<unsigned char>(*p);
      h *= 1099511628211ULL;
    }
    return h;
  };
  const std::uint64_t a = fnv(14695981039346656037ULL);
  // The second seed depends on the first hash, so the two halves of the identifier differ although
  // they come from the same text.
  const std::uint64_t b = fnv(a ^ 0x9e3779b97f4a7c15ULL);
  GUID id{};
  // The first hash is split from the top: 0x1122334455667788 gives 11223344, 5566 and 7788.
  id.Data1 = static_cast<std::uint32_t>(a >> 32);
  id.Data2 = static_cast<std::uint16_t>(a >> 16);
  id.Data3 = static_cast<std::uint16_t>(a);
  // The second hash goes in lowest byte first, by shifts, so the result does not depend on the
  // machine's byte order.
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(b >> (8 * i));
  return id;
}

bool IsNoClass(const char* name) {
  return name == nullptr || *name == '\0' || std::strcmp(name, "QORNull") == 0;
}

// The caller holds the registry's mutex and has found the name to be absent; emplace would leave
// an existing entry in place while the new description still joined inOrder.
QORMetaClass* CreateLocked(Registry& r, const char* name, ENUMTypeOfClass kind, QORMetaClass* base,
                           const char* extendedClass, const char* framework,
                           unsigned long long size, const GUID* identifier,
                           QORMetaClass* interfaceMeta = nullptr,
                           QORMetaClass* implementationMeta = nullptr) {
  auto d = std::make_unique<QORMetaClass::Private>();
  d->interfaceMeta = interfaceMeta;
  d->implementationMeta = implementationMeta;
  d->identifier = identifier != nullptr ? *identifier : IdentifierFromName(name);
  d->name = name;
  d->extendedName = extendedClass != nullptr ? extendedClass : "QORNull";
  d->framework = framework != nullptr ? framework : "";
  d->size = size;
  d->base = base;
  // The extended name is stored as given, but only a real class name starts the extension list;
  // null, empty and "QORNull" leave it empty.
  if (!IsNoClass(extendedClass)) d->extensions.emplace_back(extendedClass);
  auto* meta = new QORMetaClass(d.release());
  r.byName.emplace(meta->GetClassName(), meta);
  r.inOrder.push_back(meta);
  // The constructor leaves the kind unknown. It is set while the caller still holds the lock, so
  // no lookup returns the description without it.
  meta->m_eTypeOfClass = kind;
  return meta;
}

}  // namespace

QORMetaClass* RetrieveTieMeta(const char* name, ENUMTypeOfClass kind, QORMetaClass* interfaceMeta,
                              QORMetaClass* implementationMeta, const GUID& identifier) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.byName.find(name); it != r.byName.end()) return it->second;
  // The interface is passed twice: as the base, which IsAKindOf follows, and as the tie's
  // interface link.
  return CreateLocked(r, name, kind, interfaceMeta, "QORNull", "System", 32, &identifier,
                      interfaceMeta, implementationMeta);
}

// The first registration of a name wins: later calls get that description and their other
// arguments are ignored. Search and creation share one lock, so two threads cannot both create the
// same class.
QORMetaClass* RetrieveMeta(const char* name, ENUMTypeOfClass kind, QORMetaClass* base,
                           const char* extendedClass, const char* framework,
                           unsigned long long size, const GUID* identifier) {
  if (name == nullptr || *name == '\0') return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.byName.find(name); it != r.byName.end()) return it->second;
  return CreateLocked(r, name, kind, base, extendedClass, framework, size, identifier);
}

QORMetaClass* FindMeta(const char* name) {
  if (name == nullptr) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

QORMetaClass* FindMetaById(const GUID& id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (QORMetaClass* m : r.inOrder) {
    // A tie carries the identifier it was made with, which can be its interface's, so the kind is
    // tested too. The oldest matching interface is returned.
    if (m->GetIdentifier() == id && m->GetTypeOfClass() == QORTypeOfClass_Interface) return m;
  }
  return nullptr;
}

}  // namespace qorhost::core

// --- QORMetaClass ---------------------------------------------------------

QORMetaClass::QORMetaClass(Private* p) noexcept
    : m_pIdentifier(&p->identifier),
      m_pClassName(p->name.c_str()),
      m_eTypeOfClass(QORTypeOfClass_Unknown),
      d(p) {}

QORMetaClass::~QORMetaClass() = default;

QORMetaClass* QORMetaClass::GetBase() const noexcept { return d->base; }
const char* QORMetaClass::GetExtendedClassName() const noexcept { return d->extendedName.c_str(); }
const char* QORMetaClass::GetFrameworkName() const noexcept { return d->framework.c_str(); }
unsigned long long QORMetaClass::GetObjectSize() const noexcept { return d->size; }
QORMetaClass* QORMetaClass::GetInterfaceMeta() const noexcept { return d->interfaceMeta; }
QORMetaClass* QORMetaClass::GetImplementationMeta() const noexcept { return d->implementationMeta; }

// Extending the same class twice has no further effect. The name is stored, not the pointer, and
// GetExtension resolves it later.
void QORMetaClass::SetExtensionOf(QORMetaClass* extended) {
  QOR_TRACE("QORMetaClass::SetExtensionOf", qorhost::trace::Text(m_pClassName),
            extended != nullptr ? nlohmann::json(extended->GetClassName()) : nlohmann::json());
  if (extended == nullptr) return;
  auto& r = qorhost::core::TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const std::string& e : d->extensions) {
    if (e == extended->GetClassName()) return;
  }
  d->extensions.emplace_back(extended->GetClassName());
}

int QORMetaClass::GetExtensionCount() const noexcept {
  auto& r = qorhost::core::TheRegistry();
  std::lock_guard lock(r.mutex);
  return static_cast<int>(d->extensions.size());
}

QORMetaClass* QORMetaClass::GetExtension(int i) const noexcept {
  // The name is copied out and the lock released before FindMeta, which takes the same
  // non-recursive mutex and would otherwise block forever. The result is null for an index out of
  // range and also when no class of that name is registered.
  std::string name;
  {
    auto& r = qorhost::core::TheRegistry();
    std::lock_guard lock(r.mutex);
    if (i < 0 || static_cast<std::size_t>(i) >= d->extensions.size()) return nullptr;
    name = d->extensions[static_cast<std::size_t>(i)];
  }
  return qorhost::core::FindMeta(name.c_str());
}

// The class itself counts. For QOREditorManager2 and "QORBaseUnknown" the walk passes
// QOREditorManager and matches at the third description.
int QORMetaClass::IsAKindOf(const char* name) const noexcept {
  if (name == nullptr) return 0;
  for (const QORMetaClass* m = this; m != nullptr; m = m->GetBase()) {
    if (std::strcmp(m->m_pClassName, name) == 0) return 1;
  }
  return 0;
}

// --- vek::internal ----------------------------------------------------------

namespace {
nlohmann::json MetaName(const QORMetaClass* m) {
  return m != nullptr ? nlohmann::json(m->GetClassName()) : nlohmann::json();
}
}  // namespace

namespace vek::internal {

QORMetaClass* fct_RetrieveMetaObject(const char* name, ENUMTypeOfClass kind, QORMetaClass* base,
                                     const char* extendedClass, const char* framework,
                                     unsigned long long size) {
  QOR_TRACE_STATIC("vek::internal::fct_RetrieveMetaObject", qorhost::trace::Text(name),
                   static_cast<int>(kind), MetaName(base), qorhost::trace::Text(extendedClass),
                   qorhost::trace::Text(framework), size);
  // Comes before the registration so that the host's descriptions claim their names first.
  qorhost::core::EnsureHostClasses();
  return qorhost::core::RetrieveMeta(name, kind, base, extendedClass, framework, size);
}

QORMetaClass* fct_FindMetaObject(const char* name) {
  QOR_TRACE_STATIC("vek::internal::fct_FindMetaObject", qorhost::trace::Text(name));
  qorhost::core::EnsureHostClasses();
  return qorhost::core::FindMeta(name);
}

QORMetaClass* Tie_InitMetaObject(const GUID& iid, const char* interfaceName,
                                 QORMetaClass* interfaceMeta, QORMetaClass* implementationMeta,
                                 ENUMTypeOfClass kind) {
  QOR_TRACE_STATIC("vek::internal::Tie_InitMetaObject", qorhost::GuidToString(iid),
                   qorhost::trace::Text(interfaceName), MetaName(interfaceMeta),
                   MetaName(implementationMeta), static_cast<int>(kind));
  qorhost::core::EnsureHostClasses();
  if (interfaceName == nullptr || implementationMeta == nullptr) return nullptr;
  // Interface "IFoo" and implementation "Bar" give "TIEIFooBar", so asking again for the same pair
  // returns the same tie.
  const std::string name = std::string("TIE") + interfaceName + implementationMeta->GetClassName();
  // The tie's base is its interface, so a tie answers to the interface's name.
  return qorhost::core::RetrieveTieMeta(name.c_str(), kind, interfaceMeta, implementationMeta, iid);
}

om_guard::om_guard() {
  // Locked before the trace statement, and unlocked after the one in the destructor, so both run
  // with the guard held.
  qorhost::core::Guard().lock();
  QOR_TRACE_STATIC("vek::internal::om_guard::om_guard");
}

om_guard::~om_guard() {
  QOR_TRACE_STATIC("vek::internal::om_guard::~om_guard");
  qorhost::core::Guard().unlock();
}

}  // namespace vek::internal

// --- host-side view ----------------------------------------------------------

namespace qorhost {

// IID_QORIUserSettings, for example, becomes {6a1f0c52-3d2e-4b7a-9c41-1e55208d7f01}.
std::string GuidToString(const GUID& id) {
  char buf[40];
  // Room for the 38 characters of any identifier: the text is never cut.
  (void)std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                      id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                      id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return buf;
}

// Derives the identifier from the name without consulting the registry, so it differs from the
// registered one for a class entered with an explicit identifier. The name must not be null.
GUID ClassIdentifier(const char* name) { return core::IdentifierFromName(name); }

// Counts ties too, but does not itself create the host's classes.
int MetaClassCount() {
  auto& r = core::TheRegistry();
  std::lock_guard lock(r.mutex);
  return static_cast<int>(r.inOrder.size());
}

}  // namespace qorhost
