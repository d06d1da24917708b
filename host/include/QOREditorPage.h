// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOREditorPage: the page container an options dialog hands an editor.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDlgFrame.h"
#include "QORHostExport.h"

/// The page container an options dialog hands an editor. The editor builds its
/// page as a child of it; the page belongs to the container's dialog tree and
/// is destroyed with it. The host makes containers: their constructor leaves no
/// trace entry.
class QOR_HOST_API QOREditorPage : public QORDlgFrame {
 public:
  /// A page container named name, owned by parent (see QORDialog).
  QOREditorPage(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QOREditorPage() override;
  const char* GetWidgetClassName() const override;
};
