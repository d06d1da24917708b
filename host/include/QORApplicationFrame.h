// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORApplicationFrame: the host application's frame and its main window.
///
/// Thread rule: GetFrame from any thread; the main window on the user-interface thread only.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

class QORDlgWindow;

namespace qorhost {
struct HostSide;  // the host's side of the class (qorhost/HostSide_p.h)
}

/// The host application's frame and its main window.
///
/// There is one frame per process. It exists once the host has created it
/// and until the host shuts down; until then GetFrame() is null. The host
/// owns the frame, and the frame owns its main window.
class QOR_HOST_API QORApplicationFrame : public QORBaseUnknown {
 public:
  /// The frame, or null before the host has created it. Owned by the host:
  /// no reference is added for the caller, who neither releases nor deletes
  /// it; valid until the host shuts down.
  static QORApplicationFrame* GetFrame();
  /// The main window, or null when the frame has none. Owned by the frame
  /// (and destroyed with it, with every widget under it): callers never
  /// delete it.
  QORDlgWindow* GetMainWindow();

  /// Destroys the main window and, with it, every widget under it.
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
