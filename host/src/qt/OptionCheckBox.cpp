// SPDX-License-Identifier: Apache-2.0
#include "OptionCheckBox.h"

#include "qorhost/QtDialogView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QKeySequence>
#include <QLabel>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace qorhost::qt {

namespace {

// Room around the text for the focus frame.
constexpr int kFrame = 2;
// What the guidelines ask of text that people must read.
constexpr double kReadableContrast = 4.5;

// Draws and runs a check box whose text wraps over several lines and which can be read-only yet
// still reachable by keyboard. Size hints, painting and hit testing share TextIndent, TextFlags
// and kFrame, so the text is measured, drawn and clicked in the same place. The read-only flag
// mutes the text, blocks changes by the user and is reported to assistive technology. The
// accessible interface reads the box afresh on each query, and its factory has to be installed
// before screen readers can get it.
double Luminance(const QColor& colour) {
  const auto channel = [](double c) {
    // Undoes the sRGB curve so that the weights below apply to linear light; a full channel stays
    // 1, and white therefore comes to 1.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(static_cast<double>(colour.redF())) +
         0.7152 * channel(static_cast<double>(colour.greenF())) +
         0.0722 * channel(static_cast<double>(colour.blueF()));
}

QColor Mix(const QColor& a, const QColor& b, double share) {
  const auto mix = [share](float x, float y) {
    return static_cast<float>(static_cast<double>(x) * share +
                              static_cast<double>(y) * (1 - share));
  };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                          mix(a.blueF(), b.blueF()));
}

}  // namespace

// The order of the colours does not matter. Equal colours give 1, and black on white gives 1.05 /
// 0.05 = 21.
double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

OptionCheckBox::OptionCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::CheckBox);
  // Makes layouts ask heightForWidth; without it a narrow column would not give the wrapped lines
  // their height.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_tipDelay.setSingleShot(true);
  connect(&m_tipDelay, &QTimer::timeout, this, [this] {
    // Asked when the timer fires, since the focus may have moved on during the delay.
    if (hasFocus() && !toolTip().isEmpty()) {
      QToolTip::showText(mapToGlobal(QPoint(TextIndent(), height())), toolTip(), this);
    }
  });
}

// setCheckState emits its signals before it returns, so code that reads m_settingState while
// handling them finds it true and can tell a shown value from a user's change.
void OptionCheckBox::ShowState(Qt::CheckState state) {
  m_settingState = true;
  setCheckState(state);
  m_settingState = false;
}

void OptionCheckBox::SetReadOnly(bool readOnly) {
  if (m_readOnly == readOnly) return;
  m_readOnly = readOnly;
  QAccessible::State changed;
  // Marks which state changed, not its new value, so it is true in both directions; the new value
  // comes from the accessible state().
  changed.readOnly = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
  update();
}

void OptionCheckBox::SetHeading(QLabel* heading) { m_heading = heading; }
QLabel* OptionCheckBox::Heading() const { return m_heading.data(); }

QColor OptionCheckBox::TextColour() const {
  const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
  if (!m_readOnly) return text;
  // Muted as far as it stays readable: it is the value the administrator
  // enforces, and people need to read it.
  const QColor background = palette().color(QPalette::Active, QPalette::Window);
  // Tries 60 to 95 percent of the text colour in steps of 5 and takes the first that is readable.
  // Black on white passes at once: 60 percent gives a grey with a contrast of about 5.7. If even
  // 95 percent falls short, the full text colour is used.
  for (int percent = 60; percent < 100; percent += 5) {
    const QColor muted = Mix(text, background, percent / 100.0);
    if (ContrastRatio(muted, background) >= kReadableContrast) return muted;
  }
  return text;
}

int OptionCheckBox::TextIndent() const {
  return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this) + kFrame;
}

// The shortcut underline is dropped for a read-only box, where the letter changes nothing. Hiding
// it still strips the ampersand, so the label does not show one.
int OptionCheckBox::TextFlags() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const bool underline =
      !m_readOnly && style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) != 0;
  const Qt::TextFlag mnemonic = underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
  return static_cast<int>(Qt::AlignLeft | Qt::AlignTop) | static_cast<int>(Qt::TextWordWrap) |
         static_cast<int>(mnemonic);
}

