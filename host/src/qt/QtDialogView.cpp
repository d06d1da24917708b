// SPDX-License-Identifier: Apache-2.0
#include "qorhost/QtDialogView.h"
#include "qorhost/QtFrontEnd.h"

#include "LiveViews.h"
#include "OptionCheckBox.h"
#include "QORDialog.h"
#include "QORDlgCheckButton.h"
#include "QORDlgFrame.h"
#include "QORDlgLock.h"
#include "QORDlgSeparator.h"
#include "QORSettingInfo.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Resources.h"
#include "qorhost/SettingsSchema.h"
#include "qorhost/TextFrontEnd.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace qorhost::qt {

namespace {

QString Text(const QORDialog& widget) {
  return QString::fromStdString(qorhost::resources::WidgetText(widget));
}

// A text as a button shows it literally: '&' would mark a mnemonic.
QString Literal(QString text) { return text.replace(u'&', QStringLiteral("&&")); }

// Qt sends an accessibility event for every call of these, changed or not:
// a screen reader would hear each refresh of the page as a change.
void SetToolTip(QWidget& widget, const QString& text) {
  if (widget.toolTip() != text) widget.setToolTip(text);
}
void SetAccessibleName(QWidget& widget, const QString& text) {
  if (widget.accessibleName() != text) widget.setAccessibleName(text);
}
void SetAccessibleDescription(QWidget& widget, const QString& text) {
  if (widget.accessibleDescription() != text) widget.setAccessibleDescription(text);
}

// A label whose text wraps only when its room is narrower than the text
// on one line (QLabel's own wrapping label asks for a narrower, squarer
// shape even where there is room).
class WrappingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    const int width =
        fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
    return {width, heightForWidth(width)};
  }
};

// A padlock drawn from the lock's information: closed when the
// administrator locked the setting, open when not, hollow and grey when the
// lock was given no information at all.
class LockWidget : public QWidget {
 public:
  LockWidget(const QORDlgLock& lock, QWidget* parent) : QWidget(parent), m_lock(lock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Refresh();
  }

  void Refresh() {
    const QString description = QString::fromStdString(LockDescription(m_lock));
    SetToolTip(*this, description);
    // For a screen reader: which lock this is (its text on the page), then
    // whether it is locked, by which store, and the administrator's value.
    SetAccessibleName(*this, Text(m_lock));
    SetAccessibleDescription(*this, description);
    update();
  }

