// SPDX-License-Identifier: Apache-2.0
/// @file
/// QOREditor: the base of every options-page editor.
///
/// Thread rule: the user-interface thread only. The options dialog calls editors there.
#pragma once

#include "ModeReadWrite.h"
#include "QOREventSubscriber.h"
#include "QORHostExport.h"
#include "QORListValQORUnicodeString.h"
#include "QORUnicodeString.h"

#include <memory>

class QOREditorPage;
class QORListPtrQOREditorPage;
class QORListValQORBaseUnknown_var;
class QORSettingRepository;
class QORDocument;
class QORCommandGlobalUndo;

namespace qorhost {
struct HostSide;  // the host's side of the class (qorhost/HostSide_p.h)
}

/// The base of every options-page editor.
///
/// The options dialog drives an editor through the QORIUserSettings protocol,
/// in this order: BuildEditor once with the page container (the editor builds
/// its page there; the page belongs to the container's dialog tree), then
/// SetUserSettingsValue to show the stored values, again after every
/// ResetUserSettingsValue; on OK, CommitModification; on Cancel or when the
/// dialog is closed, CancelModification. The repository argument of the
/// protocol operations is the dialog's and may be null; an editor is free to
/// use a repository of its own.
///
/// Every operation here has a default that does nothing harmful: an editor
/// overrides what its page needs. The table of virtual operations is part of
/// the binary contract: keep the order.
class QOR_HOST_API QOREditor : public QOREventSubscriber {
 public:
  /// An editor with one reference, its creator's (QORBaseUnknown).
  QOREditor();
  ~QOREditor() override;

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
  /// The description of QOREditor, owned by the component model and valid
  /// until the process ends.
  static QORMetaClass* MetaObject();

  /// Builds the editor's page inside page (may be null: nothing to build).
  virtual void BuildEditor(QOREditorPage* page);
  /// Builds one page per container; the default builds the first only.
  virtual void BuildMultiEditors(QORListPtrQOREditorPage* pages);
  /// The dialog asks the editor to close its window; the default notes it.
  virtual void CloseWindowFromEditor();
  /// The page's title; the default is the editor's class name.
  virtual QORUnicodeString GetEditorTitle();
  /// The names of the editors for objects; the default has none.
  virtual QORListValQORUnicodeString GetSubEditors(QORListValQORBaseUnknown_var& objects);
  /// Shows the properties of objects in mode; the default does nothing.
  virtual void SetPropertyValue(QORListValQORBaseUnknown_var& objects, ModeReadWrite mode);
  /// Shows the stored values on the page.
  virtual void SetUserSettingsValue(QORSettingRepository* repository);
  /// Restores the administrator's values of the page's settings.
  virtual void ResetUserSettingsValue();
  /// OK: keeps what the user changed.
  virtual void CommitModification(QORSettingRepository* repository);
  /// OK for an editor of objects: keeps what the user changed on them; the
  /// default does nothing.
  virtual void CommitModification(QORListValQORBaseUnknown_var& objects);
  /// Cancel: drops what the user changed since the last commit.
  virtual void CancelModification(QORSettingRepository* repository);
  /// Cancel for an editor of objects; the default does nothing.
  virtual void CancelModification(QORListValQORBaseUnknown_var& objects);
  /// Sets repaint non-zero when the host should repaint after OK; the
  /// default sets 1 and answers 0.
  virtual long OKToRepaintOnCommit(int& repaint);
  /// Sets ok non-zero when the values may be kept on OK; the default sets 1
  /// and answers 0.
  virtual long ValuePropertyOnOK(unsigned char& ok);
  /// Copies into out the objects of selection (null: none) the editor
  /// edits; the default copies them all.
  virtual void ExtractFromSelection(QORListValQORBaseUnknown_var& out,
                                    const QORListValQORBaseUnknown_var* selection);
  /// Non-zero when the editor accepts document; the default refuses (0).
  virtual int QueryAcceptDocument(const QORDocument* document);
  /// Lets the editor change the size the host proposes; the default keeps it.
  virtual void SetEditorSize(int& size);
  /// The undoable command of the last change, or null; the default has none.
  /// A command returned holds one reference for the caller, who releases it.
  virtual QORCommandGlobalUndo* GetUndoFromEditor();
  /// Sets ok non-zero when the values on the page are valid; the default sets
  /// 1 and answers 0.
  virtual long CheckPropertyValues(unsigned char& ok);

 private:
  friend struct qorhost::HostSide;
  bool IsWindowClosed() const noexcept;  // the host's side (qorhost/HostSide_p.h)

  struct Private;
  std::unique_ptr<Private> d;
};

QOR_SIZE_GUARD(QOREditor, 32, "the subscriber and the private part; an editor adds its fields");
