// SPDX-License-Identifier: Apache-2.0
/// @file
/// QORDlgFrame: a widget that holds and lays out other widgets.
///
/// Thread rule: the user-interface thread only.
#pragma once

#include "QORDialog.h"
#include "QORDlgAttachment.h"
#include "QORHostExport.h"

#include <memory>
#include <vector>

/// One call of SetVerticalAttachment or SetHorizontalAttachment, as the frame
/// keeps it.
struct QORDlgAttachmentRecord {
  bool vertical;                    ///< a column (true) or a row (false)
  unsigned short index;             ///< the column's or the row's number
  QORDlgAttachment kind;            ///< which edges are at that track
  std::vector<QORDialog*> widgets;  ///< the frame's children it names, owned by the frame
};

/// A widget's place on its frame's grid, computed from the attachments.
struct QORDlgGridCell {
  int column = 0;         ///< first column
  int columnEnd = 0;      ///< last column (inclusive)
  int row = 0;            ///< first row
  int rowEnd = 0;         ///< last row (inclusive)
  bool stretch = false;   ///< stretches to its trailing column
  bool attached = false;  ///< some attachment names the widget
};

/// A widget that holds and lays out other widgets.
///
/// Attachments are kept per frame in call order and give the frame's grid
/// (see QORDlgAttachment). The widget lists end at the first null pointer;
/// pass every widget as QORDialog*. A null widget is never stored, nor a
/// widget that is not a child of the frame (the call itself is kept). A child
/// destroyed before the frame leaves the frame's attachments.
class QOR_HOST_API QORDlgFrame : public QORDialog {
 public:
  /// A frame named name, owned by parent (see QORDialog); style 0x80000 for
  /// the frames of a page.
  QORDlgFrame(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgFrame() override;

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
  /// The description of QORDlgFrame, owned by the component model and valid
  /// until the process ends.
  static QORMetaClass* MetaObject();
  const char* GetWidgetClassName() const override;

  /// @name Attachments
  ///@{

  /// Attaches the widgets first, ... (ending at a null QORDialog*) to column
  /// (vertical) or row (horizontal) index with kind. The frame does not take
  /// the widgets: they stay owned by their parent (only this frame's
  /// children are kept).
  void SetVerticalAttachment(unsigned short index, QORDlgAttachment kind, QORDialog* first, ...);
  void SetHorizontalAttachment(unsigned short index, QORDlgAttachment kind, QORDialog* first, ...);
  ///@}

  /// @name The grid, for the host's front ends
  ///@{

  /// The attachments in call order (the view is valid until the next
  /// attachment or until a child is destroyed), and the cell they give child
  /// (not attached: a cell with attached false).
  const std::vector<QORDlgAttachmentRecord>& GetAttachments() const noexcept;
  QORDlgGridCell GetCell(const QORDialog* child) const;
  ///@}

 protected:
  /// Tag of the host's own frames (the page container), built with the
  /// constructor below, which leaves no trace entry.
  struct HostFrame {};
  /// A frame of the host's own (see HostFrame).
  QORDlgFrame(QORDialog* parent, const QORString& name, unsigned long long style, HostFrame);

 private:
  friend struct qorhost::dialog::Access;
  struct Private;
  std::unique_ptr<Private> d;
  [[maybe_unused]] void* m_pReserved = nullptr;  // keeps the binary size of frames
};

QOR_SIZE_GUARD(QORDlgFrame, 56, "the widget, the private part and a reserved pointer");
