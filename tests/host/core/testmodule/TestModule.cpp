// SPDX-License-Identifier: Apache-2.0
// A tiny module for the loader's tests: declares itself, registers one pair
// per entry and counts the calls of its entries.
#include "QORBaseUnknown.h"
#include "QORFillDictionary.h"
#include "QORMetaClass.h"
#include "QOROMModule.h"
#include "vek_internal.h"

namespace {

QORMetaClass* Meta(const char* name, ENUMTypeOfClass kind) {
  return vek::internal::fct_RetrieveMetaObject(name, kind, QORBaseUnknown::MetaObject(), "QORNull",
                                               "TestModule", 16);
}

IUnknown* CreateNothing(QORBaseUnknown*, QORBaseUnknown*) { return nullptr; }

extern const QOROMModule g_module;
int g_entryCalls = 0;

// An entry's work: counted, one component and its interface registered.
QOROMModule* Enter(const char* component, const char* interfaceName) {
  ++g_entryCalls;
  QORFillDictionary::Register(Meta(component, QORTypeOfClass_Implementation),
                              Meta(interfaceName, QORTypeOfClass_Interface), &CreateNothing,
                              nullptr, 1);
  return const_cast<QOROMModule*>(&g_module);
}

QOROMModule* FirstEntry() { return Enter("LoaderTestComponentA", "ILoaderTestA"); }
QOROMModule* SecondEntry() { return Enter("LoaderTestComponentB", "ILoaderTestB"); }

__attribute__((section("vekom"), used))
const QORRegistrationEntry g_table[4] = {nullptr, &FirstEntry, &SecondEntry, nullptr};

const QOROMModule g_module(QOROMModuleInfo{&g_table[0], &g_table[3]});

}  // namespace

extern "C" __attribute__((visibility("default"))) int ORMIK_XUB2_INTERNAL_QORTestModule() {
  return 1;
}
extern "C" __attribute__((visibility("default"))) int QORTestModuleEntryCalls() {
  return g_entryCalls;
}
