// SPDX-License-Identifier: Apache-2.0
/// @file
/// The host's export macro and its size guard.
///
/// Everything a module may call is declared under host/include/ and marked
/// QOR_HOST_API; the host's library is built with hidden visibility, so
/// nothing else of it is reachable from a module.
///
/// Thread rule: none needed: compile-time macros only.
#pragma once

/// Marks a declaration of the host's public face: exported from the host
/// library, which is built with hidden visibility.
#define QOR_HOST_API __attribute__((visibility("default")))

/// QOR_SIZE_GUARD(type, bytes, why): checks at compile time the size the
/// binary contract gives type on the 64-bit ABI the host is built for (other
/// ABIs are not checked); the message states the condition checked, then why
/// it holds. The one way to write a size guard, in the host and in modules.
#define QOR_SIZE_GUARD(type, bytes, why)                       \
  static_assert(sizeof(void*) != 8 || sizeof(type) == (bytes), \
                #type " is " #bytes " bytes on a 64-bit ABI: " why)
