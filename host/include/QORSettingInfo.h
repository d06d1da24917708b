// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORSettingInfo: what the administrator decided about one setting.
///
/// Thread rule: one thread at a time per object; distinct objects in any threads.
#pragma once

#include "QORHostExport.h"

#include <string>

/// What the administrator has decided about one setting, as a lock widget shows
/// it. Made by the default constructor (empty: not filled, not locked) and
/// filled by QORSysSettingRepository::GetInfo. A value type.
class QOR_HOST_API QORSettingInfo {
 public:
  /// An empty record: not filled, not locked.
  QORSettingInfo();
  /// @name Copies
  ///@{

  /// A copy is independent of the original.
  QORSettingInfo(const QORSettingInfo& other);
  QORSettingInfo& operator=(const QORSettingInfo& other);
  ///@}
  ~QORSettingInfo();

  /// True once GetInfo has filled the record.
  bool IsFilled() const noexcept { return m_filled; }
  /// @name Key and repository
  ///@{

  /// The key and the repository it was filled for ("" when not filled).
  /// Every text of the record is owned by it: valid while the record lives
  /// and is not filled, cleared or assigned again.
  const char* GetKey() const noexcept { return m_key.c_str(); }
  const char* GetRepositoryName() const noexcept { return m_repository.c_str(); }
  ///@}
  /// Locked by the administrator: the user's value is ignored and user writes
  /// are refused.
  bool IsLocked() const noexcept { return m_locked; }
  /// @name The administrator's value
  ///@{

  /// Whether the administrator store holds a value for the key, and that
  /// value (0 when it holds none).
  bool HasAdminValue() const noexcept { return m_hasAdminValue; }
  int GetAdminValue() const noexcept { return m_adminValue; }
  ///@}
  /// Where the administrator information comes from: the administrator
  /// store's file when the administrator gave the key a value or a lock, ""
  /// when there is no such information. Owned by the record, as the key.
  const char* GetOrigin() const noexcept { return m_origin.c_str(); }

  /// Filled by the repository; the texts are copied.
  void Fill(const char* repository, const char* key, bool locked, bool hasAdminValue,
            int adminValue, const char* origin);
  /// Back to the empty record.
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
