// SPDX-License-Identifier: Apache-2.0
// Compiled by TieComponentCheck.cmake, never linked: an editor and a factory
// tied with the SDK's QORTie, each answering the component model from its
// own description unless the macro LEAVE_OUT names one of its operations,
// which the class then leaves to the host's base class.
#include "QOREditor.h"
#include "QOREditorFactory.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QORTie.h"
#include "QORUnicodeString.h"

#define EDITOR_GetMetaObject 1
#define EDITOR_IsA 2
#define EDITOR_IsAKindOf 3
#define FACTORY_IsA 4

QORMetaClass* Description();

class CheckedEditor : public QOREditor {
 public:
  static QORMetaClass* MetaObject() { return Description(); }
#if LEAVE_OUT != EDITOR_GetMetaObject
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
#endif
#if LEAVE_OUT != EDITOR_IsA
  const char* IsA() const override { return MetaObject()->GetClassName(); }
#endif
#if LEAVE_OUT != EDITOR_IsAKindOf
  int IsAKindOf(const char* name) const override { return MetaObject()->IsAKindOf(name); }
#endif
};

class CheckedFactory : public QOREditorFactory {
 public:
  static QORMetaClass* MetaObject() { return Description(); }
  QORMetaClass* GetMetaObject() const override { return MetaObject(); }
#if LEAVE_OUT != FACTORY_IsA
  const char* IsA() const override { return MetaObject()->GetClassName(); }
#endif
  int IsAKindOf(const char* name) const override { return MetaObject()->IsAKindOf(name); }
  virtual bool HandlesEditor(const QORUnicodeString&) { return false; }
  virtual QORBaseUnknown* CreateEditor(const QORUnicodeString&) { return nullptr; }
};

// The creation functions a module hands to the interface dictionary.
auto* g_editorTie = &QORTie<QORIUserSettings, CheckedEditor>::Create;
auto* g_factoryTie = &QORTie<QORIPrtPropertyEditorFactory, CheckedFactory>::Create;
