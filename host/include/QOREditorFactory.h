// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOREditorFactory: the base of a component that makes editors by name.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORBaseUnknown.h"
#include "QORHostExport.h"

#include <memory>

/// The base of a component that makes editors by name. It adds no virtual
/// operation: a factory's own operations follow those of QORBaseUnknown
/// directly in its table.
class QOR_HOST_API QOREditorFactory : public QORBaseUnknown {
 public:
  QOREditorFactory();
  ~QOREditorFactory() override;

 private:
  struct Private;
  std::unique_ptr<Private> d;
  void* m_pReserved = nullptr;
};

QOR_SIZE_GUARD(QOREditorFactory, 32, "the root, the private part and a reserved pointer");
