// SPDX-License-Identifier: Apache-2.0
// DialogView: the windowed front end's drawing of a dialog tree, one Qt
// widget for each widget of the toolkit's model.
//
// Frames become grids laid out from their attachments (QORDlgFrame::GetCell
// gives each child's cells; children with no place on the grid follow, one
// row each, in creation order, as in the text front end); labels, check
// buttons and separators become their Qt counterparts with the texts of the
// resource files; a lock becomes a padlock drawn closed or open, whose tooltip
// says who locked it, from which store, and the administrator's value. Each
// Qt widget's objectName is its model widget's name.
//
// Check buttons take the width of their cells and their texts wrap in it;
// group headings wrap too. The Qt widgets are made in the order the page
// shows them (rows top to bottom, then columns), so the accessibility tree
// and the focus chain read as the screen does.
//
// For screen readers, a check button's accessible name is its text, it is
// labelled by its group's heading as well, and its description says why it
// cannot be changed (who locked it, at which value, in words), else whether
// its lock is open; a lock's accessible name is its own text and its
// description what the tooltip says. Names and descriptions are set only
// when they change, so a refresh is not heard as a change.
//
// The model stays the authority. Every change of a check box's state that
// the view did not make itself (a click, Space, a mnemonic, an accessibility
// action's toggle) goes once to the model's user path, as a click does, so
// the model's subscribers (a page's change handler) run exactly as for any
// other front end, and afterwards every drawn state is read back from the
// model. A button the model refuses (insensitive, locked) is read-only: it
// keeps the focus, is drawn muted but readable, shows no mnemonic, and any
// change that reached it goes back to what the model says.
//
// Before the front end opens a box (a warning, a problem), every view
// reads the model again, so a box never opens over a row that still shows
// the state from before the click that caused it.
//
// Ownership: the view does not own the model. The dialog tree must outlive
// the view, and no subscriber may destroy the tree while the view is
// showing it. The Qt widgets belong to the view (Qt parent-child). Thread
// rule: the thread of the QApplication, which is also the model's thread.
#pragma once

#include "qorhost/QtExport.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QChar;
class QString;
class QORDialog;
class QORDlgCheckButton;
class QORDlgLock;

namespace qorhost::qt {

class QOR_HOST_QT_API DialogView : public QWidget {
 public:
  // Draws the subtree under root (root included).
  explicit DialogView(QORDialog& root, QWidget* parent = nullptr);
  ~DialogView() override;
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  QORDialog& Root() const noexcept;

  // The Qt widget drawn for a model widget of the tree, or null.
  QWidget* WidgetFor(const QORDialog& widget) const;

  // The drawn check buttons in the order the page shows them (rows top to
  // bottom, then columns, frame by frame), which is also the order Tab
  // moves the focus in; read-only (locked) ones included.
  std::vector<QCheckBox*> CheckBoxes() const;

  // Reads every check button's state, every lock's information and every
  // widget's sensitivity from the model again. Call after the program has
  // changed the model (showing stored values, a reset).
  void Refresh();

  // Runs after each user change that went through the model (and after the
  // view was refreshed); the change's result is passed on.
  void SetUserChangeHandler(std::function<void(QORDlgCheckButton&, int result)> handler);

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

// Whether a check box the view drew is read-only: its model refuses
// changes (a locked option). It keeps the focus and its place in the Tab
// order, and no click, key or accessibility action changes it.
QOR_HOST_QT_API bool IsReadOnly(const QCheckBox& box);

// What a lock's tooltip says: "Locked by the administrator", where the
// administrator's information comes from and the administrator's value.
QOR_HOST_QT_API std::string LockDescription(const QORDlgLock& lock);

// Gives each button a keyboard mnemonic (Alt and the letter) that no other
// of them has: the first letter of a word of its text where one is free,
// else another letter or digit; buttons earlier in the list choose first.
// A button whose letters are all taken gets none. Any mnemonic the texts
// had before is replaced.
QOR_HOST_QT_API void AssignMnemonics(const std::vector<QAbstractButton*>& buttons);

// A button's text as it reads: "&Save" is "Save", "&&" is '&'.
QOR_HOST_QT_API QString WithoutMnemonic(const QString& text);
// The letter of a text's mnemonic in lower case, or a null QChar.
QOR_HOST_QT_API QChar MnemonicOf(const QString& text);

}  // namespace qorhost::qt
