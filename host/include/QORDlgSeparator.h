// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgSeparator: a line between groups of widgets.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

/// A line between groups of widgets.
class QOR_HOST_API QORDlgSeparator : public QORDialog {
 public:
  /// A separator named name, owned by parent (see QORDialog).
  QORDlgSeparator(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgSeparator() override;
  const char* GetWidgetClassName() const override;
};
