// QORDlgFrame: a widget that holds and lays out other widgets.
//
// Attachments are kept per frame in call order and give the frame's grid
// (see QORDlgAttachment). The widget lists end at the first null pointer;
// pass every widget as QORDialog*. A null widget is never stored, nor a
// widget that is not a child of the frame (the call itself is kept). A child
// destroyed before the frame leaves the frame's attachments.
#pragma once

#include "QORDialog.h"
#include "QORDlgAttachment.h"
#include "QORHostExport.h"

#include <memory>
#include <vector>

struct QORDlgAttachmentRecord {
  bool vertical;
  unsigned short index;
  QORDlgAttachment kind;
  std::vector<QORDialog*> widgets;
};

// A widget's place on its frame's grid, computed from the attachments.
struct QORDlgGridCell {
  int column = 0;
  int columnEnd = 0;  // last column (inclusive)
  int row = 0;
  int rowEnd = 0;  // last row (inclusive)
  bool stretch = false;
  bool attached = false;
};

class QOR_HOST_API QORDlgFrame : public QORDialog {
 public:
  // style 0x80000 for the frames of a page.
  QORDlgFrame(QORDialog* parent, const QORString& name, unsigned long long style);
  ~QORDlgFrame() override;

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
  static QORMetaClass* MetaObject();
  const char* GetWidgetClassName() const override;

  void SetVerticalAttachment(unsigned short index, QORDlgAttachment kind, QORDialog* first, ...);
  void SetHorizontalAttachment(unsigned short index, QORDlgAttachment kind, QORDialog* first, ...);

  // Host side: the attachments in call order and the grid they give.
  const std::vector<QORDlgAttachmentRecord>& GetAttachments() const noexcept;
  QORDlgGridCell GetCell(const QORDialog* child) const;

 protected:
  // Host side: the host's own frames (the page container) are built with
  // this constructor, which leaves no trace entry.
  struct HostFrame {};
  QORDlgFrame(QORDialog* parent, const QORString& name, unsigned long long style, HostFrame);

 private:
  friend struct qorhost::dialog::Access;
  struct Private;
  std::unique_ptr<Private> d;
  [[maybe_unused]] void* m_pReserved = nullptr;  // keeps the binary size of frames
};

QOR_SIZE_GUARD(QORDlgFrame, 56, "the widget, the private part and a reserved pointer");
