// QORApplicationFrame: the host application's frame and its main window.
// The frame exists once the host has created it; until then GetFrame() is
// null. The frame owns its main window.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QORDlgWindow;

class QOR_HOST_API QORApplicationFrame : public QORBaseUnknown {
 public:
  static QORApplicationFrame* GetFrame();
  // The main window, or null when the frame has none yet.
  QORDlgWindow* GetMainWindow();

  // Host side: creates the frame (and, with a window name, its main window).
  static QORApplicationFrame* Create(const char* mainWindowName);
  // Host side: destroys the frame and its main window.
  static void Destroy();
  // Host side: GetFrame and GetMainWindow without a trace entry.
  static QORApplicationFrame* Current() noexcept;
  QORDlgWindow* MainWindow() const noexcept { return m_pMainWindow; }

  ~QORApplicationFrame() override;

 private:
  QORApplicationFrame();
  QORDlgWindow* m_pMainWindow = nullptr;
};
