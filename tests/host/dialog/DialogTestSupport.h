// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the dialog toolkit's tests: the Part page's widget tree
// built by hand with the toolkit's calls, a front end that records what it is
// asked to show (scratch folders and trace helpers from tests/support).
#pragma once

#include "QORDlgCheckButton.h"
#include "QORDlgFrame.h"
#include "QORDlgLabel.h"
#include "QORDlgLock.h"
#include "QORDlgSeparator.h"
#include "QORDlgWindow.h"
#include "QOREditorPage.h"
#include "QORHostExport.h"
#include "QORSettingInfo.h"
#include "qorhost/Fault.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/Resources.h"
#include "qorhost/SettingsSchema.h"
#include "qorhost/Trace.h"
#include "qortest/TemporaryFolder.h"
#include "qortest/TraceCalls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dialogtest {

// A page laid out like the Part page: a frame with seven pointers and an int
// whose resource file is its own at level 0 and its parent's above.
class PartLikePage : public QORDlgFrame {
 public:
  PartLikePage(QORDialog* parent, const QORString& name) : QORDlgFrame(parent, name, 0x80000) {}
  char* GetResourceFilename(int level) const override {
    if (level <= 0) return const_cast<char*>("QORPrtPropertyFrame");
    return QORDialog::GetResourceFilename(level - 1);
  }
  QORDlgCheckButton* m_buttons[7] = {};
  int m_remembered = 0;
};
QOR_SIZE_GUARD(PartLikePage, 120, "a frame with seven pointers and an int, as the Part page");

struct PartOption {
  const char* titleFrame;  // null: shares the group above
  const char* label;
  const char* separator;
  const char* optionFrame;
  const char* lock;
  const char* button;
  const char* key;
};

// The Part page's options from its settings schema (the build writes it from
// the page's catalogue), in page order; the non-manifold option is left out
// (the host's default).
inline const std::vector<PartOption>& PartOptions() {
  static const std::vector<PartOption> options = [] {
    static const qorhost::settings::SchemaLookup found = qorhost::settings::FindSchema("Part");
    if (found.schema == nullptr) throw std::runtime_error(found.error);
    auto orNull = [](const std::string& name) { return name.empty() ? nullptr : name.c_str(); };
    std::vector<PartOption> out;
    for (const qorhost::settings::SchemaKey& k : found.schema->keys) {
      if (k.needsHostConstant) continue;
      out.push_back({.titleFrame = orNull(k.widgets.titleFrame),
                     .label = orNull(k.widgets.headingLabel),
                     .separator = orNull(k.widgets.separator),
                     .optionFrame = k.widgets.optionFrame.c_str(),
                     .lock = k.widgets.lock.c_str(),
                     .button = k.button.c_str(),
                     .key = k.key.c_str()});
    }
    return out;
  }();
  return options;
}

// Builds the Part page's tree under parent the way the page does: widgets
// created group by group (not in page order, so the layout must come from
// the attachments), then the page's attachments, each frame's attachments,
// the associations. infos gives a lock's setting information by key (a
// default record otherwise).
inline PartLikePage* BuildPartTree(QORDialog* parent,
                                   const std::map<std::string, QORSettingInfo>& infos = {}) {
  auto* page = new PartLikePage(parent, "PartSettingsframe");
  if (page == nullptr) return nullptr;
  std::map<std::string, QORDialog*> w;
  auto info = [&infos](const char* key) {
    auto it = infos.find(key);
    return it != infos.end() ? it->second : QORSettingInfo();
  };
  // Creation order differs from page order (the colour group before the
  // thread standard option; separators before labels; locks before or after
  // their buttons), so the layout can only come from the attachments.
  const int creation[] = {0, 2, 1, 3, 4, 5};
  for (int i : creation) {
    const PartOption& o = PartOptions()[static_cast<std::size_t>(i)];
    if (o.titleFrame != nullptr) {
      auto* t = new QORDlgFrame(page, o.titleFrame, 0x80000);
      w[o.titleFrame] = t;
      w[o.separator] = new QORDlgSeparator(t, o.separator, 0);
      w[o.label] = new QORDlgLabel(t, o.label, 0);
    }
    auto* f = new QORDlgFrame(page, o.optionFrame, 0x80000);
    w[o.optionFrame] = f;
    if (i % 2 == 0) {
      w[o.button] = new QORDlgCheckButton(f, o.button, 0);
      w[o.lock] = new QORDlgLock(f, o.lock, info(o.key), 0);
    } else {
      w[o.lock] = new QORDlgLock(f, o.lock, info(o.key), 0);
      w[o.button] = new QORDlgCheckButton(f, o.button, 0);
    }
  }
  std::vector<QORDialog*> pageFrames;
  for (const PartOption& o : PartOptions()) {
    if (o.titleFrame != nullptr) pageFrames.push_back(w[o.titleFrame]);
    pageFrames.push_back(w[o.optionFrame]);
  }
  // The page's columns take the whole list at once; eleven frames.
  auto* F = pageFrames.data();
  page->SetVerticalAttachment(0, QORDlgTopOrLeft, F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7],
                              F[8], F[9], F[10], nullptr);
  page->SetVerticalAttachment(1, QORDlgRightOrBottom, F[0], F[1], F[2], F[3], F[4], F[5], F[6],
                              F[7], F[8], F[9], F[10], nullptr);
  for (std::size_t i = 0; i < pageFrames.size(); ++i) {
    page->SetHorizontalAttachment(static_cast<unsigned short>(i), QORDlgTopOrLeftAndRightOrBottom,
                                  pageFrames[i], nullptr);
  }
  for (const PartOption& o : PartOptions()) {
    if (o.titleFrame != nullptr) {
      auto* t = static_cast<QORDlgFrame*>(w[o.titleFrame]);
      t->SetVerticalAttachment(0, QORDlgTopOrLeft, w[o.label], nullptr);
      t->SetVerticalAttachment(3, QORDlgRightOrBottom, w[o.separator], nullptr);
      t->SetHorizontalAttachment(0, QORDlgTopOrLeftAndRightOrBottom, w[o.label], w[o.separator],
                                 nullptr);
    }
    auto* f = static_cast<QORDlgFrame*>(w[o.optionFrame]);
    f->SetVerticalAttachment(0, QORDlgTopOrLeft, w[o.lock], nullptr);
    f->SetVerticalAttachment(1, QORDlgRightOrBottom, w[o.button], nullptr);
    f->SetHorizontalAttachment(0, QORDlgTopOrLeftAndRightOrBottom, w[o.lock], w[o.button], nullptr);
    static_cast<QORDlgLock*>(w[o.lock])->AddAssociatedDialog(w[o.button]);
  }
  return page;
}

inline QORSettingInfo FilledInfo(const char* key, bool locked, bool hasValue = false, int value = 0,
                                 const char* origin = "") {
  QORSettingInfo info;
  info.Fill("Part", key, locked, hasValue, value, origin);
  return info;
}

// Records what the host asks its front end to show.
class RecordingFrontEnd : public qorhost::frontend::FrontEnd {
 public:
  RecordingFrontEnd() : m_previous(qorhost::frontend::SetCurrent(this)) {}
  ~RecordingFrontEnd() override { qorhost::frontend::SetCurrent(m_previous); }
  void ShowWarning(const qorhost::frontend::Warning& w) override { warnings.push_back(w); }
  void ShowProblem(const std::string& message) override { problems.push_back(message); }

  std::vector<qorhost::frontend::Warning> warnings;
  std::vector<std::string> problems;

 private:
  qorhost::frontend::FrontEnd* m_previous;
};

using qortest::CallNames;

}  // namespace dialogtest
