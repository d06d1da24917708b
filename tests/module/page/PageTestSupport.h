// SPDX-License-Identifier: Apache-2.0
// Fixture and helpers of the page tests: a window that owns each test's page,
// the "Part" repository as the page reaches it, widgets found through the
// dialog tree (the stores and the trace helpers come from tests/support).
#pragma once

#include "PrtSettingsCatalogue.h"
#include "QORApplicationFrame.h"
#include "QORDlgCheckButton.h"
#include "QORDlgWindow.h"
#include "QORPrtHostConstants.h"
#include "QORPrtPropertyFrame.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "qortest/TraceCalls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pagetest {

using nlohmann::json;

// The seven keys, in page order.
inline const std::vector<std::string> kAllKeys = {
    "PRT_Settings_Thread",
    "PRT_Settings_Thread_Standard",
    "PRT_Settings_SurfaceBased_Color",
    "PRT_Settings_Technological_Result_Parms",
    "PRT_Settings_Vid_Panel",
    "PRT_Settings_NonManifold_Warning",
    "PRT_Settings_Surface_IWO",
};
inline constexpr const char* kNonManifoldKey = "PRT_Settings_NonManifold_Warning";
inline constexpr const char* kTRKey = "PRT_Settings_Technological_Result_Parms";

using qortest::Calls;
using qortest::ExpectedCall;
using qortest::ExpectSameCalls;

// Every test starts with an empty "Part" repository (nothing is ever saved),
// no application frame, no fault armed, the host constant zero and no trace.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qorhost::fault::Reset();
    qorhost::settings::DropAllRepositories();
    qorhost::settings::UseEnvironmentPaths();
    qorhost::HostSide::DestroyFrame();
    prt_non_manifold_warning = 0;
    m_liveBefore = qorhost::fault::LiveAllocations();
  }

  void TearDown() override {
    qorhost::trace::Stop();
    qorhost::fault::Reset();
    DestroyWindow();
    qorhost::HostSide::DestroyFrame();
    prt_non_manifold_warning = 0;
    qorhost::settings::DropAllRepositories();
    EXPECT_EQ(qorhost::fault::LiveAllocations(), m_liveBefore) << "component storage leaked";
  }

  // A window holding a page that is constructed but not built.
  QORPrtPropertyFrame* NewPage() {
    DestroyWindow();
    m_window = new QORDlgWindow(nullptr, QORString("TestWindow"), 0);
    if (m_window == nullptr) throw std::runtime_error("no window");
    m_page = new QORPrtPropertyFrame(m_window, QORString("PartSettingsframe"));
    if (m_page == nullptr) throw std::runtime_error("no page");
    return m_page;
  }

  QORPrtPropertyFrame* BuiltPage(int hostConstant) {
    prt_non_manifold_warning = hostConstant;
    QORPrtPropertyFrame* page = NewPage();
    page->Build();
    return page;
  }

  // The window owns the page and its widgets: releasing its creation
  // reference destroys the whole tree.
  void DestroyWindow() {
    if (m_window != nullptr) m_window->Release();
    m_window = nullptr;
    m_page = nullptr;
  }

  static QORSysSettingRepository& Part() {
    QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository("Part", 0);
    if (repository == nullptr) throw std::runtime_error("no repository");
    return *repository;
  }

  static void Store(const std::string& key, int value) {
    ASSERT_EQ(Part().WriteAttr(key.c_str(), &value, 1), QOR_S_OK) << key;
  }

  // What the repository answers for key, or none when it holds nothing.
  static std::optional<int> Stored(const std::string& key) {
    return qorhost::settings::GetKeyState(Part(), key.c_str()).value;
  }

  static std::vector<std::optional<int>> StoredAll() {
    std::vector<std::optional<int>> values;
    for (const std::string& key : kAllKeys) values.push_back(Stored(key));
    return values;
  }

  // The widget named name anywhere under root, or null.
  static QORDialog* Find(const QORDialog* root, const std::string& name) {
    for (QORDialog* child : root->GetChildren()) {
      if (name == child->GetName()) return child;
      if (QORDialog* found = Find(child, name)) return found;
    }
    return nullptr;
  }

  QORDlgCheckButton* Button(const std::string& name) const {
    return dynamic_cast<QORDlgCheckButton*>(Find(m_page, name));
  }

  // Every widget under root, depth first, each before its children.
  static void Collect(const QORDialog* root, std::vector<const QORDialog*>* out) {
    for (const QORDialog* child : root->GetChildren()) {
      out->push_back(child);
      Collect(child, out);
    }
  }

  QORDlgWindow* m_window = nullptr;
  QORPrtPropertyFrame* m_page = nullptr;
  long m_liveBefore = 0;
};

}  // namespace pagetest
