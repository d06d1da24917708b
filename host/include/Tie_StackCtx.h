// Tie_StackCtx: the context of one call forwarded by a tie, on the caller's
// stack. Run chooses the object on which the call is made: the shared
// implementation of an extension when there is one, else the tie's own.
// Neither construction, Run nor destruction allocates.
#pragma once

#include "QORHostExport.h"

class QORBaseUnknown;

class QOR_HOST_API Tie_StackCtx {
 public:
  Tie_StackCtx() noexcept;
  ~Tie_StackCtx();
  Tie_StackCtx(const Tie_StackCtx&) = delete;
  Tie_StackCtx& operator=(const Tie_StackCtx&) = delete;

  QORBaseUnknown* Run(QORBaseUnknown* shared, QORBaseUnknown* implementation);

 private:
  QORBaseUnknown* m_pTarget;
};
