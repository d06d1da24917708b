// SPDX-License-Identifier: Apache-2.0
#include "TIEQORIUserSettingsQORPrtPropertyEditor.h"

#include "QORHostExport.h"
#include "QORMetaClass.h"
#include "QORPrtClassDescriptions.h"
#include "QORPrtPropertyEditorAdapter.h"
#include "QORTieSupport.h"

#include <cstddef>

// The tie support reaches the two fields by their fixed offsets.
struct EditorTieLayout {
  using Tie = TIEQORIUserSettingsQORPrtPropertyEditor;
  QOR_SIZE_GUARD(Tie, 32, "a tie is allocated with this size");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(Tie, m_pImplementation) == QORTieImplementationOffset);
  static_assert(offsetof(Tie, m_cRef) == QORTieCountOffset);
#pragma GCC diagnostic pop
};

namespace {

// The creation function handed with the static slot: the editor's ties never
// share an implementation.
QORBaseUnknown* CreateNoImplementation() { return nullptr; }

// Every call into the tie support but Tie_Construct passes the kind of the
// tie's own description, read when the call is made.
ENUMTypeOfClass TieKind() {
  return TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject()->GetTypeOfClass();
}

}  // namespace

QORBaseUnknown* TIEQORIUserSettingsQORPrtPropertyEditor::s_pSharedImplementation = nullptr;

extern "C" IUnknown* CreateTIEQORIUserSettingsQORPrtPropertyEditor(QORBaseUnknown* implementation,
                                                                   QORBaseUnknown* other) {
  // Null storage: nothing is constructed and no description is created. If
  // the constructor throws, the storage goes back through operator delete.
  return new TIEQORIUserSettingsQORPrtPropertyEditor(implementation, other);
}

// The interface base is constructed and the tie's operations are installed
// before the body runs, so an exception here destroys the interface base
// and returns the storage without Tie_Destruct: the tie was never set up.
TIEQORIUserSettingsQORPrtPropertyEditor::TIEQORIUserSettingsQORPrtPropertyEditor(
    QORBaseUnknown* implementation, QORBaseUnknown* other) {
  const QORMetaClass* component = qorprt::EditorMetaObject();
  const ENUMTypeOfClass componentKind = component->GetTypeOfClass();
  const GUID& componentId = component->GetIdentifier();
  const QORMetaClass* tieMeta = MetaObject();
  Tie_Construct(*this, tieMeta, implementation, componentId, componentKind, s_pSharedImplementation,
                &CreateNoImplementation, other);
}

TIEQORIUserSettingsQORPrtPropertyEditor::~TIEQORIUserSettingsQORPrtPropertyEditor() {
  Tie_Destruct(*this, TieKind());
}

QORMetaClass* TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject() {
  return qorprt::EditorTieMetaObject();
}

QORMetaClass* TIEQORIUserSettingsQORPrtPropertyEditor::GetMetaObject() const {
  return MetaObject();
}

long TIEQORIUserSettingsQORPrtPropertyEditor::QueryInterface(const GUID& iid, void** out) {
  return Tie_Query(*this, MetaObject(), 1, iid, out);
}

unsigned long TIEQORIUserSettingsQORPrtPropertyEditor::AddRef() {
  return Tie_AddRef(m_pImplementation, TieKind(), &m_cRef);
}

unsigned long TIEQORIUserSettingsQORPrtPropertyEditor::Release() {
  int destroy = 0;
  const unsigned long count = Tie_Release(&destroy, *this, TieKind());
  if (destroy != 0) delete this;
  return count;
}

QORPrtPropertyEditorAdapter* TIEQORIUserSettingsQORPrtPropertyEditor::Editor() const noexcept {
  return static_cast<QORPrtPropertyEditorAdapter*>(m_pImplementation);
}

void TIEQORIUserSettingsQORPrtPropertyEditor::BuildEditor(QOREditorPage* page) {
  Editor()->BuildEditor(page);
}

void TIEQORIUserSettingsQORPrtPropertyEditor::SetUserSettingsValue(
    QORSettingRepository* repository) {
  Editor()->SetUserSettingsValue(repository);
}

void TIEQORIUserSettingsQORPrtPropertyEditor::CommitModification(QORSettingRepository* repository) {
  Editor()->CommitModification(repository);
}

void TIEQORIUserSettingsQORPrtPropertyEditor::CancelModification(QORSettingRepository* repository) {
  Editor()->CancelModification(repository);
}

void TIEQORIUserSettingsQORPrtPropertyEditor::CloseWindowFromEditor() {
  Editor()->CloseWindowFromEditor();
}

void TIEQORIUserSettingsQORPrtPropertyEditor::ResetUserSettingsValue() {
  Editor()->ResetUserSettingsValue();
}