  QSize sizeHint() const override {
    const int h = fontMetrics().height();
    return {std::max(12, h), std::max(16, h * 4 / 3)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QORSettingInfo& info = m_lock.GetSettingInfo();
    const bool filled = info.IsFilled();
    const bool locked = info.IsLocked();
    const QColor ink = !filled  ? palette().color(QPalette::Mid)
                       : locked ? QColor(0xB0, 0x24, 0x1E)
                                : QColor(0x4E, 0x86, 0x50);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    const qreal w = std::min<qreal>(width(), hint.width());
    const qreal h = std::min<qreal>(height(), hint.height());
    const QRectF box((width() - w) / 2, (height() - h) / 2, w, h);
    const qreal stroke = std::max<qreal>(1.5, w / 7);

    // The body: the lower half, a rounded block with a keyhole.
    const QRectF body(box.left() + stroke / 2, box.top() + h * 0.5, w - stroke, h * 0.5 - 0.5);
    // The shackle: a hoop over the body, narrower than it. Closed, both legs
    // reach into the body; open, the hoop is lifted and its right leg stands
    // clear of the body.
    const qreal hoopLeft = body.left() + body.width() * 0.18;
    const qreal hoopRight = body.right() - body.width() * 0.18;
    const qreal diameter = hoopRight - hoopLeft;
    const qreal hoopTop = box.top() + stroke / 2 + (locked ? h * 0.12 : 0.0);
    const qreal legBottom = body.top() + stroke / 2;
    const qreal rightLegBottom = locked ? legBottom : hoopTop + diameter / 2 + h * 0.06;
    QPainterPath hoop;
    hoop.moveTo(hoopLeft, legBottom);
    hoop.lineTo(hoopLeft, hoopTop + diameter / 2);
    hoop.arcTo(QRectF(hoopLeft, hoopTop, diameter, diameter), 180, -180);
    hoop.lineTo(hoopRight, rightLegBottom);
    p.setPen(QPen(ink, stroke, !filled ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hoop);

    if (filled) {
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
    } else {
      p.setPen(QPen(ink, 1.0, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(body, w / 8, w / 8);
    if (filled) {
      p.setBrush(palette().color(QPalette::Window));
      const qreal r = body.height() / 7;
      const QPointF c = body.center() - QPointF(0, r / 2);
      p.drawEllipse(c, r, r);
      p.drawRect(QRectF(c.x() - r / 3, c.y(), r * 2 / 3, body.height() / 4));
    }
  }

 private:
  const QORDlgLock& m_lock;
};

}  // namespace

struct DialogView::Private {
  using CheckBox = OptionCheckBox;

  QORDialog* root = nullptr;
  std::map<const QORDialog*, QWidget*> drawn;
  std::vector<std::pair<QORDlgCheckButton*, CheckBox*>> buttons;
  // While the page is built: the heading of the group being drawn.
  QLabel* groupHeading = nullptr;
  std::vector<LockWidget*> lockWidgets;
  std::vector<const QORDlgLock*> locks;
  std::function<void(QORDlgCheckButton&, int)> onUserChange;

  // The check boxes in the order the page shows them: rows top to bottom,
  // then columns, frame by frame (the focus chain's order).
  std::vector<QCheckBox*> inGridOrder;

  QWidget* Build(QORDialog& widget, QWidget* parent, bool heading);
  void OrderFocusChain();
  QWidget* BuildFrame(QORDlgFrame& frame, QWidget* parent);
  void RefreshButton(QORDlgCheckButton& button, CheckBox& box);
  void RefreshAll();
  // A person changed box's state (any way Qt knows of).
  void PersonChanged(QORDlgCheckButton& button, CheckBox& box);
  void UserClicked(QORDlgCheckButton& button);
  std::string ButtonToolTip(const QORDlgCheckButton& button) const;
  // The lock that governs button, or null.
  const QORDlgLock* LockOf(const QORDlgCheckButton& button) const;
};

namespace {

bool IsSeparatorRow(const QORDlgFrame& frame, int row) {
  for (const QORDialog* child : frame.GetChildren()) {
    const QORDlgGridCell cell = frame.GetCell(child);
    if (cell.attached && cell.row == row &&
        dynamic_cast<const QORDlgSeparator*>(child) != nullptr) {
      return true;
    }
  }
  return false;
}

// A heading is a separator, or a frame whose first row holds one.
bool IsHeading(const QORDialog& widget) {
  if (dynamic_cast<const QORDlgSeparator*>(&widget) != nullptr) return true;
  const auto* frame = dynamic_cast<const QORDlgFrame*>(&widget);
  if (frame == nullptr) return false;
  int first = -1;
  for (const QORDialog* child : frame->GetChildren()) {
    const QORDlgGridCell cell = frame->GetCell(child);
    if (cell.attached && (first < 0 || cell.row < first)) first = cell.row;
  }
  return first >= 0 && IsSeparatorRow(*frame, first);
}

}  // namespace

QWidget* DialogView::Private::BuildFrame(QORDlgFrame& frame, QWidget* parent) {
  auto* container = new QWidget(parent);
  auto* grid = new QGridLayout(container);
  grid->setContentsMargins(0, 0, 0, 0);

  struct Placed {
    QORDialog* widget;
    QORDlgGridCell cell;
  };
  std::vector<Placed> attached;
  std::vector<QORDialog*> loose;
  for (QORDialog* child : frame.GetChildren()) {
    const QORDlgGridCell cell = frame.GetCell(child);
    if (cell.attached) {
      attached.push_back({child, cell});
    } else {
      loose.push_back(child);
    }
  }
  // Drawn in the order of the screen, so that the accessibility tree (which
  // follows Qt's children) and the focus chain read as the page does.
  std::stable_sort(attached.begin(), attached.end(), [](const Placed& a, const Placed& b) {
    return std::pair(a.cell.row, a.cell.column) < std::pair(b.cell.row, b.cell.column);
  });
  int lastRow = -1;
  int lastColumn = 0;
  int firstRow = -1;
  std::set<int> separatorRows;
  for (const Placed& p : attached) {
    lastRow = std::max(lastRow, p.cell.rowEnd);
    lastColumn = std::max(lastColumn, p.cell.columnEnd);
    if (firstRow < 0 || p.cell.row < firstRow) firstRow = p.cell.row;
    if (dynamic_cast<const QORDlgSeparator*>(p.widget) != nullptr) separatorRows.insert(p.cell.row);
  }

  const int gap = container->fontMetrics().height() / 2;
  for (const Placed& p : attached) {
    QWidget* w = Build(*p.widget, container, separatorRows.count(p.cell.row) != 0);
    if (w == nullptr) continue;
    // Like the text front end, frames and separators always take the room
    // their cells have; other widgets keep their natural size unless the
    // attachment stretches them.
    // Check buttons take the width there is, since their texts wrap in it.
    const bool wraps = dynamic_cast<const QORDlgCheckButton*>(p.widget) != nullptr;
    const bool fills = p.cell.stretch || wraps ||
                       dynamic_cast<const QORDlgFrame*>(p.widget) != nullptr ||
                       dynamic_cast<const QORDlgSeparator*>(p.widget) != nullptr;
    const Qt::Alignment alignment = fills ? Qt::Alignment() : (Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(w, p.cell.row, p.cell.column, p.cell.rowEnd - p.cell.row + 1,
                    p.cell.columnEnd - p.cell.column + 1, alignment);
    if (p.cell.stretch || wraps) grid->setColumnStretch(p.cell.columnEnd, 1);
    // A heading below other rows is set off from what comes before it.
    if (p.cell.row > firstRow && IsHeading(*p.widget)) w->setContentsMargins(0, gap, 0, 0);
  }
  int row = lastRow + 1;
  for (QORDialog* child : loose) {
    QWidget* w = Build(*child, container, false);
    if (w != nullptr) grid->addWidget(w, row++, 0, 1, lastColumn + 1);
  }
  return container;
}

QWidget* DialogView::Private::Build(QORDialog& widget, QWidget* parent, bool heading) {
  QWidget* out = nullptr;
  if (auto* frame = dynamic_cast<QORDlgFrame*>(&widget)) {
    out = BuildFrame(*frame, parent);
    out->setAccessibleName(Text(widget));
  } else if (auto* button = dynamic_cast<QORDlgCheckButton*>(&widget)) {
    auto* box = new CheckBox(Literal(Text(*button)), parent);
    box->setAccessibleName(Text(*button));
    box->SetHeading(groupHeading);
    QObject::connect(box, &QCheckBox::stateChanged, box, [this, button, box] {
      if (!box->SettingState()) PersonChanged(*button, *box);
    });
    buttons.emplace_back(button, box);
    out = box;
  } else if (auto* lock = dynamic_cast<QORDlgLock*>(&widget)) {
    auto* lockWidget = new LockWidget(*lock, parent);
    lockWidgets.push_back(lockWidget);
    locks.push_back(lock);
    out = lockWidget;
  } else if (dynamic_cast<QORDlgSeparator*>(&widget) != nullptr) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setAccessibleName(Text(widget));
    out = line;
  } else if (!widget.GetChildren().empty()) {
    // A container without a grid (a window): its children one under another.
    out = new QWidget(parent);
    auto* column = new QVBoxLayout(out);
    column->setContentsMargins(0, 0, 0, 0);
    for (QORDialog* child : widget.GetChildren()) {
      if (QWidget* w = Build(*child, out, false)) column->addWidget(w);
    }
  } else {
    // A label, and like in the text front end any other widget without
    // children: its text.
    auto* label = new WrappingLabel(Text(widget), parent);
    label->setWordWrap(true);
    if (heading) {
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
      groupHeading = label;
    }
    out = label;
  }
  out->setObjectName(QString::fromUtf8(widget.GetName()));
  drawn[&widget] = out;
  return out;
}

std::string DialogView::Private::ButtonToolTip(const QORDlgCheckButton& button) const {
  const unsigned int state = qorhost::HostSide::ShownState(button);
  std::string tip;
  if (state != QORDlgChecked && state != QORDlgUnchecked) {
    tip = WindowText("UnknownState", "Neither on nor off (unknown state %1)")
              .arg(QString::fromStdString(qorhost::frontend::StateCodeText(state)))
              .toStdString();
  }
  if (button.GetSensitivity()) return tip;
  if (!tip.empty()) tip += "\n";
  // A lock that governs the button says best why it cannot be changed.
  if (!qorhost::IsAdminSession()) {
    if (const QORDlgLock* lock = LockOf(button); lock != nullptr && lock->IsLocked()) {
      return tip + LockDescription(*lock);
    }
  }
  return tip + WindowText("Unavailable", "Unavailable: %1")
                   .arg(QString::fromUtf8(button.GetInsensitiveReason()))
                   .toStdString();
}

const QORDlgLock* DialogView::Private::LockOf(const QORDlgCheckButton& button) const {
  for (const QORDlgLock* lock : locks) {
    const auto& governed = lock->GetAssociatedDialogs();
    if (std::find(governed.begin(), governed.end(), &button) != governed.end()) return lock;
  }
  return nullptr;
}

void DialogView::Private::RefreshButton(QORDlgCheckButton& button, CheckBox& box) {
  const unsigned int state = qorhost::HostSide::ShownState(button);
  const bool known = state == QORDlgChecked || state == QORDlgUnchecked;
  // What the program sets is never taken for a person's change.
  box.setTristate(!known);
  box.ShowState(state == QORDlgChecked     ? Qt::Checked
                : state == QORDlgUnchecked ? Qt::Unchecked
                                           : Qt::PartiallyChecked);
  // A button the model refuses keeps the focus and its place in the Tab
  // order, so that a keyboard user reaches it and learns why.
  box.SetReadOnly(!button.GetSensitivity());
  const std::string tip = ButtonToolTip(button);
  SetToolTip(box, QString::fromStdString(tip));
  // For a screen reader: why the box cannot be changed, else whether its
  // lock is open; the name is the option's text.
  const QORDlgLock* lock = LockOf(button);
  SetAccessibleDescription(
      box, QString::fromStdString(!tip.empty() || lock == nullptr ? tip : LockDescription(*lock)));
}

void DialogView::Private::RefreshAll() {
  for (auto& [button, box] : buttons) RefreshButton(*button, *box);
  for (LockWidget* lock : lockWidgets) lock->Refresh();
  for (auto& [model, widget] : drawn) {
    if (dynamic_cast<const QORDlgCheckButton*>(model) != nullptr) continue;  // read-only instead
    widget->setEnabled(model->GetSensitivity());
  }
}

namespace {

// The tree under widget in the order it is shown: a frame's placed children
// by row, then column, then its children with no place in creation order
// (as BuildFrame lays them out); any other container's in creation order.
void CollectInGridOrder(QORDialog& widget, std::vector<QORDialog*>& out) {
  out.push_back(&widget);
  std::vector<QORDialog*> children = widget.GetChildren();
  if (const auto* frame = dynamic_cast<const QORDlgFrame*>(&widget)) {
    const auto placed = [frame](const QORDialog* child) { return frame->GetCell(child).attached; };
    // Placed children first, loose ones after them, each keeping creation
    // order among equals.
    std::stable_partition(children.begin(), children.end(), placed);
    const auto loose = std::find_if_not(children.begin(), children.end(), placed);
    std::stable_sort(children.begin(), loose, [frame](const QORDialog* a, const QORDialog* b) {
      const QORDlgGridCell ca = frame->GetCell(a);
      const QORDlgGridCell cb = frame->GetCell(b);
      return std::pair(ca.row, ca.column) < std::pair(cb.row, cb.column);
    });
  }
  for (QORDialog* child : children) CollectInGridOrder(*child, out);
}

}  // namespace

void DialogView::Private::OrderFocusChain() {
  std::vector<QORDialog*> order;
  CollectInGridOrder(*root, order);
  for (QORDialog* widget : order) {
    for (const auto& [button, box] : buttons) {
      if (button == widget) inGridOrder.push_back(box);
    }
  }
  // Qt's chain follows creation, which is the model's order; moving each box
  // behind the one before it gives the order of the screen.
  for (std::size_t i = 1; i < inGridOrder.size(); ++i) {
    QWidget::setTabOrder(inGridOrder[i - 1], inGridOrder[i]);
  }
}

void DialogView::Private::PersonChanged(QORDlgCheckButton& button, CheckBox& box) {
  // Qt has drawn the new state already; the model decides what it is, as
  // for a click (a read-only box goes back to what the model has).
  if (box.IsReadOnly() || !button.GetSensitivity()) {
    RefreshButton(button, box);
    return;
  }
  UserClicked(button);
}

void DialogView::Private::UserClicked(QORDlgCheckButton& button) {
  // The model's subscribers run inside UserClick; a handler may change the
  // state of other buttons, and a refusal leaves this one as it was: every
  // box is read back from the model.
  const int result = qorhost::HostSide::UserClick(button);
  RefreshAll();
  if (onUserChange) onUserChange(button, result);
}

DialogView::DialogView(QORDialog& root, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Private>()) {
  InstallOptionCheckBoxAccessibility();
  d->root = &root;
  auto* column = new QVBoxLayout(this);
  QWidget* drawnRoot = d->Build(root, this, false);
  column->addWidget(drawnRoot);
  column->addStretch(1);
  setObjectName(QString::fromUtf8(root.GetName()) + QStringLiteral("View"));
  d->OrderFocusChain();
  d->RefreshAll();
  LiveViews().push_back(this);
}

DialogView::~DialogView() {
  auto& views = LiveViews();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

std::vector<QCheckBox*> DialogView::CheckBoxes() const { return d->inGridOrder; }

bool IsReadOnly(const QCheckBox& box) {
  const auto* option = qobject_cast<const OptionCheckBox*>(&box);
  return option != nullptr && option->IsReadOnly();
}

std::vector<DialogView*>& LiveViews() {
  static std::vector<DialogView*> views;
  return views;
}

void RefreshLiveViews() {
  for (DialogView* view : LiveViews()) view->Refresh();
}

QORDialog& DialogView::Root() const noexcept { return *d->root; }

QWidget* DialogView::WidgetFor(const QORDialog& widget) const {
  const auto it = d->drawn.find(&widget);
  return it != d->drawn.end() ? it->second : nullptr;
}

void DialogView::Refresh() { d->RefreshAll(); }

void DialogView::SetUserChangeHandler(std::function<void(QORDlgCheckButton&, int)> handler) {
  d->onUserChange = std::move(handler);
}

QString WithoutMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&x" is x, "&&" is '&'
    out += text[i];
  }
  return out;
}

QChar MnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1].toLower();
    ++i;
  }
  return {};
}

