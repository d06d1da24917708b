// SPDX-License-Identifier: Apache-2.0
// OptionsWindow: the options dialog as a window. One tab for each page,
// in the order given (the default page first, the others by name; the tab
// bar shows once there are two), each page drawn by the windowed front end
// in an area that scrolls up and down when the window is smaller than the
// page (the option texts wrap to its width, so it never scrolls sideways;
// it may shrink to a few lines; the buttons always keep their row, and the
// option that takes the focus is scrolled into view whole), over OK,
// Cancel and Reset buttons that make the protocol's calls the way the
// host's dialog makes them: OK commits every page, Cancel rolls every page
// back, Reset restores the administrator's values of the page in front,
// and each then has the pages show the stored values again. Closing the
// window, or Escape, is Cancel.
//
// Notices go to a message bar above the pages, which the window makes room
// for (it grows while the screen has room) rather than squeezing the page:
// a module or page that could not be loaded (the other pages work), an
// administrator store that cannot be read, a change of the person's that a
// new lock dropped, a change of theirs that another program's save now
// differs from, a save that failed. Each goes away once it is no longer
// true. OK checks that the save reached the store; when it did not, the bar
// says which store was not written and why, and the window stays open, so
// the person can try again or cancel. OK, Cancel, Reset and every option
// of a page have a mnemonic of their own; the window's icon is
// qor-options.png on the resource path.
//
// While it is open the window follows the stores on disk (the host's
// store-watching service, on the event loop): when another program saves,
// or the administrator sets or lifts a value or a lock, the window reads
// the stores again within a moment, for every page. Options the person has
// not changed in this window show the new values; a newly locked option is
// disabled with its reason (it keeps the focus, read-only), and a change
// the person had made to it is dropped and said so; the person's other
// changes stay until OK or Cancel, also when another program saves the
// same option meanwhile.
//
// The window opens on its first page (or the one ShowPage chose) with the
// focus on that page's first option that can be changed, its focus frame
// showing.
//
// Ownership: the window refers to the sessions and stores without owning
// them; they must outlive it. Destroying a window that was neither
// accepted nor cancelled cancels. Thread rule: the QApplication's thread.
#pragma once

#include <QDialog>
#include <QImage>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

  // One page of the window: the session that shows it and the store of its
  // repository.
  struct Page {
    OptionsSession* session = nullptr;
    PartStore* store = nullptr;
  };

  // The window of one page.
  OptionsWindow(OptionsSession& session, PartStore& store, QWidget* parent = nullptr);
  // The window of pages (at least one), a tab each in their order; the bar
  // shows one notice for each of problems (a module or page that could not
  // be loaded), in sentences.
  explicit OptionsWindow(const std::vector<Page>& pages,
                         const std::vector<std::string>& problems = {}, QWidget* parent = nullptr);
  ~OptionsWindow() override;
  OptionsWindow(const OptionsWindow&) = delete;
  OptionsWindow& operator=(const OptionsWindow&) = delete;

  // The first page's drawing, and that of the page of tab index (null past
  // the last).
  qorhost::qt::DialogView* PageView() const noexcept { return PageView(0); }
  qorhost::qt::DialogView* PageView(int index) const noexcept;
  QTabWidget* Tabs() const noexcept { return m_tabs; }
  // Brings the tab of the page named name (its repository's name) to the
  // front; false when the window has no such page.
  bool ShowPage(const std::string& name);
  // The area the page in front scrolls in when the window is smaller than
  // the page.
  QScrollArea* PageArea() const noexcept;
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
  // Reads the stores again and shows what they hold on every page, keeping
  // the person's changes (what a change of a store on disk sets off).
  void FollowStores();

  // Opens at the page's natural size, or at what the screen has room for.
  void setVisible(bool visible) override;

  // The window laid out at its natural size (no wider than the screen has
  // room for, and then as tall as the wrapped page needs) and rendered
  // offscreen, as the screenshot command writes it.
  QImage Render();

 private:
  // What an option showed when the window last took it from the stores:
  // the person changed it in this window when it shows something else now.
  struct Shown {
    unsigned int state = 0;
    bool locked = false;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  // One tab: a page and what the window knows of it.
  struct Tab {
    OptionsSession* session = nullptr;
    PartStore* store = nullptr;
    qorhost::qt::DialogView* view = nullptr;
    QScrollArea* scroll = nullptr;
    std::map<std::string, Shown> fromStores;  // by key
    // The options the person changed on this page (by their check
    // buttons), since the window opened or the page's last Reset.
    std::set<std::string> changed;
  };

  void AddTab(const Page& page);
  Tab* FrontTab() const;
  void ShowStoredValues(Tab& tab);
  void ShowSaveFailure(const Tab& tab);
  void WatchStores();
  // The notice of an unreadable administrator store, as the stores are now.
  void ShowStoreNotice();
  // Grows or shrinks the window by what the message bar needs now.
  void MakeRoomForNotices();
  // The stores read again: the person's changes are written back over what
  // the stores hold, in a user session and an administrator session alike.
  void FollowStoresKeepingChanges(Tab& tab);
  // Whether a lock keeps this session from changing key of the tab's page
  // (an administrator session may change what the store it writes locks).
  static bool LockedAgainstSession(const Tab& tab, const std::string& key);
  void RefreshLocks(const Tab& tab);
  static std::map<std::string, Shown> ShownNow(const Tab& tab);
  static QString OptionText(const Tab& tab, const std::string& key);
  // A notice's id for one option of one page.
  static std::string NoticeId(const char* kind, const Tab& tab, const std::string& key);

  std::vector<std::unique_ptr<Tab>> m_pages;
  Outcome m_outcome = Outcome::Open;
  QTabWidget* m_tabs = nullptr;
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
