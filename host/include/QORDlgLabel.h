// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgLabel: a text, looked up under the label's name in its resource file.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDialog.h"
#include "QORHostExport.h"

/// A text, looked up under the label's name in its resource file.
class QOR_HOST_API QORDlgLabel : public QORDialog {
 public:
  /// A label named name, owned by parent (see QORDialog).
  QORDlgLabel(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgLabel() override;
  const char* GetWidgetClassName() const override;
};
