// QORDlgLabel: a text, looked up under the label's name in its resource file.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

class QOR_HOST_API QORDlgLabel : public QORDialog {
 public:
  QORDlgLabel(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgLabel() override;
  const char* GetWidgetClassName() const override;
};