void AssignMnemonics(const std::vector<QAbstractButton*>& buttons) {
  std::set<QChar> used;
  for (QAbstractButton* button : buttons) {
    if (button == nullptr) continue;
    const QString plain = WithoutMnemonic(button->text());
    // The first letters of words first, then any other letter or digit.
    qsizetype chosen = -1;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
      for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i];
        const bool wordStart = i == 0 || !plain[i - 1].isLetterOrNumber();
        if (!c.isLetterOrNumber() || (pass == 0 && !wordStart)) continue;
        if (used.count(c.toLower()) != 0) continue;
        chosen = i;
        break;
      }
    }
    QString text;
    for (qsizetype i = 0; i < plain.size(); ++i) {
      if (i == chosen) text += u'&';
      text += plain[i] == u'&' ? QStringLiteral("&&") : QString(plain[i]);
    }
    if (chosen >= 0) used.insert(plain[chosen].toLower());
    button->setText(text);
  }
}

namespace {

QString On() { return WindowText("ValueOn", "on"); }
QString Off() { return WindowText("ValueOff", "off"); }

// What the check buttons a lock governs show, in words ("" for none).
QString ShownWords(const QORDlgLock& lock) {
  for (const QORDialog* widget : lock.GetAssociatedDialogs()) {
    if (const auto* button = dynamic_cast<const QORDlgCheckButton*>(widget)) {
      const unsigned int state = qorhost::HostSide::ShownState(*button);
      if (state == QORDlgChecked) return On();
      if (state == QORDlgUnchecked) return Off();
    }
  }
  return {};
}

// The administrator's value as the page would show it: on, off, or not set,
// read with the rule of the repository's settings schema.
QString AdminValueWords(const QORSettingInfo& info) {
  const int value = info.GetAdminValue();
  const qorhost::settings::SchemaLookup found =
      qorhost::settings::FindSchema(info.GetRepositoryName());
  if (found.schema != nullptr) {
    if (const qorhost::settings::SchemaKey* key = found.schema->Find(info.GetKey())) {
      if (value == found.schema->notSetValue) return WindowText("ValueNotSet", "not set");
      return found.schema->ShownOn(*key, value) ? On() : Off();
    }
  }
  // A key no schema describes: what a check button makes of the value.
  if (value == 1) return On();
  if (value == 0) return Off();
  return WindowText("ValueNotSet", "not set");
}

}  // namespace

