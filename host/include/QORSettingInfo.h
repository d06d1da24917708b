// QORSettingInfo: what the administrator has decided about one setting, as a
// lock widget shows it. Made by the default constructor (empty: not filled,
// not locked) and filled by QORSysSettingRepository::GetInfo. A value type.
#pragma once

#include "QORHostExport.h"

#include <string>

class QOR_HOST_API QORSettingInfo {
 public:
  QORSettingInfo();
  QORSettingInfo(const QORSettingInfo& other);
  QORSettingInfo& operator=(const QORSettingInfo& other);
  ~QORSettingInfo();

  // True once GetInfo has filled the record.
  bool IsFilled() const noexcept { return m_filled; }
  // The key and the repository it was filled for ("" when not filled).
  const char* GetKey() const noexcept { return m_key.c_str(); }
  const char* GetRepositoryName() const noexcept { return m_repository.c_str(); }
  // Locked by the administrator: the user's value is ignored and user writes
  // are refused.
  bool IsLocked() const noexcept { return m_locked; }
  // The administrator's value, when the administrator store holds one.
  bool HasAdminValue() const noexcept { return m_hasAdminValue; }
  int GetAdminValue() const noexcept { return m_adminValue; }
  // Where the administrator information comes from: the administrator
  // store's file when the administrator gave the key a value or a lock, ""
  // when there is no such information.
  const char* GetOrigin() const noexcept { return m_origin.c_str(); }

  // Filled by the repository.
  void Fill(const char* repository, const char* key, bool locked, bool hasAdminValue,
            int adminValue, const char* origin);
  void Clear();

 private:
  std::string m_repository;
  std::string m_key;
  std::string m_origin;
  int m_adminValue = 0;
  bool m_filled = false;
  bool m_locked = false;
  bool m_hasAdminValue = false;
};
