// SPDX-License-Identifier: Apache-2.0
// OptionsWindow: the options dialog as a window. The session's page in a
// tab (the tab bar shows once there are two pages), drawn by the windowed
// front end in an area that scrolls up and down when the window is smaller
// than the page (the option texts wrap to its width, so it never scrolls
// sideways; it may shrink to a few lines; the buttons always keep their
// row, and the option that takes the focus is scrolled into view whole),
// over OK, Cancel and Reset buttons
// that make the protocol's calls the way the host's dialog makes them: OK
// commits, Cancel rolls back, Reset restores the administrator's values,
// and each then has the page show the stored values again. Closing the
// window, or Escape, is Cancel.
//
// Notices go to a message bar above the page, which the window makes room
// for (it grows while the screen has room) rather than squeezing the page:
// an administrator store that cannot be read, a change of the person's that
// a new lock dropped, a change of theirs that another program's save now
// differs from, a save that failed. Each goes away once it is no longer
// true. OK checks that the save reached the store; when it did not, the bar
// says which store was not written and why, and the window stays open, so
// the person can try again or cancel. OK, Cancel, Reset and every option have a mnemonic of
// their own; the window's icon is qor-options.png on the resource path.
//
// While it is open the window follows the stores on disk (the host's
// store-watching service, on the event loop): when another program saves,
// or the administrator sets or lifts a value or a lock, the window reads
// the stores again within a moment. Options the person has not changed in
// this window show the new values; a newly locked option is disabled with
// its reason (it keeps the focus, read-only), and a change the person had
// made to it is dropped and said so; the person's other changes stay until
// OK or Cancel, also when another program saves the same option meanwhile.
//
// The window opens with the focus on the first option that can be changed,
// its focus frame showing.
//
// Ownership: the window refers to the session and the store without owning
// them; both must outlive it. Destroying a window that was neither accepted
// nor cancelled cancels. Thread rule: the QApplication's thread.
#pragma once

#include <QDialog>
#include <QImage>

#include <map>
#include <memory>
#include <set>
#include <string>

class QLabel;
class QPushButton;
class QSocketNotifier;
class QTimer;
class QScrollArea;
class QTabWidget;

namespace qorhost {
class StoreWatcher;
}
namespace qorhost::qt {
class DialogView;
class MessageBar;
}  // namespace qorhost::qt

namespace qoroptions {

class OptionsSession;
class PartStore;

class OptionsWindow : public QDialog {
 public:
  enum class Outcome { Open, Committed, Cancelled };

  OptionsWindow(OptionsSession& session, PartStore& store, QWidget* parent = nullptr);
  ~OptionsWindow() override;
  OptionsWindow(const OptionsWindow&) = delete;
  OptionsWindow& operator=(const OptionsWindow&) = delete;

  qorhost::qt::DialogView* PageView() const noexcept { return m_view; }
  QTabWidget* Tabs() const noexcept { return m_tabs; }
  // The area the page scrolls in when the window is smaller than the page.
  QScrollArea* PageArea() const noexcept { return m_scroll; }
  QPushButton* OkButton() const noexcept { return m_ok; }
  QPushButton* CancelButton() const noexcept { return m_cancel; }
  QPushButton* ResetButton() const noexcept { return m_reset; }
  // The bar above the page with the window's notices; hidden while it has
  // nothing to say.
  qorhost::qt::MessageBar* Notices() const noexcept { return m_notices; }
  Outcome GetOutcome() const noexcept { return m_outcome; }
  // Why the last press of OK did not save ("" when it did, or before any):
  // the person may have given up after it.
  const std::string& SaveFailure() const noexcept { return m_saveFailure; }

  // The OK button and the Return key.
  void accept() override;
  // The Cancel button, Escape and closing the window.
  void reject() override;
  void ResetToAdministratorValues();
  // Reads the stores again and shows what they hold, keeping the person's
  // changes (what a change of a store on disk sets off).
  void FollowStores();

  // Opens at the page's natural size, or at what the screen has room for.
  void setVisible(bool visible) override;

  // The window laid out at its natural size (no wider than the screen has
  // room for, and then as tall as the wrapped page needs) and rendered
  // offscreen, as the screenshot command writes it.
  QImage Render();

 private:
  void ShowStoredValues();
  void ShowSaveFailure();
  void WatchStores();
  // The notice of an unreadable administrator store, as the stores are now.
  void ShowStoreNotice();
  // Grows or shrinks the window by what the message bar needs now.
  void MakeRoomForNotices();
  // The stores read again: the person's changes are written back over what
  // the stores hold, in a user session and an administrator session alike.
  void FollowStoresKeepingChanges();
  // Whether a lock keeps this session from changing key (an administrator
  // session may change what the store it writes locks).
  bool LockedAgainstSession(const std::string& key) const;
  QString OptionText(const std::string& key) const;

  // What an option showed when the window last took it from the stores:
  // the person changed it in this window when it shows something else now.
  struct Shown {
    unsigned int state = 0;
    bool locked = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::map<std::string, Shown> ShownNow() const;
  std::map<std::string, Shown> m_fromStores;  // by key
  // The options the person changed in this window (by their check buttons),
  // since it opened or the last Reset.
  std::set<std::string> m_changed;

  OptionsSession& m_session;
  PartStore& m_store;
  Outcome m_outcome = Outcome::Open;
  qorhost::qt::DialogView* m_view = nullptr;
  QTabWidget* m_tabs = nullptr;
  QScrollArea* m_scroll = nullptr;
  bool m_sized = false;
  std::string m_saveFailure;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_reset = nullptr;
  qorhost::qt::MessageBar* m_notices = nullptr;
  int m_roomForNotices = 0;  // what the window grew by for the bar
  std::unique_ptr<qorhost::StoreWatcher> m_watcher;
  QSocketNotifier* m_watchNotifier = nullptr;
  QTimer* m_settle = nullptr;  // one reading for the several writes of a save
};

}  // namespace qoroptions
