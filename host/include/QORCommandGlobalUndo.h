// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORCommandGlobalUndo: an undoable command an editor may hand the host.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

/// An undoable command an editor may hand the host.
class QOR_HOST_API QORCommandGlobalUndo : public QORBaseUnknown {
 public:
  QORCommandGlobalUndo() noexcept;
  ~QORCommandGlobalUndo() override;
};