// Adds the indicator and the frame to a text size. With an indent of 22 and an indicator 14 high,
// a text of 100 by 16 needs 22 + 100 + 2 = 124 by 16 + 4 = 20.
QSize OptionCheckBox::SizeFor(const QSize& text) const {
  const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
  return {TextIndent() + text.width() + kFrame, std::max(indicator, text.height()) + 2 * kFrame};
}

QSize OptionCheckBox::sizeHint() const {
  // The text on one line: where the screen has room, nothing wraps.
  return SizeFor(fontMetrics().size(Qt::TextShowMnemonic, text()));
}

QSize OptionCheckBox::minimumSizeHint() const {
  // The longest word: narrower, a word would be cut.
  int longest = 0;
  for (const QString& word : WithoutMnemonic(text()).split(u' ', Qt::SkipEmptyParts)) {
    longest = std::max(longest, fontMetrics().horizontalAdvance(word));
  }
  return SizeFor({longest, fontMetrics().height()});
}

bool OptionCheckBox::hasHeightForWidth() const { return true; }

int OptionCheckBox::heightForWidth(int width) const {
  // Reverses the width sum in SizeFor: 124 wide with an indent of 22 leaves 100 for text. The
  // floor of 1 keeps the rectangle valid when the box is narrower than its indent.
  const int textWidth = std::max(1, width - TextIndent() - kFrame);
  const QRect wrapped =
      fontMetrics().boundingRect(QRect(0, 0, textWidth, 1 << 20), TextFlags(), text());
  return SizeFor(wrapped.size()).height();
}

QRect OptionCheckBox::TextRect() const {
  return QRect(TextIndent(), kFrame, width() - TextIndent() - kFrame, height() - 2 * kFrame);
}

void OptionCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString label = option.text;
  option.text.clear();
  // The widget itself stays enabled so that it can take the focus; just the drawing uses the
  // disabled look.
  if (m_readOnly) option.state &= ~QStyle::State_Enabled;

  // The indicator beside the first line of the text.
  QStyleOptionButton indicator = option;
  indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  const int line = fontMetrics().height();
  // Centres the indicator on the first line, not on the whole text. A line of 20 and an indicator
  // of 14 put its top at 2 + 3 = 5.
  indicator.rect.moveTop(kFrame + std::max(0, (line - indicator.rect.height()) / 2));
  painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

  QRect area = TextRect();
  // The opposite case: an indicator taller than the line moves the text down by half the
  // difference, so the two still line up.
  if (indicator.rect.height() > line) area.translate(0, (indicator.rect.height() - line) / 2);
  painter.setPen(TextColour());
  QRect drawn;
  painter.drawText(area, TextFlags(), label, &drawn);

  if ((option.state & QStyle::State_HasFocus) != 0) {
    QStyleOptionFocusRect focus;
    // Copies just the common part, such as state and palette, because the two option types differ
    // beyond it.
    focus.QStyleOption::operator=(option);
    // Put back because a read-only box had it cleared above, and its focus frame should look like
    // any other.
    focus.state |= QStyle::State_Enabled;
    // Surrounds the text as drawn, not the whole area, so a short label gets a short frame.
    focus.rect = drawn.adjusted(-kFrame, -1, kFrame, 1);
    focus.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// Empty space to the right of the text does not count, so a click there leaves the option alone.
bool OptionCheckBox::hitButton(const QPoint& pos) const {
  // The indicator and the text, however many lines it takes.
  const QRect words =
      fontMetrics().boundingRect(TextRect(), TextFlags(), text()).adjusted(-kFrame, 0, kFrame, 0);
  return QRect(0, 0, TextIndent(), height()).contains(pos) || words.contains(pos);
}

// A click asks for the next state here, so doing nothing keeps a read-only box as it is. ShowState
// does not pass through this method and can still change the value shown.
void OptionCheckBox::nextCheckState() {
  if (!m_readOnly) QCheckBox::nextCheckState();
}

void OptionCheckBox::focusInEvent(QFocusEvent* event) {
  QCheckBox::focusInEvent(event);
  // A keyboard user sees the tooltip as a mouse user does on hovering.
  const Qt::FocusReason reason = event->reason();
  const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason;
  if (!byKeyboard) return;
  // After the delay a hovering mouse waits too, and once the key that
  // moved the focus is up (a key press or release hides a tooltip).
  m_tipDelay.start(style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this));
}

