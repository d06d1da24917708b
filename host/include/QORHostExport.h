// Export macro of the host platform. Everything a module may call is declared
// under host/include/ and marked QOR_HOST_API; the host's library is built
// with hidden visibility, so nothing else of it is reachable from a module.
#pragma once

#define QOR_HOST_API __attribute__((visibility("default")))

// QOR_SIZE_GUARD(type, bytes, why): the size the binary contract gives type
// on the 64-bit ABI the host is built for (other ABIs are not checked); the
// message states the condition checked, then why it holds.
#define QOR_SIZE_GUARD(type, bytes, why)                       \
  static_assert(sizeof(void*) != 8 || sizeof(type) == (bytes), \
                #type " is " #bytes " bytes on a 64-bit ABI: " why)
