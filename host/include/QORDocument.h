// QORDocument: a document of the host application (an editor may refuse one).
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QOR_HOST_API QORDocument : public QORBaseUnknown {
 public:
  QORDocument() noexcept;
  ~QORDocument() override;
};
