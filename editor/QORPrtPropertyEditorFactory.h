// SPDX-License-Identifier: Apache-2.0
// QORPrtPropertyEditorFactory: the component through which the host's editor
// managers obtain the Part settings editor.
//
// Its class description declares it an extension of QOREditorManager,
// QOREditorManager2 and QORUserSettingsManager, so asking a manager for
// QORIPrtPropertyEditorFactory reaches it through its tie. It has no state:
// HandlesEditor depends only on the name, and every CreateEditor makes a new
// editor whose only reference goes to the caller. Thread rule: any thread;
// no locks.
#pragma once

#include "QOREditorFactory.h"
#include "QORHostExport.h"

class QORMetaClass;
class QORUnicodeString;

class QORPrtPropertyEditorFactory : public QOREditorFactory {
 public:
  QORPrtPropertyEditorFactory();
  ~QORPrtPropertyEditorFactory() override;

  // The factory creation function that the factory's tie hands to the
  // component model: a new factory holding its creation reference, or null
  // when storage is refused.
  static QORBaseUnknown* Create();

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;

  // The tie calls these two by their place, right after QORBaseUnknown's
  // operations: keep them first and in this order.
  //
  // True exactly for "QORPrtPropertyEditor".
  virtual bool HandlesEditor(const QORUnicodeString& name);
  // Makes a new QORPrtPropertyEditor and returns what it answers to name
  // (QueryInterface by name), holding the caller's only reference; null when
  // it answers nothing or storage is refused.
  virtual QORBaseUnknown* CreateEditor(const QORUnicodeString& name);
};

QOR_SIZE_GUARD(QORPrtPropertyEditorFactory, 32, "a factory is allocated with this size");
