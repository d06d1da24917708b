// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDialog: a widget of the dialog toolkit.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORCommand.h"
#include "QORHostExport.h"
#include "QORString.h"

#include <memory>
#include <vector>

namespace qorhost::dialog {
struct Access;  // the toolkit's internals (host/src/dialog)
}

/// A widget of the dialog toolkit.
///
/// Widgets form trees: each is constructed as a named child of its parent and
/// owned by it; destroying a widget destroys its subtree, children first, each
/// once, through its virtual destructor. Widgets are allocated with
/// QORBaseUnknown::operator new; nobody but the parent deletes one. A widget is
/// found from its window by the path of names ("ThreadFrame/DisplayThread").
///
/// Texts are not set by programs: the toolkit looks a widget's text up by its
/// name in the resource file that GetResourceFilename names, level by level.
/// The model knows nothing of drawing; front ends read it.
class QOR_HOST_API QORDialog : public QORCommand {
 public:
  /// A named child of parent (null: a top-level widget, owned by whoever made
  /// it). The parent owns the new widget. The name is copied. style is a bit
  /// set of the widget's class.
  QORDialog(QORDialog* parent, const QORString& name, unsigned long long style);
  /// Destroys the widget's subtree, children first, and leaves the parent.
  ~QORDialog() override;

  /// The widget's name, owned by the widget and valid while it lives.
  const char* GetName() const noexcept;
  /// The parent, or null for a top-level widget. Not owned by the caller; it
  /// outlives this widget.
  QORDialog* GetFather() const noexcept { return m_pParent; }
  /// The style bits given at construction.
  unsigned long long GetStyle() const noexcept;
  /// Children in creation order. The list and the children belong to this
  /// widget; the view is valid until a child is added or destroyed.
  const std::vector<QORDialog*>& GetChildren() const noexcept;
  /// The descendant at the '/'-separated path of names, or null. Owned by
  /// its parent, never by the caller; valid while it lives.
  QORDialog* FindDescendant(const char* path) const;

  /// @name Sensitivity
  ///@{

  /// A widget that is not sensitive refuses user input. GetSensitivity answers
  /// for the widget as the user meets it: false when the widget itself or an
  /// ancestor was made insensitive, or when a locked administrator lock
  /// governs it in a user session.
  void SetSensitivity(bool sensitive);
  bool GetSensitivity() const noexcept;
  ///@}

  /// The class name of the widget for front ends ("QORDlgFrame", ...), a
  /// static text.
  virtual const char* GetWidgetClassName() const;

  /// The resource file of this widget at level: level 0 is the nearest file,
  /// each level above it the next one up. The default asks the parent for the
  /// same level (null at the top). Returns a NUL-terminated name owned by the
  /// widget or static, or null for none. Must stay the last virtual operation
  /// of every toolkit class.
  virtual char* GetResourceFilename(int level) const;

 private:
  friend struct qorhost::dialog::Access;
  QORDialog* m_pParent;
  struct Private;
  std::unique_ptr<Private> d;
};

QOR_SIZE_GUARD(QORDialog, 40, "the command, the parent and the private part");
