// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORIPrtPropertyEditorFactory: how the host obtains the Part settings editor.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "GUID.h"
#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QORUnicodeString;

/// Identifier of the interface QORIPrtPropertyEditorFactory.
extern QOR_HOST_API const GUID IID_QORIPrtPropertyEditorFactory;

/// How the editor managers obtain the Part settings editor: ask whether the
/// factory makes an editor of a name, then have it make one. CreateEditor's
/// answer holds the caller's only reference.
class QOR_HOST_API QORIPrtPropertyEditorFactory : public QORBaseUnknown {
 public:
  QORIPrtPropertyEditorFactory() noexcept;
  ~QORIPrtPropertyEditorFactory() override;

  /// The interface's description: "QORIPrtPropertyEditorFactory", kind 4;
  /// owned by the component model and valid until the process ends.
  static QORMetaClass* MetaObject();

  /// True when the factory makes the editor named name.
  virtual bool HandlesEditor(const QORUnicodeString& name) = 0;
  /// A new editor named name, or null when the factory makes none of that
  /// name or no storage is left. The answer holds the caller's only
  /// reference: the caller releases it.
  virtual QORBaseUnknown* CreateEditor(const QORUnicodeString& name) = 0;
};

QOR_SIZE_GUARD(QORIPrtPropertyEditorFactory, 16,
               "an interface is the root alone; its tie adds two fields");
