// SPDX-License-Identifier: Apache-2.0
#include "OptionsWindow.h"

#include "OptionsSession.h"
#include "PartStore.h"
#include "QORDlgCheckButton.h"
#include "QORDlgLock.h"
#include "QORSysSettingRepository.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/QtDialogView.h"
#include "qorhost/QtFrontEnd.h"
#include "qorhost/QtMessageBar.h"
#include "qorhost/Resources.h"
#include "qorhost/Settings.h"
#include "qorhost/StoreWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace qoroptions {

namespace {

constexpr const char* kIconFile = "qor-options.png";
// How long the window waits after a store changed before it reads the
// stores: a save writes a store several times.
constexpr int kSettleMilliseconds = 100;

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

// The page's scroll area. Its natural size is the whole page's, so the
// window opens showing every option where the screen has room; its minimum
// is a few lines, so the window can shrink and the page then scrolls.
class PageScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    const QSize page = widget() != nullptr ? widget()->sizeHint() : QSize();
    return page + QSize(frame, frame);
  }

  QSize minimumSizeHint() const override {
    const QFontMetrics& m = fontMetrics();
    return {m.averageCharWidth() * 20, m.height() * 4};
  }

 protected:
  // When the page's room changes (a notice above it, a smaller window), the
  // option that has the focus stays in view whole, as when it took the
  // focus (OptionsWindow's focus handler): its padlock, box and text.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || widget() == nullptr || !widget()->isAncestorOf(focused)) return;
    QWidget* row = focused->parentWidget() != widget() ? focused->parentWidget() : focused;
    ensureWidgetVisible(row, 0, row->fontMetrics().height() / 2);
  }
};

// The pages' tabs. The bar shows only while there are two pages or more
// to choose from; while it is hidden the tab widget takes no focus either
// (it would hand it to the hidden bar, and Tab would stop there).
class PageTabs : public QTabWidget {
 public:
  explicit PageTabs(QWidget* parent) : QTabWidget(parent) {
    setTabBarAutoHide(true);
    Update();
  }

 protected:
  void tabInserted(int index) override {
    QTabWidget::tabInserted(index);
    Update();
  }
  void tabRemoved(int index) override {
    QTabWidget::tabRemoved(index);
    Update();
  }

 private:
  void Update() { setFocusPolicy(count() > 1 ? Qt::TabFocus : Qt::NoFocus); }
};

}  // namespace

OptionsWindow::OptionsWindow(OptionsSession& session, PartStore& store, QWidget* parent)
    : OptionsWindow(std::vector<Page>{Page{&session, &store}}, {}, parent) {}

OptionsWindow::OptionsWindow(const std::vector<Page>& pages,
                             const std::vector<std::string>& problems, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsWindow"));
  setWindowTitle(qorhost::qt::WindowText("WindowTitle", "Options"));
  if (const std::string icon = qorhost::resources::FindFile(kIconFile); !icon.empty()) {
    setWindowIcon(QIcon(QString::fromStdString(icon)));
  }
  if (pages.empty()) throw SessionError("the options dialog has no page to show");

  // The pages first, then the buttons: Tab goes from the options to OK,
  // Cancel and Reset, and round to the options again.
  m_tabs = new PageTabs(this);
  for (const Page& page : pages) AddTab(page);

  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  m_cancel = buttons->button(QDialogButtonBox::Cancel);
  m_reset = buttons->button(QDialogButtonBox::Reset);
  m_reset->setToolTip(
      qorhost::qt::WindowText("ResetToolTip", "Restore the administrator's values"));
  connect(buttons, &QDialogButtonBox::accepted, this, &OptionsWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OptionsWindow::reject);
  connect(m_reset, &QPushButton::clicked, this, [this] { ResetToAdministratorValues(); });
  // Alt and a letter for every button of the page in front: OK, Cancel and
  // Reset choose first, then the page's options from the top down (the
  // other pages' boxes are hidden, and so are their letters).
  for (const auto& tab : m_pages) {
    std::vector<QAbstractButton*> keyed{m_ok, m_cancel, m_reset};
    for (QCheckBox* box : tab->view->CheckBoxes()) keyed.push_back(box);
    qorhost::qt::AssignMnemonics(keyed);
  }
  // The option that takes the focus shows whole: padlock, box and text.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr) return;
    for (const auto& tab : m_pages) {
      if (!tab->view->isAncestorOf(now)) continue;
      QWidget* row = now->parentWidget() != tab->view ? now->parentWidget() : now;
      tab->scroll->ensureWidgetVisible(row, 0, row->fontMetrics().height() / 2);
    }
  });

  m_notices = new qorhost::qt::MessageBar(this);
  m_notices->SetVisibilityHandler([this](bool) { MakeRoomForNotices(); });
  // What could not be loaded stays true while the window is open.
  for (std::size_t i = 0; i < problems.size(); ++i) {
    m_notices->ShowNotice("page-problem:" + std::to_string(i),
                          QString::fromStdString(qorhost::qt::Sentence(problems[i])));
  }
  ShowStoreNotice();

  // The page takes what room there is; the notices above it and the
  // buttons below keep theirs.
  auto* column = new QVBoxLayout(this);
  column->addWidget(m_notices, 0);
  column->addWidget(m_tabs, 1);
  column->addWidget(buttons, 0);

  WatchStores();
}

