// SPDX-License-Identifier: Apache-2.0
/// @file
/// GUID: the 128-bit identifier of classes and interfaces.
///
/// Thread rule: any thread (identifiers are constants).
#pragma once

#include "QORHostExport.h"

#include <cstdint>

/// The 128-bit identifier of classes and interfaces in the component model.
struct GUID {
  std::uint32_t Data1;    ///< the first 32 bits
  std::uint16_t Data2;    ///< the next 16 bits
  std::uint16_t Data3;    ///< the next 16 bits
  std::uint8_t Data4[8];  ///< the last 64 bits, byte by byte
};

/// True when a and b are the same identifier, all 128 bits.
QOR_HOST_API bool operator==(const GUID& a, const GUID& b) noexcept;

/// Identifier of IUnknown itself: every object answers it with itself.
extern QOR_HOST_API const GUID IID_IUnknown;
