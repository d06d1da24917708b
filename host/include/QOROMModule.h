// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOROMModule: a module's declaration to the component model.
///
/// Thread rule: made while the module loads, under the loader's lock; then any thread.
#pragma once

#include "QORHostExport.h"
#include "QOROMModuleInfo.h"

/// A module's declaration to the component model.
///
/// A module constructs exactly one, statically, while it is being loaded. The
/// constructor takes what it needs from the record (a temporary) during the
/// call. The host's loader later calls the entries strictly between the two
/// markers, in table order; the markers themselves are never called. A module
/// linked into a program rather than loaded is kept as a static module, whose
/// entries the host runs on request.
class QOR_HOST_API QOROMModule {
 public:
  /// The declaration of the module whose table info marks.
  explicit QOROMModule(const QOROMModuleInfo& info);
  QOROMModule(const QOROMModule&) = delete;
  QOROMModule& operator=(const QOROMModule&) = delete;
  ~QOROMModule();

  /// @name The table's markers
  ///@{

  /// The leading and the trailing marker of the module's table. They point
  /// into the module's own read-only data: valid while the module stays
  /// loaded (until the process ends); nobody frees them.
  const QORRegistrationEntry* GetFirstMarker() const noexcept { return m_pFirst; }
  const QORRegistrationEntry* GetLastMarker() const noexcept { return m_pLast; }
  ///@}

 private:
  const QORRegistrationEntry* m_pFirst;
  const QORRegistrationEntry* m_pLast;
};
