// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORHostTraceActive: the host's trace switch.
///
/// True only while the host records its trace. Host code that a module
/// inlines (Tie_StackCtx) tests it so that, with the trace off, it costs one
/// relaxed load and no call into the host library. Only the host sets it.
///
/// Thread rule: any thread (an atomic flag); only the host writes it.
#pragma once

#include "QORHostExport.h"

#include <atomic>

/// True only while the host records its trace; modules read it, never write.
extern QOR_HOST_API std::atomic<bool> QORHostTraceActive;
