// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOREditorManager: one of the host's editor managers.
///
/// Thread rule: any thread, as QORBaseUnknown.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

/// One of the host's editor managers. Editor factories declare themselves
/// extensions of the managers, so asking a manager for a factory interface
/// (QueryInterface by name or identifier) yields the factory's tie.
class QOR_HOST_API QOREditorManager : public QORBaseUnknown {
 public:
  QOREditorManager();
  ~QOREditorManager() override;

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
  /// The description of QOREditorManager, owned by the component model and valid until
  /// the process ends.
  static QORMetaClass* MetaObject();
};
