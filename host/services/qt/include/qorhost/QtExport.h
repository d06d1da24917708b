// SPDX-License-Identifier: Apache-2.0
// Export macro of the host's windowed front end (libQORHostQt), built with
// hidden visibility like the host library itself.
//
// Thread rule: a macro only; nothing to call.
#pragma once

#define QOR_HOST_QT_API __attribute__((visibility("default")))
