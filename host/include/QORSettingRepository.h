// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORSettingRepository: the repository type of the options-page protocol.
///
/// Thread rule: any thread, as its concrete class QORSysSettingRepository.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

/// The repository type of the options-page protocol. The host's concrete
/// repository is QORSysSettingRepository.
class QOR_HOST_API QORSettingRepository : public QORBaseUnknown {
 public:
  QORSettingRepository() noexcept;
  ~QORSettingRepository() override;
};
