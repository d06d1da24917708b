// Export macro of the host platform. Everything a module may call is declared
// under host/include/ and marked QOR_HOST_API; the host's library is built
// with hidden visibility, so nothing else of it is reachable from a module.
#pragma once

#define QOR_HOST_API __attribute__((visibility("default")))
