// QORDlgSeparator: a line between groups of widgets.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

class QOR_HOST_API QORDlgSeparator : public QORDialog {
 public:
  QORDlgSeparator(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgSeparator() override;
  const char* GetWidgetClassName() const override;
};
