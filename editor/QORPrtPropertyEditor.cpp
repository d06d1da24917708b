// SPDX-License-Identifier: Apache-2.0
#include "QORPrtPropertyEditor.h"

#include "QORMetaClass.h"
#include "QORPrtClassDescriptions.h"

// Answers the host's run-time type queries from the editor's class description, leaving page and
// repository work to the adapter base.
QORPrtPropertyEditor::QORPrtPropertyEditor() = default;

QORPrtPropertyEditor::~QORPrtPropertyEditor() = default;

QORMetaClass* QORPrtPropertyEditor::GetMetaObject() const { return qorprt::EditorMetaObject(); }

// Takes the name from the same accessor as GetMetaObject, so the two answers agree.
const char* QORPrtPropertyEditor::IsA() const { return qorprt::EditorMetaObject()->GetClassName(); }

int QORPrtPropertyEditor::IsAKindOf(const char* name) const {
  return qorprt::EditorMetaObject()->IsAKindOf(name);
}
