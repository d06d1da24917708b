// SPDX-License-Identifier: Apache-2.0
// QORDlgFrame: attachments kept in call order and the grid cells they give;
// the class descriptions of the toolkit's chain.
#include "DialogInternal.h"
#include "QORDlgFrame.h"
#include "QORMetaClass.h"
#include "core/ComponentModelInternal.h"
#include "qorhost/Trace.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

namespace {

QORMetaClass* FrameMeta() {
  static QORMetaClass* meta = [] {
    using qorhost::core::RetrieveMeta;
    QORMetaClass* command =
        RetrieveMeta("QORCommand", QORTypeOfClass_Implementation, qorhost::core::BaseUnknownMeta(),
                     "QORNull", "Dialog", sizeof(QORCommand));
    QORMetaClass* dialog = RetrieveMeta("QORDialog", QORTypeOfClass_Implementation, command,
                                        "QORNull", "Dialog", sizeof(QORDialog));
    return RetrieveMeta("QORDlgFrame", QORTypeOfClass_Implementation, dialog, "QORNull", "Dialog",
                        sizeof(QORDlgFrame));
  }();
  return meta;
}

// Reads a widget list up to (not including) its first null.
std::vector<QORDialog*> ReadList(QORDialog* first, va_list ap) {
  std::vector<QORDialog*> widgets;
  for (QORDialog* w = first; w != nullptr; w = va_arg(ap, QORDialog*)) widgets.push_back(w);
  return widgets;
}

nlohmann::json Names(const std::vector<QORDialog*>& widgets) {
  nlohmann::json names = nlohmann::json::array();
  for (const QORDialog* w : widgets) names.push_back(qorhost::trace::Name(w));
  return names;
}

void Record(QORDlgFrame& frame, std::vector<QORDlgAttachmentRecord>& records, bool vertical,
            unsigned short index, QORDlgAttachment kind, std::vector<QORDialog*> widgets) {
  // Only the frame's own children take a place on its grid; keeping another
  // widget would leave a pointer that nothing clears when that widget dies.
  std::erase_if(widgets, [&frame](const QORDialog* w) { return w->GetFather() != &frame; });
  records.push_back(QORDlgAttachmentRecord{vertical, index, kind, std::move(widgets)});
}

}  // namespace

QORDlgFrame::QORDlgFrame(QORDialog* parent, const QORString& name, unsigned long long style)
    : QORDlgFrame(parent, name, style, HostFrame{}) {
  QOR_TRACE("QORDlgFrame::QORDlgFrame", GetName(), qorhost::trace::Name(parent), GetName(), style);
}

QORDlgFrame::QORDlgFrame(QORDialog* parent, const QORString& name, unsigned long long style,
                         HostFrame)
    : QORDialog(parent, name, style), d(new Private) {}

QORDlgFrame::~QORDlgFrame() {
  // Children first, while the frame's attachments still exist.
  qorhost::dialog::Access::DestroyChildren(*this);
}

QORMetaClass* QORDlgFrame::GetMetaObject() const { return FrameMeta(); }

const char* QORDlgFrame::IsA() const { return FrameMeta()->GetClassName(); }

int QORDlgFrame::IsAKindOf(const char* name) const { return FrameMeta()->IsAKindOf(name); }

QORMetaClass* QORDlgFrame::MetaObject() {
  QOR_TRACE_STATIC("QORDlgFrame::MetaObject");
  return FrameMeta();
}

const char* QORDlgFrame::GetWidgetClassName() const { return "QORDlgFrame"; }

// C variadic by the binary contract: modules call it with a null-terminated
// widget list.
void QORDlgFrame::SetVerticalAttachment(  // NOLINT(cert-dcl50-cpp): the contract's form
    unsigned short index, QORDlgAttachment kind, QORDialog* first, ...) {
  va_list ap;
  va_start(ap, first);
  std::vector<QORDialog*> widgets = ReadList(first, ap);
  va_end(ap);
  QOR_TRACE("QORDlgFrame::SetVerticalAttachment", GetName(), index, static_cast<int>(kind),
            Names(widgets));
  Record(*this, d->attachments, true, index, kind, std::move(widgets));
}

void QORDlgFrame::SetHorizontalAttachment(  // NOLINT(cert-dcl50-cpp): the contract's form
    unsigned short index, QORDlgAttachment kind, QORDialog* first, ...) {
  va_list ap;
  va_start(ap, first);
  std::vector<QORDialog*> widgets = ReadList(first, ap);
  va_end(ap);
  QOR_TRACE("QORDlgFrame::SetHorizontalAttachment", GetName(), index, static_cast<int>(kind),
            Names(widgets));
  Record(*this, d->attachments, false, index, kind, std::move(widgets));
}

const std::vector<QORDlgAttachmentRecord>& QORDlgFrame::GetAttachments() const noexcept {
  return d->attachments;
}

QORDlgGridCell QORDlgFrame::GetCell(const QORDialog* child) const {
  // Per direction: the leading and the trailing track, each from the latest
  // attachment that gives it.
  struct Edges {
    int lead = -1;
    int trail = -1;
  } columns, rows;
  QORDlgGridCell cell;
  if (child == nullptr) return cell;
  for (const QORDlgAttachmentRecord& r : d->attachments) {
    if (std::find(r.widgets.begin(), r.widgets.end(), child) == r.widgets.end()) continue;
    Edges& e = r.vertical ? columns : rows;
    const int kind = static_cast<int>(r.kind);
    if ((kind & QORDlgTopOrLeft) != 0) e.lead = r.index;
    if ((kind & QORDlgRightOrBottom) != 0) {
      e.trail = r.index;
      if (r.vertical) cell.stretch = true;
    }
  }
  auto span = [&cell](const Edges& e, int& start, int& end) {
    if (e.lead < 0 && e.trail < 0) return;
    cell.attached = true;
    start = e.lead >= 0 ? e.lead : e.trail;
    end = e.trail >= 0 ? e.trail : start;
    if (end < start) std::swap(start, end);
  };
  span(columns, cell.column, cell.columnEnd);
  span(rows, cell.row, cell.rowEnd);
  return cell;
}

namespace qorhost::dialog {

void Access::ForgetAttached(QORDlgFrame& frame, const QORDialog& widget) noexcept {
  for (QORDlgAttachmentRecord& r : frame.d->attachments) std::erase(r.widgets, &widget);
}

}  // namespace qorhost::dialog
