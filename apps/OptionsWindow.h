// OptionsWindow: the options dialog as a window. The session's page in a
// tab, drawn by the windowed front end in an area that scrolls when the
// window is smaller than the page (it may shrink to a few lines; the
// buttons always keep their row), over OK, Cancel and Reset buttons
// that make the protocol's calls the way the host's dialog makes them: OK
// commits, Cancel rolls back, Reset restores the administrator's values,
// and each then has the page show the stored values again. Closing the
// window, or Escape, is Cancel.
//
// OK checks that the save reached the store; when it did not, the window
// says in a box titled "Settings not saved" which store was not written and
// why (through the current front end) and stays open, so the user can try
// again or cancel. OK, Cancel, Reset and every option have a mnemonic of
// their own; the window's icon is qor-options.png on the resource path.
//
// Ownership: the window refers to the session and the store without owning
// them; both must outlive it. Destroying a window that was neither accepted
// nor cancelled cancels. Thread rule: the QApplication's thread.
#pragma once

#include <QDialog>
#include <QImage>

#include <string>

class QPushButton;
class QScrollArea;
class QTabWidget;

namespace qorhost::qt {
class DialogView;
}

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
  Outcome GetOutcome() const noexcept { return m_outcome; }
  // Why the last press of OK did not save ("" when it did, or before any):
  // the person may have given up after it.
  const std::string& SaveFailure() const noexcept { return m_saveFailure; }

  // The OK button and the Return key.
  void accept() override;
  // The Cancel button, Escape and closing the window.
  void reject() override;
  void ResetToAdministratorValues();

  // Opens at the page's natural size, or at what the screen has room for.
  void setVisible(bool visible) override;

  // The window laid out at its natural size and rendered offscreen, as the
  // screenshot command writes it.
  QImage Render();

 private:
  void ShowStoredValues();
  void ShowSaveFailure(const std::string& failure);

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
};

}  // namespace qoroptions
