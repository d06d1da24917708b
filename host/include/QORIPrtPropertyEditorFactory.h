// QORIPrtPropertyEditorFactory: how the editor managers obtain the Part
// settings editor: ask whether the factory makes an editor of a name, then
// have it make one. CreateEditor's answer holds the caller's only reference.
#pragma once

#include "GUID.h"
#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QORUnicodeString;

extern QOR_HOST_API const GUID IID_QORIPrtPropertyEditorFactory;

class QOR_HOST_API QORIPrtPropertyEditorFactory : public QORBaseUnknown {
 public:
  QORIPrtPropertyEditorFactory() noexcept;
  ~QORIPrtPropertyEditorFactory() override;

  // The interface's description: "QORIPrtPropertyEditorFactory", kind 4.
  static QORMetaClass* MetaObject();

  virtual bool HandlesEditor(const QORUnicodeString& name) = 0;
  virtual QORBaseUnknown* CreateEditor(const QORUnicodeString& name) = 0;
};

QOR_SIZE_GUARD(QORIPrtPropertyEditorFactory, 16,
               "an interface is the root alone; its tie adds two fields");
