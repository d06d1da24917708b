// SPDX-License-Identifier: Apache-2.0
// TIEQORIUserSettingsQORPrtPropertyEditor: the QORIUserSettings tie of the
// Part settings editor.
//
// The options dialog holds this tie, not the editor: each protocol operation
// is forwarded, unchanged, to the editor's virtual operation of the same name
// (an override in a class derived from the editor is the one reached).
// Identity, reference counting and the tie's own destruction belong to the
// component model's tie support, which also sets up the tie's two fields; the
// tie only reads them. The tie holds a reference on its editor while it
// lives. Storage: 32 bytes from QORBaseUnknown::operator new. Thread rule:
// the calls of one tie come from one thread at a time; no locks.
#pragma once

#include "IUnknown.h"
#include "QORIUserSettings.h"
#include "QORPrtExport.h"

class QORMetaClass;
class QORPrtPropertyEditorAdapter;

// Creates the tie of implementation (which must be a QORPrtPropertyEditor, or
// derive from it) holding one reference, or null when storage is refused.
extern "C" QORPRT_API IUnknown* CreateTIEQORIUserSettingsQORPrtPropertyEditor(
    QORBaseUnknown* implementation, QORBaseUnknown* other);

class TIEQORIUserSettingsQORPrtPropertyEditor : public QORIUserSettings {
 public:
  ~TIEQORIUserSettingsQORPrtPropertyEditor() override;

  long QueryInterface(const GUID& iid, void** out) override;
  using QORBaseUnknown::QueryInterface;
  unsigned long AddRef() override;
  // Destroys the tie when the tie support says its count reached 0; returns
  // the count either way.
  unsigned long Release() override;

  QORMetaClass* GetMetaObject() const override;

  void BuildEditor(QOREditorPage* page) override;
  void SetUserSettingsValue(QORSettingRepository* repository) override;
  void CommitModification(QORSettingRepository* repository) override;
  void CancelModification(QORSettingRepository* repository) override;
  void CloseWindowFromEditor() override;
  void ResetUserSettingsValue() override;

  // The tie class's description, created on first use.
  QORPRT_API static QORMetaClass* MetaObject();

  // The editor the tie forwards to (for the host's diagnostics and tests).
  QORBaseUnknown* GetImplementation() const noexcept { return m_pImplementation; }

 private:
  // Steps of the creation after the interface base: reads the component's
  // description and has the tie support set the tie up.
  TIEQORIUserSettingsQORPrtPropertyEditor(QORBaseUnknown* implementation, QORBaseUnknown* other);
  QORPrtPropertyEditorAdapter* Editor() const noexcept;

  // Handed to the tie support with a creation function that makes nothing:
  // the editor is no extension, so no object is ever shared.
  static QORBaseUnknown* s_pSharedImplementation;

  // Set up and kept by the tie support (Tie_Construct); never written here.
  QORBaseUnknown* m_pImplementation;
  int m_cRef;

  // Only the creation function makes ties: a tie deletes itself, so it must
  // live in storage from QORBaseUnknown::operator new.
  friend IUnknown* ::CreateTIEQORIUserSettingsQORPrtPropertyEditor(QORBaseUnknown*,
                                                                   QORBaseUnknown*);
  friend struct EditorTieLayout;
};
