// SPDX-License-Identifier: Apache-2.0
#include "qorhost/QtFrontEnd.h"

#include "qorhost/Resources.h"
#include "qorhost/TextFrontEnd.h"

#include "LiveViews.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <QWidget>

namespace qorhost::qt {

namespace {

// The translations of the window's own texts (there is no untranslated
// file: the English texts are the code's).
constexpr const char* kWindowTexts = "QORWindow";

}  // namespace

struct QtFrontEnd::Private {
  frontend::FrontEnd* previous = nullptr;
  frontend::TextFrontEnd terminal{stderr};
  QPointer<QWidget> parent;
  bool autoAccept = false;
  int warnings = 0;
  int problems = 0;
  std::string lastWarning;
  std::string lastProblem;
  std::string lastWarningTitle;
  std::string lastProblemTitle;

  // Where a message goes when no box can be shown.
  frontend::FrontEnd& Fallback() {
    if (previous != nullptr) return *previous;
    return terminal;
  }

  static bool CanShowBox() {
    const QCoreApplication* app = QCoreApplication::instance();
    return qobject_cast<const QApplication*>(app) != nullptr &&
           QThread::currentThread() == app->thread();
  }

  // Shows a modal box and returns the text it showed (its text, then its
  // informative text after a blank line).
  std::string Exec(QMessageBox::Icon icon, const QString& title, const QString& text,
                   const QString& informative) {
    // The box is modal: what the windows show now is what the user sees
    // while reading it, so the click that led here must already show.
    RefreshLiveViews();
    QWidget* owner = parent.data();
    // Where the focus was, to give it back: with no window manager nobody
    // else activates the window again once the box is gone, and the focus
    // would stay with the root window (no key, no mnemonic would work).
    const QPointer<QWidget> focus = QApplication::focusWidget();
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    if (!informative.isEmpty()) box.setInformativeText(informative);
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (autoAccept) {
      // Runs once exec() has shown the box and runs its event loop.
      QMetaObject::invokeMethod(&box, "accept", Qt::QueuedConnection);
    }
    box.exec();
    if (QWidget* window = focus != nullptr ? focus->window() : owner; window != nullptr) {
      window->activateWindow();
      if (focus != nullptr) focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    QString shown = box.text();
    if (!box.informativeText().isEmpty()) shown += QStringLiteral("\n\n") + box.informativeText();
    return shown.toStdString();
  }
};

QtFrontEnd::QtFrontEnd(QWidget* parent) : d(std::make_unique<Private>()) {
  d->parent = parent;
  d->previous = frontend::SetCurrent(this);
}

QtFrontEnd::~QtFrontEnd() {
  frontend::FrontEnd* replaced = frontend::SetCurrent(d->previous);
  // Someone installed a front end after this one: leave theirs in place.
  if (replaced != this) frontend::SetCurrent(replaced);
}

void QtFrontEnd::ShowWarning(const frontend::Warning& warning) {
  if (!Private::CanShowBox()) {
    d->Fallback().ShowWarning(warning);
    return;
  }
  const QString text =
      warning.found
          ? QString::fromStdString(warning.text)
          : WindowText("MissingWarningText",
                       "A warning was to be shown here, but the resource file %1 has no text for "
                       "it (%2).")
                .arg(QString::fromStdString(warning.file), QString::fromStdString(warning.key));
  ++d->warnings;
  d->lastWarningTitle = WindowText("WarningTitle", "Warning").toStdString();
  d->lastWarning =
      d->Exec(QMessageBox::Warning, QString::fromStdString(d->lastWarningTitle), text, QString());
}

void QtFrontEnd::ShowProblem(const std::string& message) {
  if (!Private::CanShowBox()) {
    d->Fallback().ShowProblem(message);
    return;
  }
  ShowProblem(WindowText("ProblemTitle", "Error").toStdString(), Sentence(message), std::string());
}

void QtFrontEnd::ShowProblem(const std::string& title, const std::string& text,
                             const std::string& details) {
  if (!Private::CanShowBox()) {
    d->Fallback().ShowProblem(details.empty() ? text : text + " " + details);
    return;
  }
  ++d->problems;
  d->lastProblemTitle = title;
  d->lastProblem = d->Exec(QMessageBox::Critical, QString::fromStdString(title),
                           QString::fromStdString(text), QString::fromStdString(details));
}

void QtFrontEnd::SetParent(QWidget* parent) { d->parent = parent; }
void QtFrontEnd::SetAutoAccept(bool autoAccept) noexcept { d->autoAccept = autoAccept; }
int QtFrontEnd::WarningCount() const noexcept { return d->warnings; }
int QtFrontEnd::ProblemCount() const noexcept { return d->problems; }
std::string QtFrontEnd::LastWarningText() const { return d->lastWarning; }
std::string QtFrontEnd::LastProblemText() const { return d->lastProblem; }
std::string QtFrontEnd::LastWarningTitle() const { return d->lastWarningTitle; }
std::string QtFrontEnd::LastProblemTitle() const { return d->lastProblemTitle; }

std::string Sentence(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  if (s.isEmpty()) return {};
  s[0] = s[0].toUpper();
  const QChar last = s[s.size() - 1];
  if (last != u'.' && last != u'!' && last != u'?') s += u'.';
  return s.toStdString();
}

std::string LoadQtTranslation(QTranslator& translator) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const std::string& language : qorhost::resources::Languages()) {
    if (translator.load(QStringLiteral("qtbase_") + QString::fromStdString(language), folder)) {
      return language;
    }
  }
  return {};
}

QString WindowText(const char* key, const char* english) {
  if (std::optional<std::string> text = qorhost::resources::Translation(kWindowTexts, key)) {
    return QString::fromStdString(*text);
  }
  return QString::fromUtf8(english);
}

}  // namespace qorhost::qt
