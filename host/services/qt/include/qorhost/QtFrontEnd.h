// SPDX-License-Identifier: Apache-2.0
// QtFrontEnd: the host's front end in a windowed session. A warning panel
// is a modal message box titled "Warning" with the resource text; a problem
// of the host a modal box titled "Error" whose text is the message as a
// sentence (a capital first, a full stop last); a program may give its own
// problem box a title that says what failed, a text and a second paragraph
// of details. Each returns once the user has closed the box.
//
// Constructing one makes it the current front end (qorhost::frontend::
// SetCurrent); destroying it puts the one it replaced back. Calls that do
// not come from the QApplication's thread, or come while there is no
// QApplication, go to the text front end instead (a box cannot be shown
// there). It counts what it has shown and keeps the last texts, so a
// program or a test can tell what the user was told.
//
// Unattended runs (offscreen tests) set AutoAccept: each box is still
// created, shown modally and given its text, and is accepted as soon as its
// event loop runs, so nothing waits for a person.
//
// Ownership: the parent widget is not owned (it is watched; a destroyed
// parent is forgotten). Thread rule: construct, use and destroy it on the
// QApplication's thread.
#pragma once

#include "qorhost/QtExport.h"

#include "qorhost/FrontEnd.h"

#include <memory>
#include <string>
#include <string_view>

class QString;
class QTranslator;
class QWidget;

namespace qorhost::qt {

class QOR_HOST_QT_API QtFrontEnd : public qorhost::frontend::FrontEnd {
 public:
  explicit QtFrontEnd(QWidget* parent = nullptr);
  ~QtFrontEnd() override;
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;

  void ShowWarning(const qorhost::frontend::Warning& warning) override;
  void ShowProblem(const std::string& message) override;
  // A problem box titled title, with text and, under it, details (may be
  // empty). Off the QApplication's thread: the text and details go to the
  // text front end.
  void ShowProblem(const std::string& title, const std::string& text, const std::string& details);

  // The window the boxes are modal to (null: the application).
  void SetParent(QWidget* parent);
  void SetAutoAccept(bool autoAccept) noexcept;

  // What was shown in boxes so far (calls forwarded to the text front end
  // are not counted).
  int WarningCount() const noexcept;
  int ProblemCount() const noexcept;
  // The text of the last box of each kind, as the box showed it.
  std::string LastWarningText() const;
  std::string LastProblemText() const;
  std::string LastWarningTitle() const;
  std::string LastProblemTitle() const;

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

// text as a box shows it: trimmed, its first letter a capital, ending with
// a full stop unless it ends with one already (or with '!' or '?').
QOR_HOST_QT_API std::string Sentence(std::string_view text);

// One of the windowed front end's and the options window's own texts, by
// its key: its translation in the resource file QORWindow for the user's
// languages (see qorhost/Resources.h), else the English text given here.
QOR_HOST_QT_API QString WindowText(const char* key, const char* english);

// Loads into translator Qt's own texts (the standard buttons: OK, Cancel,
// Reset) for the first of the user's languages that Qt has a translation
// of, from the folder of Qt's translations; returns that language, or ""
// when none was found (Qt then speaks English). The caller installs it.
QOR_HOST_QT_API std::string LoadQtTranslation(QTranslator& translator);

}  // namespace qorhost::qt
