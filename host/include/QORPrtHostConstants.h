// SPDX-License-Identifier: Apache-2.0
/// @file
/// Host constants read by the Part design modules.
///
/// Thread rule: the host writes them before it loads modules; then any thread.
#pragma once

#include "QORHostExport.h"

/// Non-zero when the Part settings page offers the non-manifold warning
/// option. 0 by default; the host sets it before it loads modules.
extern QOR_HOST_API int prt_non_manifold_warning;
