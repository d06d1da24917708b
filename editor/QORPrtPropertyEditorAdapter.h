// SPDX-License-Identifier: Apache-2.0
// QORPrtPropertyEditorAdapter: the state and the options-page operations of
// the Part settings editor, the exported base of QORPrtPropertyEditor.
//
// The options dialog drives it through the QORIUserSettings tie. BuildEditor
// creates the page inside the container it is given; SetUserSettingsValue has
// the page show the stored values; CommitModification saves the "Part"
// repository, CancelModification rolls it back to its checkpoint, and
// ResetUserSettingsValue gives the page's settings their administrator values
// (the page shows them at the next SetUserSettingsValue).
//
// Ownership: the editor holds one reference to the "Part" repository, taken
// in the constructor (it may be null) and given back in the destructor. The
// page belongs to the container's dialog tree; the editor only points at it
// and never destroys it. The repository arguments of the protocol operations
// are not used: the page and the editor reach "Part" by name.
//
// Thread rule: the host's user-interface thread only; no locks.
#pragma once

#include "QOREditor.h"
#include "QORHostExport.h"
#include "QORPrtExport.h"

class QOREditorPage;
class QORPrtPropertyFrame;
class QORSettingRepository;
class QORSysSettingRepository;

// The whole class is exported so that its table of virtual operations is; the
// version script keeps only its constructor, destructor, table and the five
// protocol operations it overrides.
class QORPRT_API QORPrtPropertyEditorAdapter : public QOREditor {
 public:
  QORPrtPropertyEditorAdapter();
  ~QORPrtPropertyEditorAdapter() override;
  QORPrtPropertyEditorAdapter(const QORPrtPropertyEditorAdapter&) = delete;
  QORPrtPropertyEditorAdapter& operator=(const QORPrtPropertyEditorAdapter&) = delete;

  // Only the QORSettingRepository* overloads are overridden; the list
  // overloads keep QOREditor's behaviour.
  using QOREditor::CancelModification;
  using QOREditor::CommitModification;

  // Creates a new page named "PartSettingsframe" in page and builds it. A
  // null container changes nothing. A page held before is left in its tree.
  void BuildEditor(QOREditorPage* page) override;
  // Has the page built last show the stored values; nothing without a page.
  void SetUserSettingsValue(QORSettingRepository* repository) override;
  // Drops the user's values of the page's settings except the non-manifold
  // warning, so that they read as the administrator's values.
  void ResetUserSettingsValue() override;
  // Saves the "Part" repository.
  void CommitModification(QORSettingRepository* repository) override;
  // Returns "Part" to its checkpoint and commits that.
  void CancelModification(QORSettingRepository* repository) override;

  // What the editor holds (for the host's diagnostics and tests): the
  // repository reference, or null; the page built last, or null.
  QORSysSettingRepository* GetHeldRepository() const noexcept { return _pRepository; }
  QORPrtPropertyFrame* GetPage() const noexcept { return _pFrame; }

 private:
  QORSysSettingRepository* _pRepository;
  QORPrtPropertyFrame* _pFrame;
};

QOR_SIZE_GUARD(QORPrtPropertyEditorAdapter, 48, "the editor's base and its two fields");
