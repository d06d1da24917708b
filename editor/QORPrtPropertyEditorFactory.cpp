// SPDX-License-Identifier: Apache-2.0
#include "QORPrtPropertyEditorFactory.h"

#include "QORMetaClass.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtPropertyEditor.h"
#include "QORUnicodeString.h"

QORPrtPropertyEditorFactory::QORPrtPropertyEditorFactory() = default;

QORPrtPropertyEditorFactory::~QORPrtPropertyEditorFactory() = default;

QORBaseUnknown* QORPrtPropertyEditorFactory::Create() {
  // Null storage: the new-expression constructs nothing and yields null.
  return new QORPrtPropertyEditorFactory;
}

QORMetaClass* QORPrtPropertyEditorFactory::GetMetaObject() const {
  return qorprt::FactoryMetaObject();
}

const char* QORPrtPropertyEditorFactory::IsA() const {
  return qorprt::FactoryMetaObject()->GetClassName();
}

int QORPrtPropertyEditorFactory::IsAKindOf(const char* name) const {
  return qorprt::FactoryMetaObject()->IsAKindOf(name);
}

bool QORPrtPropertyEditorFactory::HandlesEditor(const QORUnicodeString& name) {
  const QORUnicodeString editorName("QORPrtPropertyEditor");
  return editorName == name;
}

QORBaseUnknown* QORPrtPropertyEditorFactory::CreateEditor(const QORUnicodeString& name) {
  QORPrtPropertyEditor* editor = new QORPrtPropertyEditor;
  if (editor == nullptr) return nullptr;
  // The creation reference goes back after the query, also when the query
  // throws, so that the caller is left holding only what the query answered.
  struct CreationReference {
    QORPrtPropertyEditor* editor;
    ~CreationReference() { editor->Release(); }
  } creation{editor};
  return editor->QueryInterface(static_cast<const char*>(name));
}
