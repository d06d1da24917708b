// QOROMModule: a module's declaration to the component model.
//
// A module constructs exactly one, statically, while it is being loaded. The
// constructor takes what it needs from the record (a temporary) during the
// call. The host's loader later calls the entries strictly between the two
// markers, in table order; the markers themselves are never called. A module
// linked into a program rather than loaded is kept as a static module, whose
// entries the host runs on request.
#pragma once

#include "QORHostExport.h"
#include "QOROMModuleInfo.h"

class QOR_HOST_API QOROMModule {
 public:
  explicit QOROMModule(const QOROMModuleInfo& info);
  QOROMModule(const QOROMModule&) = delete;
  QOROMModule& operator=(const QOROMModule&) = delete;
  ~QOROMModule();

  const QORRegistrationEntry* GetFirstMarker() const noexcept { return m_pFirst; }
  const QORRegistrationEntry* GetLastMarker() const noexcept { return m_pLast; }

 private:
  const QORRegistrationEntry* m_pFirst;
  const QORRegistrationEntry* m_pLast;
};
