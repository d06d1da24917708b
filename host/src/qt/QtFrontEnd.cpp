#include "qorhost/QtFrontEnd.h"

#include "qorhost/TextFrontEnd.h"

#include "LiveViews.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace qorhost::qt {

struct QtFrontEnd::Private {
  frontend::FrontEnd* previous = nullptr;
  frontend::TextFrontEnd terminal{stderr};
  QPointer<QWidget> parent;
  bool autoAccept = false;
  int warnings = 0;
  int problems = 0;
  std::string lastWarning;
  std::string lastProblem;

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

  // Shows a modal box and returns the text it showed.
  std::string Exec(QMessageBox::Icon icon, const QString& fallbackTitle, const std::string& text) {
    // The box is modal: what the windows show now is what the user sees
    // while reading it, so the click that led here must already show.
    RefreshLiveViews();
    QWidget* owner = parent.data();
    const QString title = owner != nullptr && !owner->window()->windowTitle().isEmpty()
                              ? owner->window()->windowTitle()
                              : fallbackTitle;
    QMessageBox box(icon, title, QString::fromStdString(text), QMessageBox::Ok, owner);
    box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (autoAccept) {
      // Runs once exec() has shown the box and runs its event loop.
      QMetaObject::invokeMethod(&box, "accept", Qt::QueuedConnection);
    }
    box.exec();
    return box.text().toStdString();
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
  std::string text = warning.text;
  if (!warning.found) {
    text += " (no text under this key in the resource file " + warning.file + ")";
  }
  ++d->warnings;
  d->lastWarning = d->Exec(QMessageBox::Warning, QStringLiteral("Warning"), text);
}

void QtFrontEnd::ShowProblem(const std::string& message) {
  if (!Private::CanShowBox()) {
    d->Fallback().ShowProblem(message);
    return;
  }
  ++d->problems;
  d->lastProblem = d->Exec(QMessageBox::Critical, QStringLiteral("Error"), message);
}

void QtFrontEnd::SetParent(QWidget* parent) { d->parent = parent; }
void QtFrontEnd::SetAutoAccept(bool autoAccept) noexcept { d->autoAccept = autoAccept; }
int QtFrontEnd::WarningCount() const noexcept { return d->warnings; }
int QtFrontEnd::ProblemCount() const noexcept { return d->problems; }
std::string QtFrontEnd::LastWarningText() const { return d->lastWarning; }
std::string QtFrontEnd::LastProblemText() const { return d->lastProblem; }

}  // namespace qorhost::qt
