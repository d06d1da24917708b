// The host's trace switch: true only while the host records its trace. Host
// code that a module inlines (Tie_StackCtx) tests it so that, with the trace
// off, it costs one relaxed load and no call into the host library. Only the
// host sets it.
#pragma once

#include "QORHostExport.h"

#include <atomic>

extern QOR_HOST_API std::atomic<bool> QORHostTraceActive;