bool OptionCheckBox::event(QEvent* event) {
  // Alt and the letter of a read-only box reaches it and says why it cannot
  // be changed, and changes nothing.
  if (event->type() == QEvent::Shortcut && m_readOnly) {
    // This focus reason is one that focusInEvent counts as keyboard use, so gaining the focus this
    // way starts the tooltip delay.
    setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  return QCheckBox::event(event);
}

namespace {

class OptionCheckBoxAccessible : public QAccessibleWidget {
 public:
  explicit OptionCheckBoxAccessible(OptionCheckBox* box)
      : QAccessibleWidget(box, QAccessible::CheckBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      // A name set on the widget wins; otherwise the label serves, without its ampersand.
      return name.isEmpty() ? WithoutMnemonic(Box()->text()) : name;
    }
    if (t == QAccessible::Accelerator) return Accelerator();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = Box()->checkState() == Qt::Checked;
    s.checkStateMixed = Box()->checkState() == Qt::PartiallyChecked;
    s.readOnly = Box()->IsReadOnly();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    // A read-only or disabled box does not offer the toggle, matching the test doAction makes.
    if (Changeable()) names << toggleAction();
    names << QAccessibleWidget::actionNames();
    return names;
  }

  void doAction(const QString& action) override {
    if (action == toggleAction() || action == pressAction()) {
      // Once the call has returned, as a press's animated click does: the
      // change may open a modal box, and the screen reader that asked would
      // wait for its answer until the box is closed.
      if (Changeable()) {
        QMetaObject::invokeMethod(
            Box(),
            [box = QPointer<OptionCheckBox>(Box())] {
              // The box may be destroyed between the request and this queued call, hence the
              // guarded pointer.
              if (box != nullptr) box->toggle();
            },
            Qt::QueuedConnection);
      }
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == toggleAction() && !Accelerator().isEmpty()) return {Accelerator()};
    return QAccessibleWidget::keyBindingsForAction(action);
  }

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    // The base relations are kept and the heading is added to them.
    auto related = QAccessibleWidget::relations(match);
    // The group's heading labels the option as well as its own text does.
    if ((match & QAccessible::Label) != 0 && Box()->Heading() != nullptr) {
      if (QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(Box()->Heading())) {
        related.append({heading, QAccessible::Label});
      }
    }
    return related;
  }

 private:
  OptionCheckBox* Box() const { return static_cast<OptionCheckBox*>(widget()); }
  bool Changeable() const { return Box()->isEnabled() && !Box()->IsReadOnly(); }
  // Empty for a read-only box, which also keeps keyBindingsForAction from listing a key for
  // toggling it.
  QString Accelerator() const {
    if (Box()->IsReadOnly()) return {};
    return QKeySequence::mnemonic(Box()->text()).toString(QKeySequence::NativeText);
  }
};

QAccessibleInterface* OptionCheckBoxFactory(const QString& className, QObject* object) {
  // Null tells Qt that this factory does not serve the class, so the other factories get their
  // turn.
  if (className != QLatin1StringView(OptionCheckBox::staticMetaObject.className())) return nullptr;
  auto* box = qobject_cast<OptionCheckBox*>(object);
  return box != nullptr ? new OptionCheckBoxAccessible(box) : nullptr;
}

}  // namespace

void InstallOptionCheckBoxAccessibility() {
  // The initialiser of a local static runs once, so repeated calls install a single factory.
  static const bool installed = [] {
    QAccessible::installFactory(OptionCheckBoxFactory);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace qorhost::qt