void OptionsWindow::AddTab(const Page& page) {
  if (page.session == nullptr || page.store == nullptr) {
    throw SessionError("the options dialog was given a page without its session or store");
  }
  QORDialog* drawn = page.session->Page();
  if (drawn == nullptr) throw SessionError("the options dialog has no page to show");
  auto tab = std::make_unique<Tab>();
  tab->session = page.session;
  tab->store = page.store;
  tab->view = new qorhost::qt::DialogView(*drawn);
  tab->scroll = new PageScrollArea;
  tab->scroll->setObjectName(QStringLiteral("PageScrollArea"));
  tab->scroll->setWidgetResizable(true);
  tab->scroll->setFrameShape(QFrame::NoFrame);
  // The texts wrap to the area's width: the page never scrolls sideways.
  tab->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab goes from option to option, not to the area around them; the area
  // scrolls to the option that takes the focus.
  tab->scroll->setFocusPolicy(Qt::NoFocus);
  tab->scroll->setWidget(tab->view);
  Tab* const t = tab.get();
  tab->view->SetUserChangeHandler([t](QORDlgCheckButton& button, int) {
    if (const PartOption* option = t->session->FindOption(button.GetName())) {
      t->changed.insert(std::string(option->key));
    }
  });
  tab->fromStores = ShownNow(*tab);
  m_tabs->addTab(tab->scroll, QString::fromStdString(qorhost::resources::WidgetText(*drawn)));
  m_pages.push_back(std::move(tab));
}

qorhost::qt::DialogView* OptionsWindow::PageView(int index) const noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= m_pages.size()) return nullptr;
  return m_pages[static_cast<std::size_t>(index)]->view;
}

OptionsWindow::Tab* OptionsWindow::FrontTab() const {
  const int index = m_tabs->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= m_pages.size()) return nullptr;
  return m_pages[static_cast<std::size_t>(index)].get();
}

QScrollArea* OptionsWindow::PageArea() const noexcept {
  const Tab* tab = FrontTab();
  return tab != nullptr ? tab->scroll : nullptr;
}

bool OptionsWindow::ShowPage(const std::string& name) {
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    if (m_pages[i]->session->ShownPage().name != name) continue;
    m_tabs->setCurrentIndex(static_cast<int>(i));
    return true;
  }
  return false;
}

void OptionsWindow::WatchStores() {
  // The user's store and every administrator store the session reads; all
  // the pages' repositories are kept in them.
  const qorhost::settings::StorePaths paths = qorhost::settings::CurrentStorePaths();
  std::vector<std::string> files = qorhost::settings::AdminStoreCascade(paths);
  files.insert(files.begin(), paths.user);
  try {
    m_watcher = std::make_unique<qorhost::StoreWatcher>(files);
  } catch (const std::exception& e) {
    // The window works without; it only does not follow other programs.
    std::cerr << "qor-options: the window will not follow changes of the stores: " << e.what()
              << '\n';
    return;
  }
  m_settle = new QTimer(this);
  m_settle->setSingleShot(true);
  m_settle->setInterval(kSettleMilliseconds);
  connect(m_settle, &QTimer::timeout, this, [this] { FollowStores(); });
  m_watchNotifier = new QSocketNotifier(m_watcher->FileDescriptor(), QSocketNotifier::Read, this);
  connect(m_watchNotifier, &QSocketNotifier::activated, this, [this] {
    if (!m_watcher->TakeChanges().empty()) m_settle->start();
  });
}

