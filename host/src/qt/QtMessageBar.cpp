// SPDX-License-Identifier: Apache-2.0
#include "qorhost/QtMessageBar.h"

#include "qorhost/QtFrontEnd.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace qorhost::qt {

namespace {

// The bar's colours: a warning's orange as its border and, thinned with the
// window's colour, as its background, in the manner of the desktops' own
// message bars; the text keeps the palette's text colour.
const QColor kWarning(0xF6, 0x74, 0x00);

// Gives assistive technology the label's current text as the bar's name, read at each query, so
// after the NameChanged event in Update a screen reader asks again and gets the new notices.
class MessageBarAccessible : public QAccessibleWidget {
 public:
  explicit MessageBarAccessible(MessageBar* bar)
      : QAccessibleWidget(bar, QAccessible::AlertMessage) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<MessageBar*>(widget())->Text();
    return QAccessibleWidget::text(t);
  }
};

// Returns null for other classes, which lets Qt go on to its other factories.
QAccessibleInterface* MessageBarFactory(const QString& className, QObject* object) {
  if (className != QLatin1StringView(MessageBar::staticMetaObject.className())) return nullptr;
  auto* bar = qobject_cast<MessageBar*>(object);
  return bar != nullptr ? new MessageBarAccessible(bar) : nullptr;
}

}  // namespace

MessageBar::MessageBar(QWidget* parent) : QFrame(parent) {
  // A function-local static runs the installation once, with the first bar, however many bars are
  // made later.
  static const bool installed = [] {
    QAccessible::installFactory(MessageBarFactory);
    return true;
  }();
  static_cast<void>(installed);

  setObjectName(QStringLiteral("MessageBar"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  QPalette colours = palette();
  const QColor window = colours.color(QPalette::Window);
  // Mixes four parts window to one part warning, channel by channel. With a white window, green
  // becomes 0.8 + 0.2 * 116/255, about 0.89, and blue 0.8.
  colours.setColor(QPalette::Window,
                   QColor::fromRgbF(window.redF() * 0.8F + kWarning.redF() * 0.2F,
                                    window.greenF() * 0.8F + kWarning.greenF() * 0.2F,
                                    window.blueF() * 0.8F + kWarning.blueF() * 0.2F));
  colours.setColor(QPalette::Light, kWarning);
  colours.setColor(QPalette::Dark, kWarning);
  setPalette(colours);

  auto* row = new QHBoxLayout(this);
  m_icon = new QLabel(this);
  const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  m_icon->setPixmap(
      style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
  m_icon->setAlignment(Qt::AlignTop);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("MessageBarText"));
  m_text->setWordWrap(true);
  // Notices are shown literally; with the label's default format, text that looks like markup
  // would be rendered as rich text.
  m_text->setTextFormat(Qt::PlainText);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_close = new QToolButton(this);
  m_close->setObjectName(QStringLiteral("MessageBarClose"));
  m_close->setAutoRaise(true);
  m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
  const QString close = WindowText("CloseNotice", "Close this notice");
  m_close->setToolTip(close);
  m_close->setAccessibleName(close);
  row->addWidget(m_icon, 0, Qt::AlignTop);
  row->addWidget(m_text, 1);
  row->addWidget(m_close, 0, Qt::AlignTop);
  // Closing discards all the notices at once, so Update finds none and hides the bar; a later
  // ShowNotice with the same id counts as new.
  connect(m_close, &QToolButton::clicked, this, [this] {
    m_notices.clear();
    Update(false);
  });
  // An explicitly hidden child stays hidden when its parent is shown, so an empty bar never
  // appears with the window.
  QFrame::setVisible(false);
}

MessageBar::~MessageBar() = default;

// A known id keeps its place and only its text changes: after a, b and then a again with new text,
// the lines are still a, b. Repeating the same text returns early, so nothing is announced twice.
void MessageBar::ShowNotice(const std::string& id, const QString& text) {
  const auto it = std::find_if(m_notices.begin(), m_notices.end(),
                               [&id](const auto& notice) { return notice.first == id; });
  if (it != m_notices.end()) {
    if (it->second == text) return;
    it->second = text;
  } else {
    m_notices.emplace_back(id, text);
  }
  Update(true);
}

void MessageBar::DropNotice(const std::string& id) {
  const auto removed = std::erase_if(m_notices, [&id](const auto& n) { return n.first == id; });
  // An unknown id changes nothing and so does not call the visibility handler.
  if (removed != 0) Update(false);
}

bool MessageBar::HasNotice(const std::string& id) const {
  return std::any_of(m_notices.begin(), m_notices.end(),
                     [&id](const auto& notice) { return notice.first == id; });
}

std::vector<std::string> MessageBar::Notices() const {
  std::vector<std::string> ids;
  for (const auto& notice : m_notices) ids.push_back(notice.first);
  return ids;
}

QString MessageBar::Text() const { return m_text->text(); }

// The handler is not called here with the present state; it first hears of it at the next Update.
void MessageBar::SetVisibilityHandler(std::function<void(bool)> handler) {
  m_onVisibility = std::move(handler);
}

// Brings label, accessibility and visibility in line with m_notices, which callers change
// beforehand. The handler runs on each call, even when the visibility stays the same, so it must
// accept repeated values.
void MessageBar::Update(bool announce) {
  QStringList lines;
  for (const auto& notice : m_notices) lines << notice.second;
  const QString text = lines.join(u'\n');
  if (text != m_text->text()) {
    m_text->setText(text);
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
  }
  // The window makes room before the bar takes it, and takes it back once
  // the bar is gone: the page never has less room meanwhile (a page that
  // had to scroll for a moment could keep its scroll bar).
  if (m_notices.empty()) {
    setVisible(false);
    if (m_onVisibility) m_onVisibility(false);
    return;
  }
  if (m_onVisibility) m_onVisibility(true);
  setVisible(true);
  // Sent after the bar is visible, and only for a new or changed notice; dropping one of several
  // leaves the rest unannounced.
  if (announce) {
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
}

}  // namespace qorhost::qt
