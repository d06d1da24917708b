// QORSettingRepository: the repository type of the options-page protocol.
// The host's concrete repository is QORSysSettingRepository.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QOR_HOST_API QORSettingRepository : public QORBaseUnknown {
 public:
  QORSettingRepository() noexcept;
  ~QORSettingRepository() override;
};
