// QORApplicationFrame: the host application's frame and its main window.
// The frame exists once the host has created it; until then GetFrame() is
// null. The frame owns its main window.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QORDlgWindow;

namespace qorhost {
struct HostSide;  // the host's side of the class (qorhost/HostSide_p.h)
}

class QOR_HOST_API QORApplicationFrame : public QORBaseUnknown {
 public:
  static QORApplicationFrame* GetFrame();
  // The main window, or null when the frame has none yet.
  QORDlgWindow* GetMainWindow();

  ~QORApplicationFrame() override;

 private:
  friend struct qorhost::HostSide;
  static QORApplicationFrame* Create(const char* mainWindowName);
  static void Destroy();
  static QORApplicationFrame* Current() noexcept;
  QORDlgWindow* MainWindow() const noexcept { return m_pMainWindow; }

  QORApplicationFrame();
  QORDlgWindow* m_pMainWindow = nullptr;
};
