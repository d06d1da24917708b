// QORIUserSettings: the options-page protocol, through which the options
// dialog drives an editor (see QOREditor for the order of the calls). A
// component implements it through a tie that forwards each operation to the
// component's QOREditor operation of the same name.
#pragma once

#include "GUID.h"
#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QOREditorPage;
class QORSettingRepository;

extern QOR_HOST_API const GUID IID_QORIUserSettings;

class QOR_HOST_API QORIUserSettings : public QORBaseUnknown {
 public:
  QORIUserSettings() noexcept;
  ~QORIUserSettings() override;

  // The interface's description: "QORIUserSettings", kind 4.
  static QORMetaClass* MetaObject();

  virtual void BuildEditor(QOREditorPage* page) = 0;
  virtual void SetUserSettingsValue(QORSettingRepository* repository) = 0;
  virtual void CommitModification(QORSettingRepository* repository) = 0;
  virtual void CancelModification(QORSettingRepository* repository) = 0;
  virtual void CloseWindowFromEditor() = 0;
  virtual void ResetUserSettingsValue() = 0;
};

QOR_SIZE_GUARD(QORIUserSettings, 16, "an interface is the root alone; its tie adds two fields");
