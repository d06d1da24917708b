// SPDX-License-Identifier: Apache-2.0
// OptionCheckBox: the drawing of one option's check button on a page.
//
// It differs from a plain QCheckBox in three ways. Its text wraps to the
// width it is given (its natural width is the text on one line, its minimum
// the longest word), so a page never needs to scroll sideways. It can be
// read-only: a button the model refuses (locked by the administrator) keeps
// its place in the Tab order and its focus, so a keyboard or screen-reader
// user reaches it and hears why it cannot be changed, while neither a click,
// Space, its mnemonic nor an accessibility action changes it; its text is
// then drawn in a muted colour that stays readable, without a mnemonic
// underline. And its accessible interface (OptionCheckBoxAccessible) says it
// is read-only and names the group heading that labels it.
//
// Every change of its state that the program did not make itself
// (ShowState) is a person's: the view connects to stateChanged and hands
// each such change to the model once, whatever made it (mouse, keyboard,
// mnemonic, QAbstractButton::toggle from the accessibility bridge).
//
// Thread rule: the QApplication's thread.
#pragma once

#include <QCheckBox>
#include <QPointer>
#include <QTimer>

class QLabel;

namespace qorhost::qt {

class OptionCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  OptionCheckBox(const QString& text, QWidget* parent);

  // Shows state as the model has it; stateChanged is not a person's then.
  void ShowState(Qt::CheckState state);
  // Whether the state on the screen is being set by the program.
  bool SettingState() const noexcept { return m_settingState; }

  // A read-only box takes the focus but no change.
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const noexcept { return m_readOnly; }

  // The heading of the group the option is in (may be null).
  void SetHeading(QLabel* heading);
  QLabel* Heading() const;

  // What the box's text is drawn in: the palette's text colour, or while
  // read-only a muted one that keeps a contrast of at least 4.5:1 on the
  // window's background.
  QColor TextColour() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void nextCheckState() override;
  void focusInEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Left of the text: the indicator and the gap after it.
  int TextIndent() const;
  QRect TextRect() const;
  int TextFlags() const;
  QSize SizeFor(const QSize& text) const;

  bool m_settingState = false;
  bool m_readOnly = false;
  QPointer<QLabel> m_heading;
  QTimer m_tipDelay;  // from a keyboard focus to its tooltip
};

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// Makes the accessibility bridge describe every OptionCheckBox with
// OptionCheckBoxAccessible. Safe to call more than once.
void InstallOptionCheckBoxAccessibility();

}  // namespace qorhost::qt
