// SPDX-License-Identifier: Apache-2.0
// The module's declaration to the component model, made when the library is
// loaded and never destroyed. Module-internal: the host reaches it through the
// table bounds it received at load; the module's tests reach it here.
#pragma once

#include "QORPrtExport.h"

class QOROMModule;

// The marker the loader looks up by name: a library that answers 1 is this
// module.
extern "C" QORPRT_API int ORMIK_XUB2_INTERNAL_QORPartDesignSettings();

namespace qorprt {

const QOROMModule& ModuleDeclaration() noexcept;

}  // namespace qorprt