std::map<std::string, OptionsWindow::Shown> OptionsWindow::ShownNow(const Tab& tab) {
  std::map<std::string, Shown> out;
  for (const PartOption& option : tab.session->Options()) {
    const QORDlgCheckButton* button = tab.session->Button(option);
    if (button == nullptr) continue;
    const QORDlgLock* lock = tab.session->Lock(option);
    out[std::string(option.key)] =
        Shown{qorhost::HostSide::ShownState(*button), lock != nullptr && lock->IsLocked()};
  }
  return out;
}

std::string OptionsWindow::NoticeId(const char* kind, const Tab& tab, const std::string& key) {
  return std::string(kind) + ":" + tab.store->Repository() + "/" + key;
}

void OptionsWindow::ShowStoreNotice() {
  // An administrator store that cannot be read locks every option: the
  // options show locked, and this says why. Every page's repository is in
  // the same stores.
  if (const auto admin = m_pages.front()->store->UnreadableAdminStore()) {
    m_notices->ShowNotice(
        "admin-store",
        qorhost::qt::WindowText("AdminStoreUnreadable",
                                "The administrator store %1 cannot be read (%2), so "
                                "every option is locked until it can be read.")
            .arg(QString::fromStdString(admin->path), QString::fromStdString(admin->cause)));
  } else {
    m_notices->DropNotice("admin-store");
  }
}

QString OptionsWindow::OptionText(const Tab& tab, const std::string& key) {
  const PartOption* option = tab.session->FindOption(key);
  const QORDlgCheckButton* button = option != nullptr ? tab.session->Button(*option) : nullptr;
  return button != nullptr ? QString::fromStdString(qorhost::resources::WidgetText(*button))
                           : QString::fromStdString(key);
}

void OptionsWindow::RefreshLocks(const Tab& tab) {
  for (const PartOption& option : tab.session->Options()) {
    // A lock without information has nothing to read again.
    if (QORDlgLock* lock = tab.session->Lock(option)) qorhost::HostSide::RefreshLock(*lock);
  }
}

void OptionsWindow::FollowStores() {
  if (m_outcome != Outcome::Open) return;
  for (const auto& tab : m_pages) Guarded([this, &tab] { FollowStoresKeepingChanges(*tab); });
  Guarded([this] { ShowStoreNotice(); });
}

bool OptionsWindow::LockedAgainstSession(const Tab& tab, const std::string& key) {
  const PartOption* option = tab.session->FindOption(key);
  const QORDlgLock* lock = option != nullptr ? tab.session->Lock(*option) : nullptr;
  // An administrator session may change what its own store locks; a lock
  // of a store above it holds, as every lock does for a user.
  return lock != nullptr && QORSysSettingRepository::LockHoldsInSession(lock->GetSettingInfo());
}

