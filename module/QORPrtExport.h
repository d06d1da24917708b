// SPDX-License-Identifier: Apache-2.0
// Export marker of the QORPartDesignSettings module.
//
// The module is compiled with hidden visibility and linked with a version
// script, so only declarations marked QORPRT_API can reach the dynamic symbol
// table, and of those only the names the script lists are kept there.
#pragma once

#define QORPRT_API __attribute__((visibility("default")))
