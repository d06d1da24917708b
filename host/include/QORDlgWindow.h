// QORDlgWindow: a top-level window; the root of a dialog tree. Windows are
// the host's own (the application frame's main window, the options window):
// their constructor leaves no trace entry.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

class QOR_HOST_API QORDlgWindow : public QORDialog {
 public:
  QORDlgWindow(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgWindow() override;
  const char* GetWidgetClassName() const override;
};