void OptionsWindow::FollowStoresKeepingChanges(Tab& tab) {
  const std::map<std::string, Shown> before = ShownNow(tab);
  // The person's changes: the options they changed here, and any that
  // shows otherwise than the stores did (what a Reset changed), each with
  // the value of the session's own layer it has now (none: reset). The
  // own layer is the user's, in an administrator session the store it
  // writes.
  std::map<std::string, std::optional<int>> mine;
  for (const auto& [key, shown] : before) {
    const auto it = tab.fromStores.find(key);
    const bool differs = it == tab.fromStores.end() || !(it->second == shown);
    if (differs || tab.changed.count(key) != 0) {
      mine[key] = tab.store->OwnValue(*tab.session->FindOption(key));
    }
  }
  // Everything as the stores have it now, then the person's changes again
  // on top: a change the stores happen to agree with for a while stays the
  // person's when they move on.
  static_cast<void>(tab.store->ReloadStores({}));
  RefreshLocks(tab);
  ShowStoredValues(tab);
  const std::map<std::string, Shown> previous = std::exchange(tab.fromStores, ShownNow(tab));
  for (const auto& [key, stores] : tab.fromStores) {
    // Unlocked again.
    if (!LockedAgainstSession(tab, key)) m_notices->DropNotice(NoticeId("dropped", tab, key));
  }
  for (const auto& [key, value] : mine) {
    const Shown& stores = tab.fromStores.at(key);
    const bool differs = before.at(key).state != stores.state;
    if (LockedAgainstSession(tab, key)) {
      // It could never be saved: the administrator's value holds.
      tab.changed.erase(key);
      m_notices->DropNotice(NoticeId("differs", tab, key));
      if (differs) {
        m_notices->ShowNotice(
            NoticeId("dropped", tab, key),
            qorhost::qt::WindowText(
                "ChangeDropped",
                "The administrator has locked \u201c%1\u201d: your change to it was dropped.")
                .arg(OptionText(tab, key)));
      }
      continue;
    }
    tab.store->WriteOwnValue(*tab.session->FindOption(key), value);
    const auto was = previous.find(key);
    const bool storesMoved = was == previous.end() || !(was->second == stores);
    if (!differs) {
      m_notices->DropNotice(NoticeId("differs", tab, key));
    } else if (storesMoved) {
      m_notices->ShowNotice(
          NoticeId("differs", tab, key),
          qorhost::qt::WindowText("ChangeDiffers",
                                  "Another program has changed \u201c%1\u201d: the stored value "
                                  "is now %2. Your change is kept; OK saves it.")
              .arg(OptionText(tab, key), stores.state == QORDlgChecked
                                             ? qorhost::qt::WindowText("ValueOn", "on")
                                             : qorhost::qt::WindowText("ValueOff", "off")));
    }
  }
  ShowStoredValues(tab);
}

void OptionsWindow::MakeRoomForNotices() {
  if (!isVisible()) return;  // opening at its natural size counts the bar
  const QSize tabs = m_tabs->size();
  const int needed = m_notices->Notices().empty()
                         ? 0
                         : (m_notices->hasHeightForWidth() ? m_notices->heightForWidth(tabs.width())
                                                           : m_notices->sizeHint().height()) +
                               layout()->spacing();
  int height = this->height() + needed - m_roomForNotices;
  if (const QScreen* screen = this->screen(); screen != nullptr) {
    height = std::min(height, screen->availableGeometry().height() * 9 / 10);
  }
  height = std::max(height, minimumSizeHint().height());
  m_roomForNotices += height - this->height();
  m_roomForNotices = std::max(0, m_roomForNotices);
  resize(width(), height);
}

void OptionsWindow::setVisible(bool visible) {
  if (visible && !m_sized) {
    // The natural size where the screen has room for it; else as much as
    // the screen's free area holds (less room for the window's frame), and
    // the page scrolls. The buttons stay inside either way.
    m_sized = true;
    ensurePolished();
    layout()->activate();
    QSize size = sizeHint().expandedTo(minimumSizeHint());
    if (const QScreen* screen = this->screen(); screen != nullptr) {
      const QSize room = screen->availableGeometry().size() * 9 / 10;
      size = size.boundedTo(room).expandedTo(minimumSizeHint());
    }
    resize(size);
  }
  QDialog::setVisible(visible);
  if (visible) {
    // The focus on the first option of the page in front that can be
    // changed, its frame showing at once (Qt shows it only after a key
    // press otherwise), so Space toggles it from the start.
    setAttribute(Qt::WA_KeyboardFocusChange, true);
    if (const Tab* tab = FrontTab()) {
      for (QCheckBox* box : tab->view->CheckBoxes()) {
        if (!qorhost::qt::IsReadOnly(*box)) {
          box->setFocus(Qt::TabFocusReason);
          break;
        }
      }
    }
  }
}

OptionsWindow::~OptionsWindow() {
  // The notifier goes before the watcher's descriptor is closed.
  delete m_watchNotifier;
  m_watchNotifier = nullptr;
  if (m_outcome == Outcome::Open) {
    // Whatever the user changed was never confirmed.
    for (const auto& tab : m_pages) tab->session->Cancel();
  }
}

void OptionsWindow::ShowStoredValues(Tab& tab) {
  tab.session->ShowStoredValues();
  tab.view->Refresh();
}

