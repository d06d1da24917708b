// SPDX-License-Identifier: Apache-2.0
// MessageBar: a band inside a window that tells the person something the
// window found out (a change of theirs that was dropped, a store that cannot
// be read, a save that failed), without a box that stops them.
//
// Each notice has an id; showing a notice again replaces its text, dropping
// it takes it away, and the bar is shown while it holds any (one line each,
// in the order they first came). The close button dismisses what it shows
// now; a notice shown again later comes back. For screen readers the bar is
// an alert (role AlertMessage, named by its text), and each new or changed
// notice is announced with an Alert event.
//
// Ownership: a QWidget like any other (Qt parent-child). Thread rule: the
// QApplication's thread.
#pragma once

#include "qorhost/QtExport.h"

#include <QFrame>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QToolButton;

namespace qorhost::qt {

class QOR_HOST_QT_API MessageBar : public QFrame {
  Q_OBJECT

 public:
  explicit MessageBar(QWidget* parent = nullptr);
  ~MessageBar() override;

  void ShowNotice(const std::string& id, const QString& text);
  void DropNotice(const std::string& id);
  bool HasNotice(const std::string& id) const;
  // The ids of the notices it holds, in their order.
  std::vector<std::string> Notices() const;

  // What the bar says: its notices, one per line.
  QString Text() const;
  QToolButton* CloseButton() const noexcept { return m_close; }

  // Runs whenever what the bar shows changes: just before it shows (or
  // grows) with shown true, after it was hidden with shown false, so that a
  // window can make room for it first and take the room back after.
  void SetVisibilityHandler(std::function<void(bool shown)> handler);

 private:
  void Update(bool announce);

  std::vector<std::pair<std::string, QString>> m_notices;
  QLabel* m_icon = nullptr;
  QLabel* m_text = nullptr;
  QToolButton* m_close = nullptr;
  std::function<void(bool)> m_onVisibility;
};

}  // namespace qorhost::qt
