// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDocument: a document of the host application (an editor may refuse one).
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

/// A document of the host application (an editor may refuse one).
class QOR_HOST_API QORDocument : public QORBaseUnknown {
 public:
  QORDocument() noexcept;
  ~QORDocument() override;
};
