// SPDX-License-Identifier: Apache-2.0
#include "QORSettingInfo.h"

// Carries one setting's details as a copyable value that Fill overwrites and Clear returns to its
// default-constructed state.
QORSettingInfo::QORSettingInfo() = default;
QORSettingInfo::QORSettingInfo(const QORSettingInfo& other) = default;
QORSettingInfo& QORSettingInfo::operator=(const QORSettingInfo& other) = default;
QORSettingInfo::~QORSettingInfo() = default;

void QORSettingInfo::Fill(const char* repository, const char* key, bool locked, bool hasAdminValue,
                          int adminValue, const char* origin) {
  m_repository = repository != nullptr ? repository : "";
  m_key = key != nullptr ? key : "";
  m_origin = origin != nullptr ? origin : "";
  m_locked = locked;
  m_hasAdminValue = hasAdminValue;
  // A number passed without an admin value is dropped: hasAdminValue false with adminValue 7
  // stores 0.
  m_adminValue = hasAdminValue ? adminValue : 0;
  m_filled = true;
}

// Assigning a fresh object also resets members added later.
void QORSettingInfo::Clear() { *this = QORSettingInfo(); }
