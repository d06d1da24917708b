// QOREditorPage: the page container an options dialog hands an editor. The
// editor builds its page as a child of it; the page belongs to the container's
// dialog tree and is destroyed with it. The host makes containers: their
// constructor leaves no trace entry.
#pragma once

#include "QORDlgFrame.h"
#include "QORHostExport.h"

class QOR_HOST_API QOREditorPage : public QORDlgFrame {
 public:
  QOREditorPage(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QOREditorPage() override;
  const char* GetWidgetClassName() const override;
};
