#include "OptionsWindow.h"

#include "OptionsSession.h"
#include "PartStore.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/QtDialogView.h"
#include "qorhost/Resources.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace qoroptions {

namespace {

// Qt's event loop must not see an exception: a failure inside a button's
// action is told to the user and the window stays as it is.
template <typename Action>
void Guarded(Action&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    qorhost::frontend::Current().ShowProblem(e.what());
  }
}

}  // namespace

OptionsWindow::OptionsWindow(OptionsSession& session, PartStore& store, QWidget* parent)
    : QDialog(parent), m_session(session), m_store(store) {
  setObjectName(QStringLiteral("OptionsWindow"));
  setWindowTitle(QStringLiteral("Options"));

  QORDialog* page = session.Page();
  if (page == nullptr) throw SessionError("the options dialog has no page to show");
  m_tabs = new QTabWidget(this);
  m_view = new qorhost::qt::DialogView(*page);
  m_tabs->addTab(m_view, QString::fromStdString(qorhost::resources::WidgetText(*page)));

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  m_cancel = buttons->button(QDialogButtonBox::Cancel);
  m_reset = buttons->button(QDialogButtonBox::Reset);
  m_reset->setToolTip(QStringLiteral("Restore the administrator's values"));
  connect(buttons, &QDialogButtonBox::accepted, this, &OptionsWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OptionsWindow::reject);
  connect(m_reset, &QPushButton::clicked, this, [this] { ResetToAdministratorValues(); });

  auto* column = new QVBoxLayout(this);
  column->addWidget(m_tabs);
  column->addWidget(buttons);
}

OptionsWindow::~OptionsWindow() {
  if (m_outcome == Outcome::Open) {
    // Whatever the user changed was never confirmed.
    m_session.Cancel();
  }
}

void OptionsWindow::ShowStoredValues() {
  m_session.ShowStoredValues();
  m_view->Refresh();
}

void OptionsWindow::accept() {
  if (m_outcome != Outcome::Open) return;
  bool saved = false;
  Guarded([this, &saved] {
    m_session.Ok();
    // The editor's commit reports nothing: whether the store was written is
    // asked of the store itself.
    m_store.CheckSaved();
    saved = true;
  });
  Guarded([this] { ShowStoredValues(); });
  if (!saved) return;
  m_outcome = Outcome::Committed;
  QDialog::accept();
}

void OptionsWindow::reject() {
  if (m_outcome == Outcome::Open) {
    Guarded([this] {
      m_session.Cancel();
      ShowStoredValues();
    });
    m_outcome = Outcome::Cancelled;
  }
  QDialog::reject();
}

void OptionsWindow::ResetToAdministratorValues() {
  if (m_outcome != Outcome::Open) return;
  Guarded([this] {
    m_session.Reset();
    ShowStoredValues();
  });
}

QImage OptionsWindow::Render() {
  ensurePolished();
  layout()->activate();
  adjustSize();
  return grab().toImage();
}

}  // namespace qoroptions
