#include "QORPrtClassDescriptions.h"

#include "QORBaseUnknown.h"
#include "QORDlgFrame.h"
#include "QOREditor.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORPrtPropertyEditor.h"
#include "QORPrtPropertyEditorFactory.h"
#include "QORPrtPropertyFrame.h"
#include "vek_internal.h"

#include <atomic>

#if defined(__linux__) && defined(__LP64__)
// The descriptions announce the sizes the module allocates with.
static_assert(sizeof(QORPrtPropertyEditor) == 48);
static_assert(sizeof(QORPrtPropertyEditorFactory) == 32);
static_assert(sizeof(QORPrtPropertyFrame) == 120);
#endif

namespace qorprt {
namespace {

// Written once, under the component model's guard, and read without it: the
// release store publishes a finished description to every acquire load.
std::atomic<QORMetaClass*> g_editorMeta{nullptr};
std::atomic<QORMetaClass*> g_editorTieMeta{nullptr};
std::atomic<QORMetaClass*> g_factoryMeta{nullptr};
std::atomic<QORMetaClass*> g_factoryTieMeta{nullptr};
std::atomic<QORMetaClass*> g_pageMeta{nullptr};

constexpr const char* kFramework = "PartDesignUI";
constexpr const char* kNoExtendedClass = "QORNull";

// The slot's description, created by create on first use. The guard is
// re-entrant: a tie's creation obtains its component's description through
// this same function while it holds the guard. An exception from create
// leaves the slot empty, so the next use tries again.
template <typename Create>
QORMetaClass* Lazy(std::atomic<QORMetaClass*>& slot, Create create) {
  if (QORMetaClass* meta = slot.load(std::memory_order_acquire); meta != nullptr) return meta;
  const vek::internal::om_guard guard;
  QORMetaClass* meta = slot.load(std::memory_order_acquire);
  if (meta == nullptr) {
    meta = create();
    if (meta != nullptr) slot.store(meta, std::memory_order_release);
  }
  return meta;
}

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

QORMetaClass* EditorMetaObject() { return Lazy(g_editorMeta, CreateEditorMeta); }
QORMetaClass* FactoryMetaObject() { return Lazy(g_factoryMeta, CreateFactoryMeta); }
QORMetaClass* PageMetaObject() { return Lazy(g_pageMeta, CreatePageMeta); }
QORMetaClass* EditorTieMetaObject() { return Lazy(g_editorTieMeta, CreateEditorTieMeta); }
QORMetaClass* FactoryTieMetaObject() { return Lazy(g_factoryTieMeta, CreateFactoryTieMeta); }

}  // namespace qorprt