std::string LockDescription(const QORDlgLock& lock) {
  const QORSettingInfo& info = lock.GetSettingInfo();
  if (!info.IsFilled()) {
    return WindowText("LockNoInformation", "No administrator information for this setting")
        .toStdString();
  }
  const QString origin = QString::fromStdString(info.GetOrigin());
  QString text;
  if (info.IsLocked()) {
    // Locked, the button shows the value that holds: say it as it shows.
    const QString shown = ShownWords(lock);
    text = shown.isEmpty()
               ? WindowText("LockLocked", "Locked by the administrator")
               : WindowText("LockLockedAt", "Locked by the administrator: it stays %1").arg(shown);
    if (!origin.isEmpty()) {
      text += u'\n';
      text += WindowText("LockLockedIn", "The lock is set in %1").arg(origin);
    }
    return text.toStdString();
  }
  text = WindowText("LockOpen", "Not locked by the administrator");
  if (info.HasAdminValue()) {
    const QString value = AdminValueWords(info);
    text += u'\n';
    text += origin.isEmpty()
                ? WindowText("LockDefault", "The administrator's default is %1").arg(value)
                : WindowText("LockDefaultIn", "The administrator's default is %1 (set in %2)")
                      .arg(value, origin);
  }
  return text.toStdString();
}

}  // namespace qorhost::qt
