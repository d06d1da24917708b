// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgWindow: a top-level window; the root of a dialog tree.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

/// A top-level window; the root of a dialog tree. Windows are the host's own
/// (the application frame's main window, the options window): their constructor
/// leaves no trace entry.
class QOR_HOST_API QORDlgWindow : public QORDialog {
 public:
  /// A window named name; parent is null for a top-level window, which
  /// belongs to whoever made it (see QORDialog).
  QORDlgWindow(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgWindow() override;
  const char* GetWidgetClassName() const override;
};
