// SPDX-License-Identifier: Apache-2.0
// QORPrtPropertyEditor: the Part settings editor component.
//
// It adds nothing to QORPrtPropertyEditorAdapter but its class description
// "QORPrtPropertyEditor", which is what the interface dictionary knows as the
// implementation of QORIUserSettings. The factory creates it with
// QORBaseUnknown::operator new; its creation reference belongs to the creator,
// and the last Release deletes it. Thread rule: the user-interface thread.
#pragma once

#include "QORHostExport.h"
#include "QORPrtPropertyEditorAdapter.h"

class QORMetaClass;

class QORPrtPropertyEditor : public QORPrtPropertyEditorAdapter {
 public:
  QORPrtPropertyEditor();
  ~QORPrtPropertyEditor() override;

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
};

QOR_SIZE_GUARD(QORPrtPropertyEditor, 48, "an editor is allocated with this size");
