// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORIUserSettings: the options-page protocol.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "GUID.h"
#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QOREditorPage;
class QORSettingRepository;

/// Identifier of the interface QORIUserSettings.
extern QOR_HOST_API const GUID IID_QORIUserSettings;

/// The options-page protocol, through which the options dialog drives an editor
/// (see QOREditor for the order of the calls). A component implements it
/// through a tie that forwards each operation to the component's QOREditor
/// operation of the same name.
class QOR_HOST_API QORIUserSettings : public QORBaseUnknown {
 public:
  QORIUserSettings() noexcept;
  ~QORIUserSettings() override;

  /// The interface's description: "QORIUserSettings", kind 4; owned by the
  /// component model and valid until the process ends.
  static QORMetaClass* MetaObject();

  /// QOREditor::BuildEditor: builds the page inside page, which owns it.
  virtual void BuildEditor(QOREditorPage* page) = 0;
  /// QOREditor::SetUserSettingsValue: shows the stored values.
  virtual void SetUserSettingsValue(QORSettingRepository* repository) = 0;
  /// QOREditor::CommitModification: OK.
  virtual void CommitModification(QORSettingRepository* repository) = 0;
  /// QOREditor::CancelModification: Cancel, or the dialog closed.
  virtual void CancelModification(QORSettingRepository* repository) = 0;
  /// QOREditor::CloseWindowFromEditor: the dialog asks the editor to close.
  virtual void CloseWindowFromEditor() = 0;
  /// QOREditor::ResetUserSettingsValue: the administrator's values again.
  virtual void ResetUserSettingsValue() = 0;
};

QOR_SIZE_GUARD(QORIUserSettings, 16, "an interface is the root alone; its tie adds two fields");
