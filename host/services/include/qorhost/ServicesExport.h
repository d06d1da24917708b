// SPDX-License-Identifier: Apache-2.0
// Export macro of the host's services (everything under qorhost/): the part
// of the host library's exported surface meant for the host's own program,
// its front ends and its tests. Modules never include these headers; what a
// module may call is in the public headers, marked QOR_HOST_API.
//
// Thread rule: a macro only; nothing to call.
#pragma once

#define QOR_HOST_SERVICES_API __attribute__((visibility("default")))
