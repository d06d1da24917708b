// SPDX-License-Identifier: Apache-2.0
/// @file
/// ThrowWarningPanel: the host's warnings.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORHostExport.h"
#include "QORString.h"

/// Shows the warning stored under key in the resource file file, through
/// the current front end (on a terminal: a warning on standard error).
/// Returns 0 when shown, a negative QORResult when the text was not found
/// (the key itself is shown then).
QOR_HOST_API long ThrowWarningPanel(const QORString& file, const QORString& key);
