// SPDX-License-Identifier: Apache-2.0
// QORPrtPropertyFrame: the Part settings page of the options dialog.
//
// Lifecycle: the editor constructs the page as a child of the page container
// and calls Build once; then LoadSettingValues shows the stored values, as
// often as the editor asks; every user change of a check button runs
// OnOptionChanged, which writes all the page's options to the "Part"
// repository at once. The page and its widgets belong to the dialog tree; the
// module never destroys them.
#pragma once

#include "QORDlgFrame.h"
#include "QORHostExport.h"
#include "QORString.h"

class QORCommand;
class QORDlgCheckButton;
class QORNotification;

class QORPrtPropertyFrame : public QORDlgFrame {
 public:
  QORPrtPropertyFrame(QORDialog* parent, const QORString& name);
  ~QORPrtPropertyFrame() override;

  QORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
  char* GetResourceFilename(int level) const override;

  // Creates and lays out the page's widgets, binds each lock to its option's
  // administrator information and check button, and subscribes
  // OnOptionChanged to every check button. Reads and writes no value.
  void Build();
  // Shows the stored values on the check buttons and remembers the
  // technological-result value. Writes nothing.
  void LoadSettingValues();
  // Writes the state of every check button to the repository; warns first
  // when the technological-result option turns on.
  void OnOptionChanged(QORCommand* emitter, QORNotification* notification, void* data);

  // The members, in their declared order (the binary contract fixes it).
  QORDlgCheckButton* _pThreadDisplayButton;
  QORDlgCheckButton* _pThreadStandardButton;
  QORDlgCheckButton* _pTechnologicalResultButton;
  QORDlgCheckButton* _pSurfaceBasedColorButton;
  QORDlgCheckButton* _pNonManifoldWarningButton;
  QORDlgCheckButton* _pSurfaceIWOButton;
  QORDlgCheckButton* _pVidPanelButton;
  int _technologicalResultValue;
};

QOR_SIZE_GUARD(QORPrtPropertyFrame, 120, "the page is allocated with this size");