void OptionsWindow::accept() {
  if (m_outcome != Outcome::Open) return;
  // What the store says from here on is about this save.
  static_cast<void>(qorhost::settings::TakeMessages());
  m_notices->DropNotice("save-failed");
  // Every page is committed, in the tabs' order; the first that did not
  // reach its store is said (the pages before it were saved).
  const Tab* failed = nullptr;
  std::string failure;
  for (const auto& tab : m_pages) {
    try {
      tab->session->Ok();
      // The editor's commit reports nothing: whether the store was written
      // is asked of the store itself.
      tab->store->CheckSaved();
    } catch (const std::exception& e) {
      if (failed == nullptr) {
        failed = tab.get();
        failure = e.what();
      }
    }
  }
  if (failed != nullptr) {
    m_saveFailure = failure;
    ShowSaveFailure(*failed);
  }
  for (const auto& tab : m_pages) Guarded([this, &tab] { ShowStoredValues(*tab); });
  if (failed != nullptr) return;
  m_saveFailure.clear();
  m_outcome = Outcome::Committed;
  QDialog::accept();
}

void OptionsWindow::ShowSaveFailure(const Tab& tab) {
  const bool admin = qorhost::IsAdminSession();
  const std::string path = admin ? tab.store->AdminStorePath() : tab.store->UserStorePath();
  QString text =
      (admin ? qorhost::qt::WindowText("SaveFailedAdmin",
                                       "Your changes could not be saved to the administrator "
                                       "store %1.")
             : qorhost::qt::WindowText("SaveFailed",
                                       "Your changes could not be saved to the settings store %1."))
          .arg(QString::fromStdString(path));
  // Why, in the store's own few words (the system's, as it reports them).
  std::string cause;
  if (QORSysSettingRepository* r =
          QORSysSettingRepository::GetRepository(tab.store->Repository().c_str(), 0)) {
    cause = qorhost::settings::StoreFault(*r, admin);
    r->Release();
  }
  if (!cause.empty()) {
    text += u'\n';
    text += qorhost::qt::WindowText("SaveFailedCause", "Cause: %1")
                .arg(QString::fromStdString(qorhost::qt::Sentence(cause)));
  }
  text += u'\n';
  text += qorhost::qt::WindowText(
      "SaveFailedNext", "OK tries again; Cancel closes the window and keeps what the store holds.");
  m_notices->ShowNotice("save-failed", text);
}

void OptionsWindow::reject() {
  if (m_outcome == Outcome::Open) {
    for (const auto& tab : m_pages) {
      Guarded([this, &tab] {
        tab->session->Cancel();
        ShowStoredValues(*tab);
      });
    }
    m_outcome = Outcome::Cancelled;
  }
  QDialog::reject();
}

void OptionsWindow::ResetToAdministratorValues() {
  if (m_outcome != Outcome::Open) return;
  Tab* tab = FrontTab();
  if (tab == nullptr) return;
  Guarded([this, tab] {
    tab->session->Reset();
    ShowStoredValues(*tab);
    // From here the page is the administrator's; what differs from the
    // stores is what the reset changed.
    tab->changed.clear();
  });
}

QImage OptionsWindow::Render() {
  // Shown (never on a screen) rather than grabbed unshown: the page's area
  // then decides its scroll bars at the window's final size.
  const bool wasVisible = isVisible();
  setAttribute(Qt::WA_DontShowOnScreen, true);
  ensurePolished();
  layout()->activate();
  // The natural size, no wider than the screen has room for; narrower, the
  // texts wrap and the window is as tall as the whole page then needs, so
  // that the picture shows every option whole.
  QSize size = sizeHint();
  if (const QScreen* screen = this->screen(); screen != nullptr) {
    size.setWidth(std::min(size.width(), screen->availableGeometry().width() * 9 / 10));
  }
  resize(size);
  m_sized = true;
  show();
  QCoreApplication::processEvents();
  QScrollArea* area = PageArea();
  for (int tries = 0; tries < 3 && area->verticalScrollBar()->maximum() > 0; ++tries) {
    resize(width(), height() + area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
  }
  QImage image = grab().toImage();
  if (!wasVisible) hide();
  setAttribute(Qt::WA_DontShowOnScreen, false);
  return image;
}

}  // namespace qoroptions
