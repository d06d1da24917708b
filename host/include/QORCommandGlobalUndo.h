// QORCommandGlobalUndo: an undoable command an editor may hand the host.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QOR_HOST_API QORCommandGlobalUndo : public QORBaseUnknown {
 public:
  QORCommandGlobalUndo() noexcept;
  ~QORCommandGlobalUndo() override;
};
