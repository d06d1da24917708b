// Fixture and helpers of the page tests: a temporary user store for the whole
// program, a window that owns each test's page, the "Part" repository as the
// page reaches it, widgets found through the dialog tree, and the in-memory
// trace filtered to the calls a test compares.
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

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace page_test {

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

// The traced calls whose name is in calls, reduced to call, self and args.
inline std::vector<json> Calls(const std::vector<json>& entries,
                               const std::set<std::string>& calls) {
  std::vector<json> out;
  for (const json& e : entries) {
    if (calls.count(e.at("call").get<std::string>()) == 0) continue;
    json reduced = {{"call", e.at("call")}, {"args", e.at("args")}};
    if (e.contains("self")) reduced["self"] = e.at("self");
    out.push_back(std::move(reduced));
  }
  return out;
}

// Compares call by call, so a failure names the first place the orders part.
inline void ExpectSameCalls(const std::vector<json>& actual, const std::vector<json>& expected) {
  const std::size_t n = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "call " << i << " differs:\n  actual   " << actual[i].dump()
                    << "\n  expected " << expected[i].dump();
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << "first extra call: "
                                            << (actual.size() > n     ? actual[n].dump()
                                                : expected.size() > n ? expected[n].dump()
                                                                      : "");
}

inline json Call(const std::string& call, const json& self, json args) {
  json c = {{"call", call}, {"args", std::move(args)}};
  if (!self.is_null()) c["self"] = self;
  return c;
}

// The user's store lives in a temporary folder, named before the first
// repository is opened; the host gives back everything it keeps at the end,
// so LeakSanitizer sees only what the tests themselves lose.
class TemporaryStoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qor-page-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    setenv("QOR_USER_SETTINGS", (m_dir + "/settings.sqlite").c_str(), 1);
    unsetenv("QOR_ADMIN_SETTINGS");
    unsetenv("QOR_ADMIN_MODE");
    qorhost::SetAdminSession(false);
  }
  void TearDown() override {
    qorhost::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

 private:
  std::string m_dir;
};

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

}  // namespace page_test
