// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORResult: the 32-bit result of host operations. Zero is success; each kind
/// of failure has its own negative code so callers can tell them apart.

///
/// Thread rule: constants only; any thread.
#pragma once

#include <cstdint>

/// The result of a host operation: 0 or QOR_S_FALSE for success, a
/// negative code for a failure.
using QORResult = std::int32_t;

inline constexpr QORResult QOR_S_OK = 0;             ///< success
inline constexpr QORResult QOR_S_FALSE = 1;          ///< success, nothing to do
inline constexpr QORResult QOR_E_FAIL = -1;          ///< unspecified failure
inline constexpr QORResult QOR_E_INVALIDARG = -2;    ///< bad name, key, count or null pointer
inline constexpr QORResult QOR_E_NOINTERFACE = -3;   ///< interface not found
inline constexpr QORResult QOR_E_LOCKED = -4;        ///< key locked by the administrator
inline constexpr QORResult QOR_E_READONLY = -5;      ///< store opened read-only
inline constexpr QORResult QOR_E_IO = -6;            ///< the store could not be read or written
inline constexpr QORResult QOR_E_BUSY = -7;          ///< store busy past the timeout
inline constexpr QORResult QOR_E_NOTFOUND = -8;      ///< nothing stored under the key
inline constexpr QORResult QOR_E_OUTOFMEMORY = -9;   ///< allocation failed
inline constexpr QORResult QOR_E_INSENSITIVE = -10;  ///< widget refuses user input (locked)

/// True for the successes (QOR_S_OK, QOR_S_FALSE), false for every failure.
inline constexpr bool QORSucceeded(QORResult r) noexcept { return r >= 0; }
