// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORModuleTable: a module's registration table, declaration and marker in
/// one macro.
///
/// A module declares itself to the component model with a table of
/// registration entries in the section "vekom" (a null marker, the entries,
/// a null marker), one static QOROMModule made while the module loads, and
/// the loader's marker function `ORMIK_XUB2_INTERNAL_<name>`. Each entry
/// enters one (component, interface) pair into the interface dictionary with
/// the function that creates its tie. In one source file of the module:
///
///     QOR_TIE_CREATION_FUNCTION(QORIUserSettings, QORSketchSettingsEditor)
///     QOR_TIE_CREATION_FUNCTION(QORIPrtPropertyEditorFactory, QORSketchSettingsEditorFactory)
///
///     QOR_MODULE(QORSketchSettings,
///                QOR_MODULE_TIE(QORIUserSettings, QORSketchSettingsEditor),
///                QOR_MODULE_TIE(QORIPrtPropertyEditorFactory, QORSketchSettingsEditorFactory))
///
/// The loader calls the entries in the order written. The module's version
/// script keeps the marker and the CreateTIE functions exported
/// (qorhost_module places the table under RELRO).
///
/// Thread rule: the entries run while the module loads, under the loader's
/// lock.
#pragma once

#include "IUnknown.h"
#include "QORFillDictionary.h"
#include "QORMetaClass.h"
#include "QOROMModule.h"
#include "QOROMModuleInfo.h"
#include "QORTie.h"

/// The declaration a module's QOR_MODULE makes, for the entries to return.
/// Each module defines it once, with internal linkage.
static QOROMModule* QORThisModule() noexcept;

/// A registration entry: enters (Implementation, Interface) with the tie
/// creation function create, and returns the module's declaration. A
/// refused registration (the pair is known already) changes nothing.
template <class Interface, class Implementation, QORTieCreationFunction create>
static QOROMModule* QORRegisterTie() {
  QORMetaClass* interfaceMeta = Interface::MetaObject();
  QORMetaClass* component = Implementation::MetaObject();
  QORFillDictionary::Register(component, interfaceMeta, create, nullptr, 1);
  return QORThisModule();
}

/// Defines the exported creation function
/// `CreateTIE<Interface><Implementation>(QORBaseUnknown*, QORBaseUnknown*)`
/// of QORTie<Interface, Implementation>, under its plain C name.
#define QOR_TIE_CREATION_FUNCTION(Interface, Implementation)                     \
  extern "C" __attribute__((visibility("default")))                              \
  IUnknown* CreateTIE##Interface##Implementation(QORBaseUnknown* implementation, \
                                                 QORBaseUnknown* other) {        \
    return QORTie<Interface, Implementation>::Create(implementation, other);     \
  }

/// One entry of QOR_MODULE: registers the tie that QOR_TIE_CREATION_FUNCTION
/// defined for (Interface, Implementation).
#define QOR_MODULE_TIE(Interface, Implementation) \
  &QORRegisterTie<Interface, Implementation, &CreateTIE##Interface##Implementation>

/// The registration table of the module Name with the entries given (at
/// least one), the module's declaration, made while it loads, and the
/// loader's marker `ORMIK_XUB2_INTERNAL_<Name>`, which answers 1.
#define QOR_MODULE(Name, ...)                                                             \
  __attribute__((section("vekom"),                                                        \
                 used)) static const QORRegistrationEntry qor_module_table_[] = {         \
      nullptr, __VA_ARGS__, nullptr};                                                     \
  static QOROMModule qor_module_declaration_(QOROMModuleInfo{                             \
      &qor_module_table_[0],                                                              \
      &qor_module_table_[sizeof(qor_module_table_) / sizeof(qor_module_table_[0]) - 1]}); \
  static QOROMModule* QORThisModule() noexcept { return &qor_module_declaration_; }       \
  extern "C" __attribute__((visibility("default"))) int ORMIK_XUB2_INTERNAL_##Name() { return 1; }
