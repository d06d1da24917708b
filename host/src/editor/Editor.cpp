// SPDX-License-Identifier: Apache-2.0
// QOREditor, QOREditorFactory and the editor managers.
#include "QOREditor.h"
#include "QOREditorFactory.h"
#include "QOREditorManager.h"
#include "QOREditorManager2.h"
#include "QOREditorPage.h"
#include "QORListPtrQOREditorPage.h"
#include "QORListValQORBaseUnknown_var.h"
#include "QORMetaClass.h"
#include "QORResult.h"
#include "QORUserSettingsManager.h"
#include "core/ComponentModelInternal.h"
#include "qorhost/Trace.h"

namespace {
// Supplies the default behaviour of an editor and the type information of the editor classes. Type
// queries go through HostMeta, which has the host classes set up before it looks a name up. The
// QOREditor methods are mostly defaults that trace the call, accept or do nothing, and an editor
// that needs more replaces them. The one piece of state is the closed flag, set by
// CloseWindowFromEditor and read by IsWindowClosed.
QORMetaClass* HostMeta(const char* name) {
  qorhost::core::EnsureHostClasses();
  return qorhost::core::FindMeta(name);
}
}  // namespace

struct QOREditor::Private {
  // Goes from false to true once; nothing here sets it back, so a closed editor stays closed.
  bool windowClosed = false;
};

QOREditor::QOREditor() : d(new Private) {}
QOREditor::~QOREditor() = default;

QORMetaClass* QOREditor::GetMetaObject() const { return HostMeta("QOREditor"); }
const char* QOREditor::IsA() const { return "QOREditor"; }
int QOREditor::IsAKindOf(const char* name) const { return HostMeta("QOREditor")->IsAKindOf(name); }

QORMetaClass* QOREditor::MetaObject() {
  QOR_TRACE_STATIC("QOREditor::MetaObject");
  return HostMeta("QOREditor");
}

void QOREditor::BuildEditor(QOREditorPage* page) {
  QOR_TRACE("QOREditor::BuildEditor", qorhost::trace::Component(this), qorhost::trace::Name(page));
}

// Falls back to a single editor: the first page is built and the others are left alone. The list
// counts from 1, so [1] is the first page, and the size test matters because indexing an empty
// list throws. A null or empty list builds nothing.
void QOREditor::BuildMultiEditors(QORListPtrQOREditorPage* pages) {
  if (pages != nullptr && pages->Size() > 0) BuildEditor((*pages)[1]);
}

// Records the request and destroys nothing; whoever owns the window learns of it through
// IsWindowClosed.
void QOREditor::CloseWindowFromEditor() {
  QOR_TRACE("QOREditor::CloseWindowFromEditor", qorhost::trace::Component(this));
  d->windowClosed = true;
}

// The title defaults to the class name that IsA gives.
QORUnicodeString QOREditor::GetEditorTitle() { return QORUnicodeString(IsA()); }

QORListValQORUnicodeString QOREditor::GetSubEditors(QORListValQORBaseUnknown_var&) {
  return QORListValQORUnicodeString();
}

void QOREditor::SetPropertyValue(QORListValQORBaseUnknown_var&, ModeReadWrite) {}

void QOREditor::SetUserSettingsValue(QORSettingRepository*) {
  QOR_TRACE("QOREditor::SetUserSettingsValue", qorhost::trace::Component(this), nullptr);
}

void QOREditor::ResetUserSettingsValue() {
  QOR_TRACE("QOREditor::ResetUserSettingsValue", qorhost::trace::Component(this));
}

void QOREditor::CommitModification(QORSettingRepository*) {
  QOR_TRACE("QOREditor::CommitModification", qorhost::trace::Component(this), nullptr);
}

void QOREditor::CommitModification(QORListValQORBaseUnknown_var& objects) {
  QOR_TRACE("QOREditor::CommitModification(list)", qorhost::trace::Component(this), objects.Size());
}

void QOREditor::CancelModification(QORSettingRepository*) {
  QOR_TRACE("QOREditor::CancelModification", qorhost::trace::Component(this), nullptr);
}

void QOREditor::CancelModification(QORListValQORBaseUnknown_var& objects) {
  QOR_TRACE("QOREditor::CancelModification(list)", qorhost::trace::Component(this), objects.Size());
}

// Sets the flag as well as returning success, so a caller that looks at either gets a yes.
long QOREditor::OKToRepaintOnCommit(int& repaint) {
  repaint = 1;
  return QOR_S_OK;
}

long QOREditor::ValuePropertyOnOK(unsigned char& ok) {
  ok = 1;
  return QOR_S_OK;
}

// The selection replaces what out held instead of being added to it. With a null selection out
// keeps its earlier content, so a caller that wants an empty result must pass an empty list.
void QOREditor::ExtractFromSelection(QORListValQORBaseUnknown_var& out,
                                     const QORListValQORBaseUnknown_var* selection) {
  if (selection != nullptr) out = *selection;
}

int QOREditor::QueryAcceptDocument(const QORDocument*) { return 0; }

void QOREditor::SetEditorSize(int&) {}

QORCommandGlobalUndo* QOREditor::GetUndoFromEditor() { return nullptr; }

// Accepts whatever values the editor holds, by the same pair of answers as ValuePropertyOnOK.
long QOREditor::CheckPropertyValues(unsigned char& ok) {
  ok = 1;
  return QOR_S_OK;
}

bool QOREditor::IsWindowClosed() const noexcept { return d->windowClosed; }

struct QOREditorFactory::Private {};

QOREditorFactory::QOREditorFactory() : d(nullptr) {}
QOREditorFactory::~QOREditorFactory() = default;

// Defines the six members a component class needs, with #cls turning the class name into the
// string used for lookup. A class added here must declare them in its header and be known to
// FindMeta under exactly this spelling, since IsAKindOf calls through the pointer that comes back.
#define QOR_HOST_COMPONENT(cls)                                                          \
  cls::cls() = default;                                                                  \
  cls::~cls() = default;                                                                 \
  QORMetaClass* cls::GetMetaObject() const { return HostMeta(#cls); }                    \
  const char* cls::IsA() const { return #cls; }                                          \
  int cls::IsAKindOf(const char* name) const { return HostMeta(#cls)->IsAKindOf(name); } \
  QORMetaClass* cls::MetaObject() { return HostMeta(#cls); }

QOR_HOST_COMPONENT(QOREditorManager)
QOR_HOST_COMPONENT(QOREditorManager2)
QOR_HOST_COMPONENT(QORUserSettingsManager)
