// SPDX-License-Identifier: Apache-2.0
// The module's declaration to the component model: the registration table,
// its two entries, the module declaration made at load and the marker.
//
// Loading constructs the declaration (the module's only static initialiser),
// which hands the component model the table's bounds; the loader later calls
// the entries between the two null markers, the editor's first. Nothing runs
// at unload, and the declaration is never destroyed by the module.
#include "QORFillDictionary.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QOROMModule.h"
#include "QOROMModuleInfo.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtExport.h"
#include "QORPrtModule.h"
#include "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory.h"
#include "TIEQORIUserSettingsQORPrtPropertyEditor.h"

namespace {

QOROMModule* RegisterEditor();
QOROMModule* RegisterFactory();

// The table, in a section of its own: a leading null marker, the entries in
// the order the component model must call them, a trailing null marker. The
// pointers are fixed up when the library is loaded; the linker then keeps the
// section read-only (see registration/CMakeLists.txt).
__attribute__((section("vekom"), used)) const QORRegistrationEntry kRegistrationTable[4] = {
    nullptr,
    &RegisterEditor,
    &RegisterFactory,
    nullptr,
};

QOROMModule g_module(QOROMModuleInfo{&kRegistrationTable[0], &kRegistrationTable[3]});

// Each entry enters one (component, interface) pair with the function that
// makes its tie. A refused registration changes nothing here.
QOROMModule* RegisterEditor() {
  QORMetaClass* interfaceMeta = QORIUserSettings::MetaObject();
  QORMetaClass* component = qorprt::EditorMetaObject();
  QORFillDictionary::Register(component, interfaceMeta,
                              &CreateTIEQORIUserSettingsQORPrtPropertyEditor, nullptr, 1);
  return &g_module;
}

QOROMModule* RegisterFactory() {
  QORMetaClass* interfaceMeta = QORIPrtPropertyEditorFactory::MetaObject();
  QORMetaClass* component = qorprt::FactoryMetaObject();
  QORFillDictionary::Register(component, interfaceMeta,
                              &CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory,
                              nullptr, 1);
  return &g_module;
}

}  // namespace

const QOROMModule& qorprt::ModuleDeclaration() noexcept { return g_module; }

extern "C" int ORMIK_XUB2_INTERNAL_QORPartDesignSettings() { return 1; }
