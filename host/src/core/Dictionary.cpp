// SPDX-License-Identifier: Apache-2.0
// The interface dictionary and the lookup behind QueryInterface.
#include "ComponentModelInternal.h"
#include "IUnknown.h"
#include "QORBaseUnknown.h"
#include "QORFillDictionary.h"
#include "QORMetaClass.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Trace.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace qorhost::core {
namespace {

// Keeps the process-wide list of ties and picks one when an object is asked for an interface it
// does not itself embody. Register adds at most one entry for a component and interface pair.
// CreateTieFor searches a copy of the list, nearest class first and extensions last, and MakeTie
// runs the chosen entry's condition and create functions. The mutex guards the list alone, not
// those calls.
struct Dictionary {
  std::mutex mutex;
  std::vector<DictionaryEntry> entries;
};

Dictionary& TheDictionary() {
  // Never deleted, so registrations and lookups made while static objects are being destroyed
  // still find it.
  static Dictionary* dictionary = new Dictionary;
  return *dictionary;
}

nlohmann::json FunctionName(void* fn) {
  if (fn == nullptr) return nullptr;
  Dl_info info{};
  // dladdr reports the nearest symbol at or below an address, so its name is used only on an exact
  // match; otherwise the address is shown.
  if (dladdr(fn, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == fn) {
    return info.dli_sname;
  }
  char buf[32];
  // Room for any pointer: the text is never cut.
  (void)std::snprintf(buf, sizeof buf, "%p", fn);
  return buf;
}

bool Extends(const QORMetaClass* extension, const QORMetaClass* component) {
  const int n = extension->GetExtensionCount();
  for (int i = 0; i < n; ++i) {
    const QORMetaClass* extended = extension->GetExtension(i);
    // An extension declared on a base class serves the classes derived from it too.
    if (extended != nullptr && component->IsAKindOf(extended->GetClassName()) != 0) return true;
  }
  return false;
}

QORBaseUnknown* MakeTie(const DictionaryEntry& e, QORBaseUnknown* object) {
  if (e.condition != nullptr && e.condition(object, e.interfaceMeta->GetIdentifier()) == 0) {
    return nullptr;
  }
  IUnknown* tie = e.create(object, nullptr);
  // The downcast is unchecked: a registered create function must return an object derived from
  // QORBaseUnknown, or null.
  return tie != nullptr ? static_cast<QORBaseUnknown*>(tie) : nullptr;
}

}  // namespace

QORBaseUnknown* CreateTieFor(QORBaseUnknown* object, QORMetaClass* interfaceMeta) {
  const QORMetaClass* cls = object->GetMetaObject();
  if (cls == nullptr) return nullptr;
  std::vector<DictionaryEntry> entries;
  {
    Dictionary& d = TheDictionary();
    // Copied so that condition and create run unlocked; if either registered or looked up a tie,
    // locking this non-recursive mutex again would deadlock.
    std::lock_guard lock(d.mutex);
    entries = d.entries;
  }
  // The object's own class and its bases first, then the extensions declared
  // on them.
  for (const QORMetaClass* c = cls; c != nullptr; c = c->GetBase()) {
    for (const DictionaryEntry& e : entries) {
      // The first match decides, even when its condition refuses. If a class and its base both
      // have an entry and the class's condition returns 0, the result is null and the base's entry
      // is not tried.
      if (e.interfaceMeta == interfaceMeta && e.component == c) return MakeTie(e, object);
    }
  }
  for (const DictionaryEntry& e : entries) {
    if (e.interfaceMeta == interfaceMeta &&
        e.component->GetTypeOfClass() == QORTypeOfClass_CodeExtension &&
        Extends(e.component, cls)) {
      return MakeTie(e, object);
    }
  }
  return nullptr;
}

}  // namespace qorhost::core

bool QORFillDictionary::Register(QORMetaClass* component, QORMetaClass* interfaceMeta,
                                 QORTieCreationFunction create, QORTieConditionFunction condition,
                                 int flags) {
  QOR_TRACE_STATIC(
      "QORFillDictionary::Register",
      component != nullptr ? nlohmann::json(component->GetClassName()) : nlohmann::json(),
      interfaceMeta != nullptr ? nlohmann::json(interfaceMeta->GetClassName()) : nlohmann::json(),
      qorhost::core::FunctionName(reinterpret_cast<void*>(create)),
      qorhost::core::FunctionName(reinterpret_cast<void*>(condition)), flags);
  if (component == nullptr || interfaceMeta == nullptr || create == nullptr) return false;
  auto& d = qorhost::core::TheDictionary();
  std::lock_guard lock(d.mutex);
  for (const qorhost::DictionaryEntry& e : d.entries) {
    // The first registration of a pair stays, even if the later one brings another create
    // function.
    if (e.component == component && e.interfaceMeta == interfaceMeta) return false;
  }
  d.entries.push_back({component, interfaceMeta, create, condition, flags});
  return true;
}

namespace qorhost {
std::vector<DictionaryEntry> DictionaryEntries() {
  auto& d = core::TheDictionary();
  std::lock_guard lock(d.mutex);
  return d.entries;
}
}  // namespace qorhost
