// GUID: the 128-bit identifier of classes and interfaces in the component model.
#pragma once

#include "QORHostExport.h"

#include <cstdint>

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

QOR_HOST_API bool operator==(const GUID& a, const GUID& b) noexcept;

// Identifier of IUnknown itself: every object answers it with itself.
extern QOR_HOST_API const GUID IID_IUnknown;
