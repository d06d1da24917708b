// QORDlgWindow: a top-level window; the root of a dialog tree.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

class QOR_HOST_API QORDlgWindow : public QORDialog {
 public:
  QORDlgWindow(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgWindow() override;
  const char* GetWidgetClassName() const override;
};
