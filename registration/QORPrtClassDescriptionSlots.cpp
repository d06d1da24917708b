// SPDX-License-Identifier: Apache-2.0
// What each of the module's class descriptions is made of (name, kind,
// base, extensions, size), and the slots that hold them once made.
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
// Stands in the extended-class argument for the editor and the page, which extend nothing; the
// factory passes a manager's name there instead.
constexpr const char* kNoExtendedClass = "QORNull";

// Runs through g_editorMeta's create pointer. The base description is obtained first because the
// new one is built on it, and the size passed is the 48 bytes guarded above.
QORMetaClass* CreateEditorMeta() {
  QORMetaClass* base = QOREditor::MetaObject();
  return vek::internal::fct_RetrieveMetaObject(
      "QORPrtPropertyEditor", QORTypeOfClass_Implementation, base, kNoExtendedClass, kFramework,
      sizeof(QORPrtPropertyEditor));
}

// A code extension takes one extended class at creation, so QOREditorManager goes into the call
// and the other two managers are added afterwards. A null result skips those additions and is
// returned as it is, which leaves the slot empty for a later request to try again.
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

// Unlike the class descriptions, a tie's joins two others: the interface and the component
// implementing it. Obtaining the component through EditorMetaObject fills g_editorMeta on the way
// if it is still empty. The locals fix the order, component before interface, which C++ would
// leave open between call arguments.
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

// Null means not made yet; CreateInSlot then calls the function beside it and stores only a
// non-null result.
DescriptionSlot g_editorMeta{nullptr, &CreateEditorMeta};
DescriptionSlot g_factoryMeta{nullptr, &CreateFactoryMeta};
DescriptionSlot g_pageMeta{nullptr, &CreatePageMeta};
DescriptionSlot g_editorTieMeta{nullptr, &CreateEditorTieMeta};
DescriptionSlot g_factoryTieMeta{nullptr, &CreateFactoryTieMeta};

}  // namespace detail
}  // namespace qorprt
