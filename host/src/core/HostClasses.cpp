// SPDX-License-Identifier: Apache-2.0
// The host's own class descriptions, the interface classes and their
// identifiers, and the host constant.
#include "ComponentModelInternal.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORPrtHostConstants.h"
#include "qorhost/Trace.h"

#include <mutex>

// Enters the descriptions of the host's own classes into the shared registry once per process and
// answers lookups of them. The lookups below call EnsureHostClasses first, which runs
// CreateHostClasses under a once flag; that step enters each base before the classes built on it.
// The pointer to the root description is written during that run and read only after it.
int prt_non_manifold_warning = 0;

const GUID IID_QORIUserSettings = {
    0x6a1f0c52, 0x3d2e, 0x4b7a, {0x9c, 0x41, 0x1e, 0x55, 0x20, 0x8d, 0x7f, 0x01}};
const GUID IID_QORIPrtPropertyEditorFactory = {
    0x6a1f0c52, 0x3d2e, 0x4b7a, {0x9c, 0x41, 0x1e, 0x55, 0x20, 0x8d, 0x7f, 0x02}};

namespace qorhost::core {

namespace {
QORMetaClass* g_baseUnknown = nullptr;

// Calls RetrieveMeta directly: vek::internal::fct_RetrieveMetaObject begins with
// EnsureHostClasses, which would enter the once flag again while this function still runs under
// it.
void CreateHostClasses() {
  g_baseUnknown = RetrieveMeta("QORBaseUnknown", QORTypeOfClass_Implementation, nullptr, "QORNull",
                               "System", sizeof(QORBaseUnknown));
  // Kept for the next call, so that the chain of bases from QOREditor runs through
  // QOREventSubscriber to QORBaseUnknown.
  QORMetaClass* subscriber = RetrieveMeta("QOREventSubscriber", QORTypeOfClass_Implementation,
                                          g_baseUnknown, "QORNull", "System", 24);
  RetrieveMeta("QOREditor", QORTypeOfClass_Implementation, subscriber, "QORNull", "EditorFramework",
               32);
  RetrieveMeta("QOREditorFactory", QORTypeOfClass_Implementation, g_baseUnknown, "QORNull",
               "EditorFramework", 32);
  QORMetaClass* manager = RetrieveMeta("QOREditorManager", QORTypeOfClass_Implementation,
                                       g_baseUnknown, "QORNull", "EditorFramework", 16);
  RetrieveMeta("QOREditorManager2", QORTypeOfClass_Implementation, manager, "QORNull",
               "EditorFramework", 16);
  RetrieveMeta("QORUserSettingsManager", QORTypeOfClass_Implementation, g_baseUnknown, "QORNull",
               "EditorFramework", 16);
  // The interfaces pass their own identifier, while the classes above pass none and get one
  // derived from their name. The kind matters as well, since FindMetaById passes over descriptions
  // that are not interfaces.
  RetrieveMeta("QORIUserSettings", QORTypeOfClass_Interface, g_baseUnknown, "QORNull",
               "EditorFramework", sizeof(QORIUserSettings), &IID_QORIUserSettings);
  RetrieveMeta("QORIPrtPropertyEditorFactory", QORTypeOfClass_Interface, g_baseUnknown, "QORNull",
               "EditorFramework", sizeof(QORIPrtPropertyEditorFactory),
               &IID_QORIPrtPropertyEditorFactory);
}
}  // namespace

void EnsureHostClasses() {
  static std::once_flag once;
  // Threads that arrive during the first run wait here until it ends, so none goes on with half of
  // the classes.
  std::call_once(once, CreateHostClasses);
}

QORMetaClass* BaseUnknownMeta() {
  EnsureHostClasses();
  return g_baseUnknown;
}

}  // namespace qorhost::core

QORIUserSettings::QORIUserSettings() noexcept = default;
QORIUserSettings::~QORIUserSettings() = default;

QORMetaClass* QORIUserSettings::MetaObject() {
  QOR_TRACE_STATIC("QORIUserSettings::MetaObject");
  qorhost::core::EnsureHostClasses();
  return qorhost::core::FindMeta("QORIUserSettings");
}

QORIPrtPropertyEditorFactory::QORIPrtPropertyEditorFactory() noexcept = default;
QORIPrtPropertyEditorFactory::~QORIPrtPropertyEditorFactory() = default;

QORMetaClass* QORIPrtPropertyEditorFactory::MetaObject() {
  QOR_TRACE_STATIC("QORIPrtPropertyEditorFactory::MetaObject");
  qorhost::core::EnsureHostClasses();
  return qorhost::core::FindMeta("QORIPrtPropertyEditorFactory");
}
