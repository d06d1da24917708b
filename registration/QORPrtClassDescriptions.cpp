#include "QORPrtClassDescriptions.h"

#include "QORBaseUnknown.h"
#include "QORDlgFrame.h"
#include "QOREditor.h"
#include "QORHostExport.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORPrtPropertyFrame.h"
#include "vek_internal.h"

#include <atomic>

// The descriptions announce the sizes the module allocates with.
QOR_SIZE_GUARD(QORPrtPropertyEditor, 48, "the editor's description announces it");
QOR_SIZE_GUARD(QORPrtPropertyEditorFactory, 32, "the factory's description announces it");
QOR_SIZE_GUARD(QORPrtPropertyFrame, 120, "the page's description announces it");

namespace qorprt {
namespace {

constexpr const char* kFramework = "PartDesignUI";
constexpr const char* kNoExtendedClass = "QORNull";

QORMetaClass* CreateEditorMeta() {
  QORMetaClass* base = QOREditor::MetaObject();
  return vek::internal::fct_RetrieveMetaObject(
      "QORPrtPropertyEditor", QORTypeOfClass_Implementation, base, kNoExtendedClass, kFramework,
      sizeof(QORPrtPropertyEditor));
}

QORMetaClass* CreateFactoryMeta() {
  QORMetaClass* base = QORBaseUnknown::MetaObject();
  QORMetaClass* meta = vek::internal::fct_RetrieveMetaObject(
      "QORPrtPropertyEditorFactory", QORTypeOfClass_CodeExtension, base, "QOREditorManager",
      kFramework, sizeof(QORPrtPropertyEditorFactory));
  // The caller publishes the description only after this, so nobody sees the
  // factory before it extends all three managers.
  if (meta != nullptr) {
    meta->SetExtensionOf(vek::internal::fct_FindMetaObject("QOREditorManager2"));
    meta->SetExtensionOf(vek::internal::fct_FindMetaObject("QORUserSettingsManager"));
  }
  return meta;
}

QORMetaClass* CreatePageMeta() {
  QORMetaClass* base = QORDlgFrame::MetaObject();
  return vek::internal::fct_RetrieveMetaObject("QORPrtPropertyFrame", QORTypeOfClass_Implementation,
                                               base, kNoExtendedClass, kFramework,
                                               sizeof(QORPrtPropertyFrame));
}

QORMetaClass* CreateEditorTieMeta() {
  QORMetaClass* component = EditorMetaObject();
  QORMetaClass* interfaceMeta = QORIUserSettings::MetaObject();
  return vek::internal::Tie_InitMetaObject(IID_QORIUserSettings, "QORIUserSettings", interfaceMeta,
                                           component, QORTypeOfClass_TIE);
}

QORMetaClass* CreateFactoryTieMeta() {
  QORMetaClass* component = FactoryMetaObject();
  QORMetaClass* interfaceMeta = QORIPrtPropertyEditorFactory::MetaObject();
  return vek::internal::Tie_InitMetaObject(IID_QORIPrtPropertyEditorFactory,
                                           "QORIPrtPropertyEditorFactory", interfaceMeta, component,
                                           QORTypeOfClass_TIE);
}

}  // namespace

namespace detail {

DescriptionSlot g_editorMeta{nullptr, &CreateEditorMeta};
DescriptionSlot g_factoryMeta{nullptr, &CreateFactoryMeta};
DescriptionSlot g_pageMeta{nullptr, &CreatePageMeta};
DescriptionSlot g_editorTieMeta{nullptr, &CreateEditorTieMeta};
DescriptionSlot g_factoryTieMeta{nullptr, &CreateFactoryTieMeta};

// The guard is re-entrant: a tie's creation obtains its component's
// description through its own slot while it holds the guard. Out of line
// and cold, so that the accessors' fast path saves no register for it.
[[gnu::cold]] QORMetaClass* CreateInSlot(DescriptionSlot& slot) {
  const vek::internal::om_guard guard;
  QORMetaClass* meta = slot.meta.load(std::memory_order_acquire);
  if (meta == nullptr) {
    meta = slot.create();
    if (meta != nullptr) slot.meta.store(meta, std::memory_order_release);
  }
  return meta;
}

}  // namespace detail
}  // namespace qorprt
