// SPDX-License-Identifier: Apache-2.0
// Smoke tests of qor-options: the built program (and, in one test, the
// installed one) run as a person or a script runs it, each test on stores in
// a fresh temporary folder, checked by exit code, output and what the stores
// hold afterwards.
#include "qortest/ChildProcess.h"
#include "qortest/Files.h"
#include "qortest/TemporaryStores.h"
#include "qortest/Unprivileged.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qoroptionstest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qortest::BackgroundProgram;
using qortest::Describe;
using qortest::ReadFile;
using qortest::RunProgram;
using qortest::RunResult;
using qortest::WriteFile;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

class QorOptions : public ::testing::Test {
 public:
  void SetUp() override {
    stores.emplace("qor-options");
    dir = stores->Directory();
    user = stores->UserStore();
    admin = stores->AdminStore();
    fs::create_directories(dir / "home");
    WriteFile(dir / "qt.lsan.supp", "leak:libQt6Core.so\n");
    WriteFile(dir / "qt.tsan.supp",
              "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\n");
  }

  // The folder goes with the stores, its permissions given back first (tests
  // take them away).
  void TearDown() override { stores.reset(); }

  // The child's whole environment: a home and a configuration folder of the
  // test's own and nothing of the host's variables, so the program finds its
  // module and resources by itself. Sanitizer settings pass through.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                 "HOME=" + (dir / "home").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string()};
    for (std::string& e : qortest::SanitizerEnvironment()) env.push_back(std::move(e));
    // The windowed commands draw with Qt, whose libraries are not built with
    // the sanitizers: their reports are dropped as in the Qt tests.
    for (const auto& [name, file] :
         {std::pair{"LSAN_OPTIONS=", "qt.lsan.supp"}, std::pair{"TSAN_OPTIONS=", "qt.tsan.supp"}}) {
      const std::string suppressions = "suppressions=" + (dir / file).string();
      const auto set = std::find_if(env.begin(), env.end(),
                                    [&](const std::string& v) { return v.starts_with(name); });
      if (set == env.end()) {
        env.push_back(name + suppressions);
      } else {
        *set += " " + suppressions;
      }
    }
    // An extra variable replaces one of the same name.
    for (const std::string& e : extra) {
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
      env.push_back(e);
    }
    return env;
  }

  RunResult RunBare(const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv = {}) const {
    return RunProgram(program, args, Environment(extraEnv), 120, runAsUser);
  }

  // Tests of what a user may not read or write mean nothing to root, who may
  // do both: run as root, they hand the test's folder to an ordinary user and
  // run the program as that user from then on. False when that user cannot
  // run the program here (the build tree is closed to others).
  bool RunAsOrdinaryUser() {
    if (::geteuid() != 0) return true;
    qortest::HandOver(dir, qortest::kNobody);
    runAsUser = static_cast<int>(qortest::kNobody);
    return RunBare({"--version"}).exitCode == 0;
  }

  // With the test's user and administrator stores.
  RunResult Run(const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnv = {}) const {
    std::vector<std::string> all{"--settings", user.string(), "--admin-settings", admin.string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunBare(all, extraEnv);
  }

  RunResult Ok(const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {}) const {
    RunResult r = Run(args, extraEnv);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return r;
  }

  // The user's values of "Part", as export writes them.
  json UserValues() const {
    const RunResult r = Ok({"export"});
    return json::parse(r.out).at("Part");
  }

  // show --json's options, by check button.
  std::map<std::string, json> Options(const std::vector<std::string>& globals = {}) const {
    std::vector<std::string> args = globals;
    args.insert(args.end(), {"show", "--json"});
    const RunResult r = Ok(args);
    std::map<std::string, json> out;
    const json shown = json::parse(r.out);
    for (const json& o : shown.at("options")) out[o.at("button").get<std::string>()] = o;
    return out;
  }

  void Admin(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--admin", "set"};
    all.insert(all.end(), args.begin(), args.end());
    Ok(all);
  }

  std::string program = QOR_OPTIONS_PROGRAM;
  std::optional<qortest::TemporaryStores> stores;
  fs::path dir;
  int runAsUser = -1;
  fs::path user;
  fs::path admin;
};

TEST_F(QorOptions, FreshStoreShowsTheDefaultsAndWritesNothing) {
  const RunResult r = Ok({"show"});
  EXPECT_EQ(r.err, "");

  const struct {
    const char* button;
    bool checked;
  } expected[] = {{"DisplayThread", false},        {"DisplayThreadStd", true},
                  {"DisplayColor", true},          {"DisplayTR", false},
                  {"DisplayVidPanelChkBtn", true}, {"DisplaySurfaceIWO", false}};
  const auto options = Options();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.button);
    ASSERT_TRUE(options.count(e.button));
    EXPECT_TRUE(options.at(e.button).at("onPage").get<bool>());
    EXPECT_EQ(options.at(e.button).at("checked"), e.checked);
    EXPECT_FALSE(options.at(e.button).at("locked").get<bool>());
    EXPECT_FALSE(options.at(e.button).at("changed").get<bool>());
  }
  EXPECT_FALSE(options.at("NonManifoldWarningButton").at("onPage").get<bool>());
  // Showing stored values never writes them.
  EXPECT_FALSE(fs::exists(user));
}

// The page and its warning speak the user's language, on the terminal as in
// the window; the program's own words and messages stay English.
TEST_F(QorOptions, ThePageSpeaksTheUsersLanguageAndTheProgramEnglish) {
  struct Case {
    std::vector<std::string> env;
    const char* option;
    const char* warning;
  };
  const Case cases[] = {
      {{"LANG=de_DE.UTF-8"}, "[ ] Gewinde an Bohrungen und Wellen", "warning: Die Parameter"},
      {{"LANG=en_GB.UTF-8", "LANGUAGE=fr"},
       "[ ] Afficher les filetages",
       "warning: Les paramètres"},
      {{"LANGUAGE=de", "LC_ALL=C.UTF-8"}, "[ ] Show threads on holes", "warning: Technological"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front());
    const RunResult shown = Ok({"show"}, c.env);
    EXPECT_NE(shown.out.find(c.option), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("[open]"), std::string::npos) << shown.out;
    const RunResult set = Ok({"set", "DisplayTR=on", "--cancel"}, c.env);
    EXPECT_NE(set.err.find(c.warning), std::string::npos) << set.err;
    const RunResult bad = Run({"set", "NoSuchOption=on"}, c.env);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("unknown option name 'NoSuchOption'"), std::string::npos) << bad.err;
  }
}

TEST_F(QorOptions, NonManifoldWarningAddsTheSeventhOption) {
  const struct {
    std::vector<std::string> globals;
    std::vector<std::string> env;
    int options;
  } cases[] = {{{}, {}, 6},
               {{"--non-manifold-warning"}, {}, 7},
               {{}, {"QOR_PRT_NON_MANIFOLD_WARNING=1"}, 7},
               {{}, {"QOR_PRT_NON_MANIFOLD_WARNING=0"}, 6},
               {{}, {"QOR_PRT_NON_MANIFOLD_WARNING=TRUE"}, 7},
               {{}, {"QOR_PRT_NON_MANIFOLD_WARNING=yes"}, 7},
               {{}, {"QOR_PRT_NON_MANIFOLD_WARNING=Off"}, 6},
               {{}, {"QOR_PRT_NON_MANIFOLD_WARNING="}, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.globals) + ::testing::PrintToString(c.env));
    std::vector<std::string> args = c.globals;
    args.insert(args.end(), {"show", "--json"});
    const RunResult r = Ok(args, c.env);
    const json shown = json::parse(r.out);
    int onPage = 0;
    for (const json& o : shown.at("options")) onPage += o.at("onPage").get<bool>();
    EXPECT_EQ(onPage, c.options);
  }
}

TEST_F(QorOptions, SetTechnologicalResultWarnsOnceAndStoresOnlyThatOption) {
  const RunResult r = Ok({"set", "DisplayTR=on"});
  EXPECT_EQ(Count(r.err, "warning"), 1) << r.err;
  // The page writes every option; the others are what they show anyway.
  EXPECT_EQ(UserValues(), json::parse(R"({"PRT_Settings_Technological_Result_Parms": 1})"));
  EXPECT_TRUE(Options().at("DisplayTR").at("checked").get<bool>());

  // Already on: no click, so no warning and nothing new stored.
  const std::string before = ReadFile(user);
  const RunResult again = Ok({"set", "PRT_Settings_Technological_Result_Parms=on"});
  EXPECT_EQ(Count(again.err, "warning"), 0) << again.err;
  EXPECT_EQ(ReadFile(user), before);
}

TEST_F(QorOptions, CancelLeavesTheStoreAsItWas) {
  Ok({"set", "DisplayThread=on"});
  const json values = UserValues();
  const std::string bytes = ReadFile(user);

  Ok({"set", "DisplayColor=off", "DisplayTR=on", "--cancel"});
  EXPECT_EQ(UserValues(), values);
  Ok({"reset", "--cancel"});
  EXPECT_EQ(UserValues(), values);
  EXPECT_EQ(ReadFile(user), bytes);
  EXPECT_TRUE(Options().at("DisplayThread").at("checked").get<bool>());
}

TEST_F(QorOptions, OptionsTheUserLeftAsTheyWereKeepFollowingTheAdministrator) {
  auto get = [this](const char* name) { return json::parse(Ok({"get", name, "--json"}).out); };
  Admin({"DisplayColor=off"});
  Ok({"set", "DisplayTR=on"});
  EXPECT_EQ(UserValues(), json::parse(R"({"PRT_Settings_Technological_Result_Parms": 1})"));
  Admin({"DisplayColor=on"});
  json color = get("DisplayColor");
  EXPECT_EQ(color.at("value"), 1) << color;
  EXPECT_EQ(color.at("from"), "administrator") << color;

  // Toggled away and back in one dialog: no user value, whether the option
  // shows its default or the administrator's value.
  Ok({"set", "DisplayThread=on", "DisplayThread=off", "DisplayColor=off", "DisplayColor=on"});
  EXPECT_EQ(UserValues(), json::parse(R"({"PRT_Settings_Technological_Result_Parms": 1})"));
  Admin({"DisplayColor=off"});
  color = get("DisplayColor");
  EXPECT_EQ(color.at("value"), 0) << color;
  EXPECT_EQ(color.at("from"), "administrator") << color;
}

// Holds the write lock of an SQLite file until released, as a program in the
// middle of a save does: readers go on, writers wait.
class HeldWriteLock {
 public:
  explicit HeldWriteLock(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot lock " << file << ": " << sqlite3_errmsg(m_db);
    }
  }
  HeldWriteLock(const HeldWriteLock&) = delete;
  HeldWriteLock& operator=(const HeldWriteLock&) = delete;
  ~HeldWriteLock() { Release(); }
  void Release() {
    if (m_db == nullptr) return;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }

 private:
  sqlite3* m_db = nullptr;
};

TEST_F(QorOptions, ConcurrentSavesOfDifferentOptionsKeepEveryChange) {
  // Each process clicks one option away from what it shows on a store that
  // holds nothing of "Part" (the eighth clicks the first one's option the
  // same way).
  const std::vector<std::pair<std::string, std::string>> clicks = {
      {"DisplayThread=on", "PRT_Settings_Thread"},
      {"DisplayColor=off", "PRT_Settings_SurfaceBased_Color"},
      {"DisplayTR=on", "PRT_Settings_Technological_Result_Parms"},
      {"DisplaySurfaceIWO=on", "PRT_Settings_Surface_IWO"},
      {"DisplayThreadStd=off", "PRT_Settings_Thread_Standard"},
      {"DisplayVidPanelChkBtn=off", "PRT_Settings_Vid_Panel"},
      {"NonManifoldWarningButton=on", "PRT_Settings_NonManifold_Warning"},
      {"DisplayThread=on", "PRT_Settings_Thread"},
  };
  enum class Start { NoFile, EmptyFile, ResetStore };
  const struct {
    Start start;
    const char* name;
  } starts[] = {
      // The programs race to make the file; nothing to hold a lock on.
      {Start::NoFile, "no store yet"},
      // What a program that made the file leaves before its first save: the
      // saves queue and each one makes the tables or finds them made.
      {Start::EmptyFile, "an empty store file"},
      {Start::ResetStore, "a reset store"},
  };
  for (const std::size_t processes : {2U, 4U, 8U}) {
    for (const auto& start : starts) {
      SCOPED_TRACE(std::to_string(processes) + " processes on " + start.name);
      fs::remove(user);
      if (start.start == Start::EmptyFile) WriteFile(user, "");
      if (start.start == Start::ResetStore) {
        Ok({"set", "DisplayThread=on"});
        Ok({"reset"});
        ASSERT_EQ(UserValues(), json::object());
      }

      std::optional<HeldWriteLock> lock;
      if (start.start != Start::NoFile) lock.emplace(user);
      std::vector<RunResult> results(processes);
      // Every name is made before the first program starts: the threads
      // read them while this one waits.
      std::vector<fs::path> traces;
      for (std::size_t i = 0; i < processes; ++i) {
        traces.push_back(dir / ("trace-" + std::to_string(i) + ".jsonl"));
        fs::remove(traces.back());
      }
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < processes; ++i) {
        threads.emplace_back([this, &results, &traces, &clicks, i] {
          results[i] = Run(
              {"--trace", traces[i].string(), "--non-manifold-warning", "set", clicks[i].first});
        });
      }
      if (lock.has_value()) {
        // Every program has loaded the store and clicked; its save waits
        // for the lock. The wait stays well inside the store's busy
        // timeout (five seconds) of the first program that waits.
        std::size_t waiting = 0;
        std::optional<std::chrono::steady_clock::time_point> firstWaits;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waiting < processes && std::chrono::steady_clock::now() < giveUp &&
               (!firstWaits.has_value() ||
                std::chrono::steady_clock::now() - *firstWaits < std::chrono::seconds(3))) {
          waiting = 0;
          for (const fs::path& trace : traces) {
            waiting += ReadFile(trace).find("SaveRepository") != std::string::npos;
          }
          if (waiting > 0 && !firstWaits.has_value()) {
            firstWaits = std::chrono::steady_clock::now();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(waiting, processes) << "programs whose save waited for the lock";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lock->Release();
      }
      for (std::thread& t : threads) t.join();

      json expected = json::object();
      for (std::size_t i = 0; i < processes; ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << Describe(results[i]);
        const std::string& click = clicks[i].first;
        expected[clicks[i].second] = click.substr(click.find('=') + 1) == "on" ? 1 : 0;
      }
      EXPECT_EQ(UserValues(), expected);
    }
  }
}

TEST_F(QorOptions, ResetRestoresTheAdministratorsValuesAndKeepsTheNonManifoldKey) {
  Admin({"PRT_Settings_Thread=1", "PRT_Settings_Vid_Panel=0"});
  const std::vector<std::string> nm{"--non-manifold-warning"};
  Ok({"--non-manifold-warning", "set", "DisplayThread=off", "NonManifoldWarningButton=on",
      "DisplayVidPanelChkBtn=on"});
  EXPECT_EQ(UserValues().at("PRT_Settings_Thread"), 0);
  EXPECT_EQ(UserValues().at("PRT_Settings_NonManifold_Warning"), 1);

  Ok({"--non-manifold-warning", "reset"});
  EXPECT_EQ(UserValues(), json::parse(R"({"PRT_Settings_NonManifold_Warning": 1})"));
  const auto options = Options(nm);
  EXPECT_TRUE(options.at("DisplayThread").at("checked").get<bool>());
  EXPECT_FALSE(options.at("DisplayVidPanelChkBtn").at("checked").get<bool>());
  EXPECT_TRUE(options.at("DisplayThreadStd").at("checked").get<bool>());
  EXPECT_TRUE(options.at("NonManifoldWarningButton").at("checked").get<bool>());
}

TEST_F(QorOptions, AdministratorLockRefusesTheUsersChangeAndSavesNothing) {
  Admin({"DisplayColor=0", "--lock"});

  const RunResult r = Run({"set", "DisplayThread=on", "DisplayColor=on"});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
  EXPECT_NE(r.err.find("qor-options: cannot change DisplayColor (PRT_Settings_SurfaceBased_Color)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("locked by the administrator at the value 0 in '" + admin.string() + "'"),
            std::string::npos)
      << r.err;
  // The click before the refused one is not saved either.
  EXPECT_FALSE(fs::exists(user));

  const auto options = Options();
  EXPECT_TRUE(options.at("DisplayColor").at("locked").get<bool>());
  EXPECT_FALSE(options.at("DisplayColor").at("checked").get<bool>());
  EXPECT_FALSE(options.at("DisplayThread").at("checked").get<bool>());

  // Unlocked, the same change goes through.
  Admin({"DisplayColor", "--unlock"});
  Ok({"set", "DisplayThread=on", "DisplayColor=on"});
  EXPECT_EQ(UserValues().at("PRT_Settings_SurfaceBased_Color"), 1);
  EXPECT_EQ(UserValues().at("PRT_Settings_Thread"), 1);
}

TEST_F(QorOptions, ShowSaysWhyAnOptionIsLockedAndWhatAResetWouldUndo) {
  Admin({"PRT_Settings_Thread=1"});
  Admin({"PRT_Settings_SurfaceBased_Color=0", "--lock"});
  Ok({"set", "DisplayThread=off", "DisplayTR=on"});

  const auto options = Options();
  // Stored 0 against the administrator's 1: shown differently.
  EXPECT_TRUE(options.at("DisplayThread").at("changed").get<bool>());
  EXPECT_TRUE(options.at("DisplayTR").at("changed").get<bool>());
  // Stored 1 where nothing stored shows checked too; stored 0 for an option
  // unchecked by default: no difference.
  EXPECT_FALSE(options.at("DisplayThreadStd").at("changed").get<bool>());
  EXPECT_FALSE(options.at("DisplaySurfaceIWO").at("changed").get<bool>());
  EXPECT_FALSE(options.at("DisplayColor").at("changed").get<bool>());
  EXPECT_TRUE(options.at("DisplayColor").at("locked").get<bool>());
  EXPECT_EQ(options.at("DisplayColor").at("administrator"), 0);
  EXPECT_EQ(options.at("DisplayColor").at("lockStore"), admin.string());

  // In the drawing: a mark on each changed row, and the lock's reason (with
  // the administrator's value and store) under the locked option's row.
  const std::string text = Ok({"show"}).out;
  EXPECT_EQ(Count(text, "<- changed\n"), 2) << text;
  const std::string colorRow =
      "] " + options.at("DisplayColor").at("text").get<std::string>() + "\n";
  const auto row = text.find(colorRow);
  ASSERT_NE(row, std::string::npos) << text;
  const std::string reason = text.substr(
      row + colorRow.size(), text.find('\n', row + colorRow.size()) - row - colorRow.size());
  EXPECT_NE(reason.find("locked by the administrator"), std::string::npos) << text;
  EXPECT_NE(reason.find("value 0"), std::string::npos) << text;
  EXPECT_NE(reason.find(admin.string()), std::string::npos) << text;
}

TEST_F(QorOptions, GetAndListSayWhereEachValueComesFrom) {
  Admin({"PRT_Settings_Thread=1"});
  Admin({"PRT_Settings_SurfaceBased_Color=0", "--lock"});
  WriteFile(dir / "values.json", R"({"Part": {"PRT_Settings_Thread_Standard": 0}})");
  Ok({"import", (dir / "values.json").string()});

  const struct {
    const char* key;
    json value;
    const char* from;
    const char* shows;
    bool locked;
  } expected[] = {
      {.key = "PRT_Settings_Thread",
       .value = 1,
       .from = "administrator",
       .shows = "on",
       .locked = false},
      {.key = "PRT_Settings_Thread_Standard",
       .value = 0,
       .from = "user",
       .shows = "off",
       .locked = false},
      {.key = "PRT_Settings_SurfaceBased_Color",
       .value = 0,
       .from = "administrator",
       .shows = "off",
       .locked = true},
      {.key = "PRT_Settings_Technological_Result_Parms",
       .value = nullptr,
       .from = "unset",
       .shows = "off",
       .locked = false},
      {.key = "PRT_Settings_Vid_Panel",
       .value = nullptr,
       .from = "unset",
       .shows = "on",
       .locked = false},
      {.key = "PRT_Settings_NonManifold_Warning",
       .value = nullptr,
       .from = "unset",
       .shows = "off",
       .locked = false},
      {.key = "PRT_Settings_Surface_IWO",
       .value = nullptr,
       .from = "unset",
       .shows = "off",
       .locked = false},
  };
  const json list = json::parse(Ok({"list", "--json"}).out);
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(list[i].at("key"), expected[i].key);
    EXPECT_EQ(list[i].at("value"), expected[i].value);
    EXPECT_EQ(list[i].at("from"), expected[i].from);
    EXPECT_EQ(list[i].at("shows"), expected[i].shows);
    EXPECT_EQ(list[i].at("locked"), expected[i].locked);
    EXPECT_EQ(json::parse(Ok({"get", expected[i].key, "--json"}).out), list[i]);
  }

  // get prints what the page shows, one line; describe the whole record.
  EXPECT_EQ(Ok({"get", "DisplayColor"}).out, "off\n");
  EXPECT_EQ(Ok({"get", "PRT_Settings_Thread"}).out, "on\n");
  EXPECT_EQ(Ok({"get", "DisplayVidPanelChkBtn"}).out, "on\n");
  const std::string color = Ok({"describe", "DisplayColor"}).out;
  EXPECT_NE(color.find("from: administrator\n"), std::string::npos) << color;
  EXPECT_NE(color.find("lock: locked by the administrator in '" + admin.string() + "'\n"),
            std::string::npos)
      << color;
  const std::string table = Ok({"list"}).out;
  EXPECT_TRUE(std::regex_search(table, std::regex("PRT_Settings_Vid_Panel +- +unset +on +open\n")))
      << table;
  const std::string adminTable = Ok({"--admin", "list"}).out;
  EXPECT_TRUE(
      std::regex_search(adminTable, std::regex("PRT_Settings_SurfaceBased_Color +0 +locked\n")))
      << adminTable;
}

// The fields every command's JSON gives an option mean the same in each.
TEST_F(QorOptions, EveryJsonRecordOfAnOptionSaysTheSameWithTheSameFields) {
  Ok({"set", "DisplayTR=on"});
  Admin({"DisplayColor=off", "--lock"});
  Admin({"DisplayThread=1"});
  const struct {
    const char* button;
    json value;
    const char* from;
    json store;
    bool locked;
    json lockStore;
  } expected[] = {
      {.button = "DisplayTR",
       .value = 1,
       .from = "user",
       .store = user.string(),
       .locked = false,
       .lockStore = nullptr},
      {.button = "DisplayColor",
       .value = 0,
       .from = "administrator",
       .store = admin.string(),
       .locked = true,
       .lockStore = admin.string()},
      {.button = "DisplayThread",
       .value = 1,
       .from = "administrator",
       .store = admin.string(),
       .locked = false,
       .lockStore = nullptr},
      {.button = "DisplaySurfaceIWO",
       .value = nullptr,
       .from = "unset",
       .store = nullptr,
       .locked = false,
       .lockStore = nullptr},
  };
  const json list = json::parse(Ok({"list", "--json"}).out);
  const auto options = Options();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.button);
    const json get = json::parse(Ok({"get", "--json", e.button}).out);
    EXPECT_EQ(get.at("value"), e.value);
    EXPECT_EQ(get.at("from"), e.from);
    EXPECT_EQ(get.at("store"), e.store);
    EXPECT_EQ(get.at("locked"), e.locked);
    EXPECT_EQ(get.at("lockStore"), e.lockStore);
    const json describe = json::parse(Ok({"describe", "--json", e.button}).out);
    const json& show = options.at(e.button);
    const auto inList = std::find_if(list.begin(), list.end(),
                                     [&](const json& o) { return o.at("button") == e.button; });
    ASSERT_NE(inList, list.end());
    EXPECT_EQ(*inList, get);
    for (const char* field : {"key", "button", "value", "from", "store", "shows", "user",
                              "administrator", "locked", "lockStore"}) {
      SCOPED_TRACE(field);
      EXPECT_EQ(describe.at(field), get.at(field));
      EXPECT_EQ(show.at(field), get.at(field));
    }
    // The button's state by name beside its code.
    EXPECT_EQ(show.at("stateName"), get.at("shows") == "on" ? "checked" : "unchecked");
  }
}

TEST_F(QorOptions, DescribeGivesTheSchemasFactsBesideTheRecord) {
  const std::string tr = Ok({"describe", "DisplayTR"}).out;
  for (const char* line : {"key: PRT_Settings_Technological_Result_Parms\n", "button: DisplayTR\n",
                           "kind: on-off (on 1, off 0)\n", "shows when not set: off\n",
                           "the page's reset drops it: yes\n", "on the page: always\n",
                           "from: unset\n", "lock: open\n"}) {
    EXPECT_NE(tr.find(line), std::string::npos) << line << tr;
  }
  const json options = json::parse(Ok({"show", "--json"}).out).at("options");
  const json nm = json::parse(Ok({"describe", "--json", "PRT_Settings_NonManifold_Warning"}).out);
  EXPECT_EQ(nm.at("kind"), "on-off");
  EXPECT_EQ(nm.at("values"), json({{"on", 1}, {"off", 0}}));
  EXPECT_EQ(nm.at("reset"), false);
  EXPECT_EQ(nm.at("needsHostConstant"), true);
  const json tv = json::parse(Ok({"describe", "--json", "DisplayThreadStd"}).out);
  EXPECT_EQ(tv.at("shownWhenNotSet"), "on");
  // The check button's text, as the page shows it.
  for (const json& o : options) {
    if (o.at("button") == "DisplayThreadStd") {
      EXPECT_EQ(tv.at("text"), o.at("text"));
    }
  }
}

TEST_F(QorOptions, ResetWithNamesDropsJustThoseValues) {
  Ok({"--non-manifold-warning", "set", "DisplayTR=on", "DisplayThread=on",
      "NonManifoldWarningButton=off"});
  Ok({"reset", "--cancel", "DisplayTR"});
  EXPECT_EQ(UserValues().at("PRT_Settings_Technological_Result_Parms"), 1) << "--cancel";

  // The non-manifold option too, which the page's reset keeps, and whether
  // or not the page shows it.
  const RunResult r = Ok({"reset", "DisplayTR", "PRT_Settings_NonManifold_Warning", "DisplayTR"});
  EXPECT_NE(r.out.find("Part Design\n"), std::string::npos) << r.out;
  const json values = UserValues();
  EXPECT_FALSE(values.contains("PRT_Settings_Technological_Result_Parms")) << values;
  EXPECT_FALSE(values.contains("PRT_Settings_NonManifold_Warning")) << values;
  EXPECT_EQ(values.at("PRT_Settings_Thread"), 1);
  EXPECT_EQ(Ok({"get", "DisplayTR"}).out, "off\n");
}

TEST_F(QorOptions, QuietSetPrintsNothingButTheWarning) {
  const RunResult r = Ok({"set", "-q", "DisplayTR=on"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
  EXPECT_EQ(Ok({"get", "DisplayTR"}).out, "on\n");
  const RunResult adminSet = Ok({"--admin", "set", "--quiet", "DisplayColor=off", "--lock"});
  EXPECT_EQ(adminSet.out + adminSet.err, "");
  EXPECT_EQ(Ok({"get", "DisplayColor"}).out, "off\n");
}

TEST_F(QorOptions, ImportReadsStandardInputForADash) {
  WriteFile(dir / "values.json", R"({"Part": {"PRT_Settings_Vid_Panel": 0}})");
  const RunResult r =
      RunProgram("/bin/sh",
                 {"-c", R"(exec "$0" --settings "$1" --admin-settings "$2" import - < "$3")",
                  program, user.string(), admin.string(), (dir / "values.json").string()},
                 Environment());
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(UserValues().at("PRT_Settings_Vid_Panel"), 0);
}

// A document is read from a regular file, or from standard input for "-":
// a FIFO without a writer would wait forever, a device hands over whatever
// it makes, and a link may lead anywhere. Each is refused before it is
// read, for import and for apply alike.
TEST_F(QorOptions, DocumentsAreReadOnlyFromARegularFileOrStandardInput) {
  const std::string values = R"({"Part": {"PRT_Settings_Vid_Panel": 0}})";
  const std::string policy =
      R"({"version": 1, "repositories": {"Part": {"PRT_Settings_Vid_Panel": {"value": 0}}}})";
  WriteFile(dir / "values.json", values);
  WriteFile(dir / "policy.json", policy);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "values.json", dir / "values-link.json");
  fs::create_symlink(dir / "policy.json", dir / "policy-link.json");
  fs::create_directories(dir / "folder.json");
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {(dir / "fifo").string(), "is a FIFO"},
      {"/dev/null", "is a device"},
      {(dir / "values-link.json").string(), "is a symbolic link"},
      {(dir / "folder.json").string(), "is a folder"},
  };
  for (const auto& c : cases) {
    for (const bool apply : {false, true}) {
      std::string file = c.file;
      if (apply && file == (dir / "values-link.json").string()) {
        file = (dir / "policy-link.json").string();
      }
      // A policy folder is a folder of documents, read as such.
      if (apply && c.says == "is a folder") continue;
      SCOPED_TRACE(file + (apply ? " (apply)" : " (import)"));
      const RunResult r =
          apply
              ? RunProgram(program, {"--admin-settings", admin.string(), "--admin", "apply", file},
                           Environment(), 20, runAsUser)
              : RunProgram(program, {"--settings", user.string(), "import", file}, Environment(),
                           20, runAsUser);
      EXPECT_EQ(r.exitCode, 1) << Describe(r);
      EXPECT_NE(r.err.find("'" + file + "' " + c.says + ", not a regular file"), std::string::npos)
          << r.err;
      EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
      EXPECT_FALSE(fs::exists(user));
      EXPECT_FALSE(fs::exists(admin));
    }
  }

  // Standard input stays a stream, a pipe included.
  for (const bool apply : {false, true}) {
    SCOPED_TRACE(apply ? "apply -" : "import -");
    const RunResult r = RunProgram(
        "/bin/sh",
        {"-c", R"(printf '%s' "$4" | exec "$0" --settings "$1" --admin-settings "$2" $3 -)",
         program, user.string(), admin.string(), apply ? "--admin apply" : "import",
         apply ? policy : values},
        Environment());
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
  }
  EXPECT_EQ(UserValues().at("PRT_Settings_Vid_Panel"), 0);
  EXPECT_EQ(json::parse(Ok({"get", "DisplayVidPanelChkBtn", "--json"}).out).at("administrator"), 0);
}

// The watcher's first line can only come after it has started to watch;
// until one comes, this makes changes, so the wait never depends on timing.
TEST_F(QorOptions, WatchPrintsEachChangeByAnotherProgramAndEndsOnSigint) {
  std::vector<std::string> args{"--settings", user.string(), "--admin-settings", admin.string(),
                                "watch"};
  BackgroundProgram all(program, args, Environment());
  args.insert(args.end(), {"--json", "DisplayColor"});
  BackgroundProgram color(program, args, Environment());

  std::optional<std::string> line;
  for (int attempt = 0; attempt < 50 && !line; ++attempt) {
    Ok({"set", "-q", attempt % 2 == 0 ? "DisplayThread=on" : "DisplayThread=off"});
    line = all.ReadLine(200);
  }
  ASSERT_TRUE(line.has_value()) << "watch printed nothing";
  EXPECT_TRUE(std::regex_match(*line, std::regex("PRT_Settings_Thread +[01] +user +o(n|ff) +open")))
      << *line;
  while (all.ReadLine(300)) {
  }
  // A lock set by the administrator, in the other store.
  Admin({"DisplayColor=off", "--lock"});
  const std::optional<std::string> locked = all.ReadLine(5000);
  ASSERT_TRUE(locked.has_value());
  EXPECT_TRUE(std::regex_match(
      *locked, std::regex("PRT_Settings_SurfaceBased_Color +0 +administrator +off +locked by "
                          "the administrator in '" +
                          admin.string() + "'")))
      << *locked;
  EXPECT_EQ(all.ReadLine(300), std::nullopt) << "one line per change";

  // The watcher of one option heard of its changes only (the page's save
  // stores every option), as JSON lines, the last one the lock.
  json record = json::object();
  for (std::optional<std::string> l;
       (l = color.ReadLine(5000)) && !record.value("locked", false);) {
    record = json::parse(*l);
    EXPECT_EQ(record.at("key"), "PRT_Settings_SurfaceBased_Color") << *l;
  }
  EXPECT_EQ(record.value("locked", false), true);
  EXPECT_EQ(record.value("lockStore", json()), admin.string());
  EXPECT_EQ(record.value("value", json()), 0);

  for (BackgroundProgram* watcher : {&all, &color}) {
    const RunResult end = watcher->Stop(SIGINT);
    EXPECT_EQ(end.exitCode, 0) << Describe(end);
    EXPECT_EQ(end.err, "");
  }
}

TEST_F(QorOptions, ExportAndImportCarryTheUsersValues) {
  Ok({"set", "DisplayTR=on", "DisplayColor=off"});
  const fs::path file = dir / "exported.json";
  Ok({"export", file.string()});
  EXPECT_EQ(json::parse(ReadFile(file)).at("Part"), UserValues());

  // Into a fresh store.
  user = dir / "other.sqlite";
  EXPECT_EQ(UserValues(), json::object());
  Ok({"import", file.string()});
  EXPECT_EQ(json::parse(ReadFile(file)).at("Part"), UserValues());

  // The not-set value is what a key without a value reads as: importing it
  // stores nothing.
  WriteFile(file, R"({"Part": {"PRT_Settings_Vid_Panel": 0, "PRT_Settings_Thread": -2}})");
  Ok({"import", file.string()});
  const json values = UserValues();
  EXPECT_EQ(values.at("PRT_Settings_Vid_Panel"), 0);
  EXPECT_FALSE(values.contains("PRT_Settings_Thread")) << values;
  // Keys the document does not name keep their values.
  EXPECT_EQ(values.at("PRT_Settings_SurfaceBased_Color"), 0);
}

TEST_F(QorOptions, ValuesThePageNeverWritesAreRefusedAtTheDoor) {
  const fs::path file = dir / "values.json";
  WriteFile(file, R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": -7}})");
  const struct {
    std::vector<std::string> args;
    std::string key;
  } cases[] = {
      {{"--admin", "set", "DisplayThread=5"}, "PRT_Settings_Thread"},
      {{"--admin", "set", "DisplayColor=on", "PRT_Settings_Vid_Panel=-1", "--lock"},
       "PRT_Settings_Vid_Panel"},
      {{"--admin", "set", "DisplayTR=2147483647"}, "PRT_Settings_Technological_Result_Parms"},
      {{"import", file.string()}, "PRT_Settings_Vid_Panel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("on (1), off (0) or -2 (not set)"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_FALSE(fs::exists(user));
    EXPECT_FALSE(fs::exists(admin));
  }
  // The not-set value is one the page writes.
  Admin({"DisplayThread=-2"});
  EXPECT_EQ(json::parse(Ok({"get", "DisplayThread", "--json"}).out).at("administrator"), -2);
}

TEST_F(QorOptions, ExportThenImportRoundTripsWithLockedKeys) {
  Ok({"set", "DisplayThread=on", "DisplayTR=on", "DisplayColor=off"});
  // A value the page never writes, stored by another program through the
  // repository: the page shows it by its load rule, and it exports.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(user.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO setting(repository, name, value)"
                           " VALUES ('Part', 'PRT_Settings_Surface_IWO', 5)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close_v2(db);
  }
  // Locked over the user's value (1 under 0), and at the user's value.
  Admin({"PRT_Settings_Thread=0", "PRT_Settings_SurfaceBased_Color=0", "--lock"});
  const json before = UserValues();
  EXPECT_EQ(before, json::parse(R"({"PRT_Settings_Thread": 1, "PRT_Settings_SurfaceBased_Color": 0,
      "PRT_Settings_Technological_Result_Parms": 1, "PRT_Settings_Surface_IWO": 5})"));

  const fs::path file = dir / "exported.json";
  Ok({"export", file.string()});
  const std::string bytes = ReadFile(user);
  const RunResult imported = Ok({"import", file.string()});
  EXPECT_NE(imported.out.find("imported 0 settings"), std::string::npos) << imported.out;
  EXPECT_EQ(UserValues(), before);
  EXPECT_EQ(ReadFile(user), bytes);

  // What a locked key reads as is no change either; a real change to a
  // locked key is refused, and nothing of the document is applied.
  WriteFile(file, R"({"Part": {"PRT_Settings_Thread": 0, "PRT_Settings_Vid_Panel": 0}})");
  Ok({"import", file.string()});
  EXPECT_EQ(UserValues().at("PRT_Settings_Vid_Panel"), 0);
  EXPECT_EQ(UserValues().at("PRT_Settings_Thread"), 1);
  WriteFile(file,
            R"({"Part": {"PRT_Settings_SurfaceBased_Color": 1, "PRT_Settings_Vid_Panel": 1}})");
  const RunResult refused = Run({"import", file.string()});
  EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
  EXPECT_NE(refused.err.find("PRT_Settings_SurfaceBased_Color"), std::string::npos) << refused.err;
  EXPECT_EQ(UserValues().at("PRT_Settings_Vid_Panel"), 0);
}

TEST_F(QorOptions, ImportIsValidatedWholeAndAppliesNothingOnAnyError) {
  const char* documents[] = {
      R"({"Part": {"PRT_Settings_Thread": 1,)",
      R"([])",
      R"({"Other": {"PRT_Settings_Thread": 1}})",
      R"({"Part": {"PRT_Settings_Thread": 1}, "Other": {}})",
      R"({"Part": [1]})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Bogus": 1}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "DisplayTR": 1}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": 2147483648}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": -2147483649}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": 18446744073709551615}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": 1.5}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": "1"}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": true}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": null}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": false}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": "on"}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": 2}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": -1}})",
      R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Vid_Panel": 1e400}})",
      R"({"Part": {"PRT_Settings_Thread": 1}} {"Part": {}})",
      R"({"Part": {"PRT_Settings_Thread": 1}}})",
  };
  const fs::path file = dir / "bad.json";
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    WriteFile(file, document);
    const RunResult r = Run({"import", file.string()});
    // Whatever the document gets wrong, one code: that of a command line
    // asking for something invalid.
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("; nothing was imported\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qor-options: '" + file.string() + "'"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_FALSE(fs::exists(user));
  }
}

TEST_F(QorOptions, ImportRefusesLockedKeysUnlessAskedToSkipThem) {
  Admin({"PRT_Settings_Thread=0", "--lock"});
  const fs::path file = dir / "values.json";
  WriteFile(file, R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Surface_IWO": 1}})");

  const RunResult refused = Run({"import", file.string()});
  EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
  EXPECT_NE(refused.err.find("PRT_Settings_Thread"), std::string::npos) << refused.err;
  EXPECT_EQ(UserValues(), json::object());

  const RunResult skipped = Ok({"import", file.string(), "--skip-locked"});
  EXPECT_NE(skipped.err.find("skipped the locked keys PRT_Settings_Thread"), std::string::npos)
      << skipped.err;
  EXPECT_EQ(UserValues(), json::parse(R"({"PRT_Settings_Surface_IWO": 1})"));
}

TEST_F(QorOptions, TraceFollowsTheHostsFlow) {
  const fs::path trace = dir / "trace.jsonl";
  Ok({"--trace", trace.string(), "set", "DisplayTR=on"});

  std::vector<json> entries;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) entries.push_back(json::parse(line));
  ASSERT_FALSE(entries.empty());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].at("seq"), i + 1) << entries[i];
  }

  // The host's flow, in order; other entries may come in between.
  const std::vector<std::string> flow = {
      "host:LoadModule",
      "QORIPrtPropertyEditorFactory::HandlesEditor",
      "QORIPrtPropertyEditorFactory::CreateEditor",
      "QORIPrtPropertyEditorFactory::Release",
      "QORIUserSettings::BuildEditor",
      "QORIUserSettings::SetUserSettingsValue",
      "ThrowWarningPanel",
      "QORIUserSettings::CommitModification",
      "QORSysSettingRepository::SaveRepository",
      "QORIUserSettings::SetUserSettingsValue",
      "QORIUserSettings::Release",
  };
  std::size_t next = 0;
  std::size_t warnedAt = 0;
  std::size_t trWrittenAt = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string call = entries[i].at("call");
    if (next < flow.size() && call == flow[next]) {
      if (call == "ThrowWarningPanel") warnedAt = i;
      ++next;
    }
    if (call == "QORSysSettingRepository::WriteAttr" &&
        entries[i].at("args").at(0) == "PRT_Settings_Technological_Result_Parms" &&
        entries[i].at("args").at(1) == 1) {
      trWrittenAt = i;
    }
    if (call == "QORIPrtPropertyEditorFactory::HandlesEditor" ||
        call == "QORIPrtPropertyEditorFactory::CreateEditor") {
      EXPECT_EQ(entries[i].at("args"), json::array({"QORPrtPropertyEditor"}));
    }
  }
  EXPECT_EQ(next, flow.size()) << "the flow stops before " << flow[std::min(next, flow.size() - 1)];
  // The page warns before it stores the technological-result value.
  EXPECT_GT(trWrittenAt, warnedAt);
}

TEST_F(QorOptions, ErrorsSayWhatFailedInOneSentenceWithTheirExitCode) {
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "junk");
  WriteFile(dir / "junk" / "libQORPartDesignSettings.so", "not a shared library");
  const std::string nowhere = (dir / "no" / "such" / "folder" / "file").string();
  WriteFile(dir / "twice.json",
            R"({"Part": {"PRT_Settings_Thread": 1, "PRT_Settings_Thread": 0}})");
  WriteFile(dir / "bad.json", "{\"Part\": {\n  \"PRT_Settings_Thread\": }}");

  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // a regular expression the one line must match
  } cases[] = {
      {{}, 2, "no command given; the commands are show, set, "},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'; the commands are show, set, "},
      {{"--settings", "x", "sho", "DisplayTR"}, 2, "unknown command 'sho'"},
      {{"help", "sho"}, 2, "unknown command 'sho'; the commands are show, set, "},
      {{"set"}, 2, "set needs at least one NAME=on or NAME=off"},
      {{"set", "Bogus=on"},
       2,
       "unknown option name 'Bogus'; valid names are DisplayThread \\(PRT_Settings_Thread\\), "
       ".*DisplaySurfaceIWO \\(PRT_Settings_Surface_IWO\\)"},
      {{"get", "PRT_Settings_Nope"}, 2, "unknown option name 'PRT_Settings_Nope'"},
      {{"set", "DisplayThread=maybe"}, 2, "malformed value 'maybe' for DisplayThread"},
      {{"set", "DisplayThread"},
       2,
       "malformed assignment 'DisplayThread': write NAME=on or NAME=off"},
      {{"--admin", "set", "DisplayColor"},
       2,
       "malformed assignment 'DisplayColor': write KEY=VALUE \\(VALUE on, off, 1, 0 or -2\\), or "
       "KEY alone with --lock or --unlock"},
      {{"set", "NonManifoldWarningButton=on"}, 2, "only with --non-manifold-warning"},
      {{"set", "DisplayThread=on", "--lock"}, 2, "add --admin"},
      {{"--admin", "set", "PRT_Settings_Thread=1", "--lock", "--unlock"}, 2, "excludes"},
      {{"--admin", "watch"},
       2,
       "--admin applies to show, set, reset, get, describe, list, export and apply only"},
      {{"--admin", "reset"}, 2, "--admin reset needs the names of the options"},
      {{"--admin", "set", "PRT_Settings_Thread=12x"}, 2, "malformed value '12x'"},
      {{"--admin", "set", "PRT_Settings_Thread=2147483648"}, 2, "malformed value '2147483648'"},
      {{"--module-path", (dir / "empty").string(), "show"},
       1,
       "cannot load module QORPartDesignSettings: libQORPartDesignSettings.so not found in " +
           (dir / "empty").string()},
      {{"--module-path", (dir / "junk").string(), "show"},
       1,
       "cannot load module " + (dir / "junk").string() + "/libQORPartDesignSettings.so: "},
      {{"--trace", nowhere, "show"},
       1,
       "cannot write the trace '" + nowhere + "': No such file or directory\n"},
      {{"export", nowhere}, 1, "cannot write '" + nowhere + "'"},
      {{"import", nowhere}, 1, "cannot read '" + nowhere + "'"},
      // Operands are echoed escaped and cut, never raw.
      {{"get", "\x1b[31mDisplayTR\x07"}, 2, "unknown option name '\\\\x1b\\[31mDisplayTR\\\\x07'"},
      {{"get", std::string(130000, 'A')},
       2,
       "unknown option name 'A{64}'\\.\\.\\. \\(130000 bytes\\); valid names"},
      {{"set", "DisplayTR=\x1b]0;x"}, 2, "malformed value '\\\\x1b\\]0;x'"},
      {{"--bogus" + std::string(5000, 'B'), "show"}, 2, "B\\.\\.\\. \\(5007 bytes\\)"},
      // An empty value is no value.
      {{"--trace", "", "show"}, 2, "--trace: needs a value, not an empty one"},
      {{"--module-path", "", "show"}, 2, "--module-path: needs a value, not an empty one"},
      // A page no schema shows, before or after the command.
      {{"--page", "Nope", "show"},
       2,
       "unknown page 'Nope'; the pages are Part \\(see qor-options pages\\)"},
      {{"get", "DisplayTR", "--page", "../Part"}, 2, "unknown page '\\.\\./Part'"},
      // Documents: regular files, and each key once.
      {{"import", "/dev/zero"}, 1, "'/dev/zero' is a device, not a regular file"},
      // Bad JSON: where and what, in words, not the parser's exception.
      {{"import", (dir / "bad.json").string()},
       2,
       "'" + (dir / "bad.json").string() +
           "' is not valid JSON: at line 2, column 26: syntax error while parsing value - "
           "unexpected '\\}'.*; nothing was imported\n"},
      {{"import", (dir / "twice.json").string()},
       2,
       "names 'PRT_Settings_Thread' twice in one object; nothing was imported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_LT(r.err.size(), 1000u) << r.err.substr(0, 1000);
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^qor-options: .*" + c.message)))
        << r.err.substr(0, 1000);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(user));
  }

  // The same for what comes before the command: an empty store path, a
  // switch of the environment spelled as no switch is.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  } global[] = {
      {{"--settings", "", "show"}, {}, "--settings: needs a value, not an empty one"},
      {{"--admin-settings", "", "show"}, {}, "--admin-settings: needs a value, not an empty one"},
      {{"show"},
       {"QOR_PRT_NON_MANIFOLD_WARNING=maybe"},
       "QOR_PRT_NON_MANIFOLD_WARNING is 'maybe'; write 1, true, yes or on, or 0, false, no or off"},
  };
  for (const auto& c : global) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + ::testing::PrintToString(c.env));
    const RunResult r = RunBare(c.args, c.env);
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_NE(r.err.find("qor-options: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Output that never reached standard output is an error, for every command
// that writes there, whether the disk is full or the stream closed.
TEST_F(QorOptions, AFailedWriteToStandardOutputIsAnError) {
  Ok({"set", "DisplayTR=on"});
  WriteFile(dir / "values.json", R"({"Part": {"PRT_Settings_Vid_Panel": 0}})");
  // A policy that changes the administrator store, for a dry run to print.
  WriteFile(dir / "policy.json",
            R"({"version": 1, "repositories": {"Part": {"PRT_Settings_Thread": )"
            R"({"value": 1, "locked": true}}}})");
  const std::vector<std::vector<std::string>> commands = {
      {"show"},
      {"show", "--json"},
      {"list"},
      {"list", "--json"},
      {"get", "DisplayTR"},
      {"get", "--json", "DisplayTR"},
      {"describe", "DisplayTR"},
      {"set", "DisplayThread=on"},
      {"reset", "DisplayThread"},
      {"export"},
      {"import", (dir / "values.json").string()},
      {"help", "set"},
      {"--help"},
      {"--version"},
      {"--admin", "list"},
      {"--admin", "export"},
      {"--admin", "apply", "--dry-run", (dir / "policy.json").string()},
  };
  const struct {
    const char* redirection;
    const char* why;
  } outputs[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const auto& o : outputs) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(o.redirection) + " " + ::testing::PrintToString(command));
      std::vector<std::string> args{
          "-c",          std::string(R"(exec "$0" "$@" )") + o.redirection,
          program,       "--settings",
          user.string(), "--admin-settings",
          admin.string()};
      args.insert(args.end(), command.begin(), command.end());
      const RunResult r = RunProgram("/bin/sh", args, Environment());
      EXPECT_EQ(r.exitCode, 1) << Describe(r);
      EXPECT_NE(
          r.err.find(std::string("qor-options: cannot write to standard output: ") + o.why + "\n"),
          std::string::npos)
          << r.err;
    }
  }
  // Without standard output the store was never written through it.
  EXPECT_EQ(Ok({"get", "DisplayTR"}).out, "on\n");
  Ok({"list"});
}

// Standard error and the trace are output too: a warning, a message or a
// trace entry that was lost makes the run a failure, though nothing is left
// to say so but the exit code.
TEST_F(QorOptions, LostStandardErrorOrAnIncompleteTraceIsAnError) {
  const struct {
    const char* what;
    const char* redirection;
    std::vector<std::string> args;
    const char* trShows;  // what was asked still happened: only its report was lost
  } rows[] = {
      // The page's warning.
      {"warning to a full disk", "2>/dev/full", {"set", "DisplayTR=on"}, "on\n"},
      {"warning to a closed stream", "2>&-", {"set", "DisplayTR=on"}, "on\n"},
      // The program's own message.
      {"message to a full disk", "2>/dev/full", {"set", "--cancel", "DisplayTR=on"}, "off\n"},
      {"an incomplete trace", "", {"--trace", "/dev/full", "set", "DisplayTR=on"}, "on\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Ok({"set", "-q", "DisplayTR=off"});
    std::vector<std::string> args{"-c", std::string(R"(exec "$0" "$@" )") + row.redirection,
                                  program, "--settings", user.string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const RunResult r = RunProgram("/bin/sh", args, Environment());
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(Ok({"get", "DisplayTR"}).out, row.trShows);
  }
}

// A page whose texts cannot be read is never drawn with its widgets' names
// in their place: the command fails, naming the file, before any click.
TEST_F(QorOptions, APageWhoseTextsCannotBeReadIsAnErrorNamingTheFile) {
  const fs::path installed = fs::path(QOR_BUILD_DIR) / "share/qor/resources";
  const fs::path resources = dir / "resources";
  const fs::path page = resources / "QORPrtPropertyFrame.qres";
  const fs::path german = resources / "de/QORPrtPropertyFrame.qres";
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string names;  // what the message names
    const char* lang;
  } rows[] = {
      {"a malformed line", [&] { std::ofstream(page, std::ios::app) << "no equals sign\n"; },
       page.string() + ":", "C"},
      {"a bad escape", [&] { std::ofstream(page, std::ios::app) << "Extra = a\\q\n"; },
       page.string() + ":", "C"},
      {"a malformed translation",
       [&] { std::ofstream(german, std::ios::app) << "no equals sign\n"; }, german.string() + ":",
       "de_DE.UTF-8"},
      {"no page file", [&] { fs::remove(page); }, "QORPrtPropertyFrame.qres", "C"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(resources);
    fs::copy(installed, resources, fs::copy_options::recursive);
    row.spoil();
    const std::vector<std::string> env{"QOR_RESOURCE_PATH=" + resources.string(),
                                       std::string("LANG=") + row.lang};
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"show"}, {"set", "DisplayTR=on"}, {"reset"}}) {
      SCOPED_TRACE(command.front());
      const RunResult r = Run(command, env);
      EXPECT_EQ(r.exitCode, 1) << Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
      EXPECT_TRUE(r.err.starts_with("qor-options: ")) << r.err;
      EXPECT_NE(r.err.find(row.names), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("DisplayThread"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(user));
    }
  }
}

// The program takes the page's keys, buttons and values from the settings
// schema it finds on the resource path, and the page decides what it reads,
// writes and locks; a schema that says otherwise would have the program
// click one option and report another. Every command that loads the page
// refuses such a schema, naming its file, before any click; the commands
// that read the stores alone say in their JSON which schema they used.
TEST_F(QorOptions, ASchemaThatDoesNotDescribeThePageIsRefusedBeforeAnyClick) {
  Admin({"DisplayColor=off", "--lock"});
  const fs::path installed = fs::path(QOR_BUILD_DIR) / "share/qor/resources";
  const json real = json::parse(ReadFile(installed / "Part.schema.json"));
  const fs::path crafted = dir / "crafted";
  const fs::path schemaFile = crafted / "Part.schema.json";
  const auto keyOf = [](json& schema, const char* button) -> json& {
    for (json& k : schema.at("keys")) {
      if (k.at("button") == button) return k;
    }
    throw std::runtime_error(std::string("no button ") + button);
  };
  const struct {
    const char* what;
    std::function<void(json&)> craft;
    std::string says;
    bool seenOnlyOnceWritten = false;  // the page writes it, then shows it
    bool unreadable = false;           // no schema of this format: refused as it is read
  } rows[] = {
      {"the locked key renamed",
       [&](json& s) { keyOf(s, "DisplayColor")["key"] = "PRT_Settings_SurfaceBased_Colour"; },
       "the key of DisplayColor is PRT_Settings_SurfaceBased_Color of Part, not "
       "PRT_Settings_SurfaceBased_Colour of Part"},
      {"two keys swapped",
       [&](json& s) {
         std::swap(keyOf(s, "DisplayThread")["key"], keyOf(s, "DisplayColor")["key"]);
       },
       "the key of DisplayThread is PRT_Settings_Thread of Part, not "
       "PRT_Settings_SurfaceBased_Color"},
      {"two buttons swapped",
       [&](json& s) {
         std::swap(keyOf(s, "DisplayThread")["button"], keyOf(s, "DisplayTR")["button"]);
       },
       ", which the schema does not name"},
      {"an option left out",
       [&](json& s) {
         json& keys = s.at("keys");
         keys.erase(std::find_if(keys.begin(), keys.end(), [](const json& k) {
           return k.at("button") == "DisplayVidPanelChkBtn";
         }));
       },
       "the QORDlgLock LockPanelVid, which the schema does not name"},
      {"the load rule of an open option changed",
       [&](json& s) {
         keyOf(s, "DisplayTR")["loadRule"] = "non-zero";
         keyOf(s, "DisplayTR")["shownWhenNotSet"] = "on";
       },
       "the page shows DisplayTR off for no stored value, which the schema says shows on"},
      {"the values of the locked option swapped",
       [&](json& s) {
         keyOf(s, "DisplayColor")["values"] = {{"on", 0}, {"off", 1}};
       },
       "the page shows DisplayColor off for the locked value 0, which the schema says shows on"},
      {"another resource file", [&](json& s) { s["resourceFile"] = "QORPrtOtherFrame"; },
       "the page takes its texts from QORPrtPropertyFrame, not from QORPrtOtherFrame"},
      {.what = "the values of an open option swapped",
       .craft =
           [&](json& s) {
             keyOf(s, "DisplaySurfaceIWO")["values"] = {{"on", 0}, {"off", 1}};
           },
       .says = "the page stores 1 for PRT_Settings_Surface_IWO while it shows DisplaySurfaceIWO "
               "on, and the schema reads that value as off",
       .seenOnlyOnceWritten = true},
      {.what = "a value added",
       .craft = [&](json& s) { keyOf(s, "DisplayColor")["values"]["unknown"] = 2; },
       .says = "(PRT_Settings_SurfaceBased_Color): \"values\" has an unknown member 'unknown'",
       .unreadable = true},
      {.what = "a value left out",
       .craft = [&](json& s) { keyOf(s, "DisplayColor")["values"].erase("off"); },
       .says = "(PRT_Settings_SurfaceBased_Color): \"values\" has no member \"off\"",
       .unreadable = true},
      {.what = "another kind",
       .craft = [&](json& s) { keyOf(s, "DisplayColor")["kind"] = "number"; },
       .says = "(PRT_Settings_SurfaceBased_Color): \"kind\" must be \"on-off\"",
       .unreadable = true},
  };
  std::vector<std::vector<std::string>> commands{{"show"},
                                                 {"show", "--json"},
                                                 {"set", "DisplaySurfaceIWO=on"},
                                                 {"reset"},
                                                 {"reset", "DisplayTR"},
                                                 {"import", (dir / "values.json").string()},
                                                 {"--admin", "set", "DisplayTR=1"},
                                                 {"--admin", "reset", "DisplayTR"}};
  if (RunBare({"help", "screenshot"}).exitCode == 0) {
    commands.push_back({"screenshot", (dir / "page.png").string()});
    // Offscreen, the window would wait for a person who never comes: only
    // a refusal before it opens ends the run.
    commands.push_back({"gui"});
  }
  WriteFile(dir / "values.json", R"({"Part": {"PRT_Settings_Technological_Result_Parms": 1}})");
  const std::string adminBytes = ReadFile(admin);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(crafted);
    fs::create_directories(crafted);
    json schema = real;
    row.craft(schema);
    WriteFile(schemaFile, schema.dump(2));
    const std::vector<std::string> env{
        "QOR_RESOURCE_PATH=" + crafted.string() + ":" + installed.string(),
        "QT_QPA_PLATFORM=offscreen"};
    const std::string refused = row.unreadable ? "settings schema '" + schemaFile.string() + "': "
                                               : "the settings schema '" + schemaFile.string() +
                                                     "' does not describe the page Part the module "
                                                     "QORPartDesignSettings builds: ";
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(::testing::PrintToString(command));
      // Nothing on the page tells these values apart until it writes one,
      // which only a click makes it do.
      if (row.seenOnlyOnceWritten && command.front() != "set") continue;
      const RunResult r = Run(command, env);
      EXPECT_EQ(r.exitCode, 1) << Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
      // The window shows every page that can be shown; it refuses to open
      // when none can, saying why for each. (A schema it cannot read names
      // no page to it: the Part module's editor is left without one.)
      const bool window = command.front() == "gui" || command.front() == "screenshot";
      const std::string windowRefused =
          row.unreadable
              ? "no settings page can be shown: the module "
              : "no settings page can be shown: the page Part cannot be shown: " + refused;
      EXPECT_TRUE(r.err.starts_with("qor-options: " + (window ? windowRefused : refused))) << r.err;
      if (window && row.unreadable) {
        EXPECT_NE(r.err.find("so its page is left out; " + refused), std::string::npos) << r.err;
      }
      EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
      if (!row.unreadable) {
        EXPECT_TRUE(r.err.ends_with("; nothing was saved\n")) << r.err;
      }
      EXPECT_FALSE(fs::exists(user));
      EXPECT_TRUE(ReadFile(admin) == adminBytes) << "the administrator store changed";
      EXPECT_FALSE(fs::exists(dir / "page.png"));
    }
    // get, list and describe read the stores alone, and name the schema
    // they took the key from (one they cannot read, they refuse).
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"get", "--json", "DisplayTR"},
                                               {"describe", "--json", "DisplayTR"},
                                               {"list", "--json"}}) {
      SCOPED_TRACE(::testing::PrintToString(command));
      const RunResult r = Run(command, env);
      if (row.unreadable) {
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_TRUE(r.err.starts_with("qor-options: " + refused)) << r.err;
        continue;
      }
      ASSERT_EQ(r.exitCode, 0) << Describe(r);
      json records = json::parse(r.out);
      if (!records.is_array()) records = json::array({records});
      for (const json& option : records) EXPECT_EQ(option.at("schema"), schemaFile.string());
    }
  }
  // With the schema the module's build wrote, every command names that one.
  const fs::path own = installed / "Part.schema.json";
  EXPECT_TRUE(fs::equivalent(
      json::parse(Ok({"get", "--json", "DisplayColor"}).out).at("schema").get<std::string>(), own));
  EXPECT_TRUE(fs::equivalent(Options().at("DisplayColor").at("schema").get<std::string>(), own));
  Ok({"set", "DisplaySurfaceIWO=on"});
}

// Files written for the person replace a regular file or make a new one,
// and nothing else: a FIFO, a device node or a link stays as it was (a link
// is never written through), and no temporary file is left behind.
TEST_F(QorOptions, ExportAndScreenshotReplaceOnlyARegularFile) {
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<fs::path> targets{fifo};
  // A device node of its own needs root; /dev/null stands for one otherwise
  // (the refusal comes before anything is written, beside it or onto it).
  const fs::path device = dir / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    targets.push_back(device);
  } else {
    targets.emplace_back("/dev/null");
  }
  const fs::path kept = dir / "kept.txt";
  WriteFile(kept, "the person's own file\n");
  fs::create_symlink(kept, dir / "link-to-a-file");
  fs::create_symlink(fifo, dir / "link-to-a-fifo");
  fs::create_symlink(dir / "nowhere", dir / "dangling-link");
  for (const char* link : {"link-to-a-file", "link-to-a-fifo", "dangling-link"}) {
    targets.push_back(dir / link);
  }
  std::vector<std::vector<std::string>> commands{{"export"}};
  // The windowed commands are there only when the program was built with Qt.
  if (RunBare({"help", "screenshot"}).exitCode == 0) commands.push_back({"screenshot"});
  const auto entries = [this] {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
  };
  const std::set<fs::path> entriesBefore = entries();
  for (const std::vector<std::string>& command : commands) {
    for (const fs::path& target : targets) {
      SCOPED_TRACE(command.front() + " " + target.string());
      const auto before = fs::symlink_status(target).type();
      std::vector<std::string> args = command;
      args.push_back(target.string());
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << Describe(r);
      EXPECT_NE(r.err.find("cannot write "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(target.string() + "': it is not a regular file"), std::string::npos)
          << r.err;
      EXPECT_EQ(fs::symlink_status(target).type(), before);
    }
  }
  EXPECT_EQ(ReadFile(kept), "the person's own file\n");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(entries(), entriesBefore) << "no temporary file left";

  // A regular file is replaced whole, keeping its mode.
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const fs::path file = dir / "replaced";
    WriteFile(file, "old\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> args = command;
    args.push_back(file.string());
    Ok(args);
    const std::string written = ReadFile(file);
    EXPECT_TRUE(written.starts_with(command.front() == "export" ? "{" : "\x89PNG")) << written;
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(file);
  }
  EXPECT_EQ(entries(), entriesBefore) << "no temporary file left";
}

// check reads every store the session reads, whole, and changes nothing: a
// sound or missing store passes; a damaged one is named with its damage and
// the exit status is 1, its bytes as they were.
TEST_F(QorOptions, CheckNamesEachStoreAndADamagedOneWithoutChangingIt) {
  Ok({"set", "DisplayThread=on", "DisplayTR=on"});
  const RunResult sound = Ok({"check"});
  EXPECT_NE(sound.out.find("user store '" + user.string() + "': sound\n"), std::string::npos)
      << sound.out;
  EXPECT_NE(sound.out.find("administrator store '" + admin.string() + "': missing"),
            std::string::npos)
      << sound.out;
  EXPECT_EQ(sound.err, "");

  // A b-tree page whose header is not one: SQLite finds it only where it
  // reads that page, and the check reads them all.
  std::string bytes = ReadFile(user);
  ASSERT_GE(bytes.size(), 8192U);
  bytes.replace(4096, 8, std::string("\x0d\xff\xff\xff\xff\xff\xff\xff", 8));
  WriteFile(user, bytes);
  const RunResult damaged = Run({"check"});
  EXPECT_EQ(damaged.exitCode, 1) << Describe(damaged);
  EXPECT_NE(damaged.out.find("user store '" + user.string() + "': damaged\n"), std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.err.find("qor-options: the user store '" + user.string() + "' is damaged: "),
            std::string::npos)
      << damaged.err;
  EXPECT_EQ(ReadFile(user), bytes) << "the check changes nothing";

  const RunResult asJson = Run({"check", "--json"});
  EXPECT_EQ(asJson.exitCode, 1) << Describe(asJson);
  const json document = json::parse(asJson.out);
  EXPECT_FALSE(document.at("sound").get<bool>());
  EXPECT_EQ(document.at("stores").at(0).at("store"), user.string());
  EXPECT_EQ(document.at("stores").at(0).at("verdict"), "damaged");
}

// After Cancel the page is drawn as it stays, and the program says that
// nothing was saved.
TEST_F(QorOptions, CancelDrawsWhatStaysAndSaysNothingWasSaved) {
  Ok({"set", "DisplayThread=on"});
  const RunResult reset = Ok({"reset", "--cancel"});
  EXPECT_EQ(reset.err, "qor-options: cancelled; nothing was saved\n");
  EXPECT_EQ(reset.out, Ok({"show"}).out);
  const RunResult set = Ok({"set", "--cancel", "DisplayTR=on"});
  EXPECT_NE(set.err.find("warning: "), std::string::npos) << set.err;
  EXPECT_NE(set.err.find("qor-options: cancelled; nothing was saved\n"), std::string::npos)
      << set.err;
  EXPECT_EQ(set.out, Ok({"show"}).out);
  EXPECT_EQ(Ok({"get", "DisplayTR"}).out, "off\n");
}

TEST_F(QorOptions, ATraceAppendedByTwoRunsMarksWhereEachStarts) {
  const fs::path trace = dir / "trace.jsonl";
  Ok({"--trace", trace.string(), "show"});
  Ok({"--trace", trace.string(), "get", "DisplayTR"});
  std::istringstream lines(ReadFile(trace));
  std::vector<json> starts;
  json previous;
  for (std::string line; std::getline(lines, line);) {
    const json entry = json::parse(line);
    if (entry.at("call") == "host:TraceStart") {
      EXPECT_EQ(entry.at("seq"), 1);
      starts.push_back(entry);
    } else {
      EXPECT_EQ(entry.at("seq"), previous.at("seq").get<int>() + 1);
    }
    previous = entry;
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].at("args").at(0), "qor-options");
  EXPECT_TRUE(std::regex_match(starts[1].at("args").at(2).get<std::string>(),
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z")));
}

TEST_F(QorOptions, AdministratorCommandsNeedAWritableAdministratorStore) {
  // An administrator session writes one store: naming two is a usage error,
  // whatever the command.
  const RunResult two = Run({"--admin-settings", (dir / "other.sqlite").string(), "--admin", "set",
                             "PRT_Settings_Thread=1"});
  EXPECT_EQ(two.exitCode, 2) << Describe(two);
  EXPECT_EQ(two.err,
            "qor-options: --admin set: an administrator session writes one store, and 2 are "
            "named (QOR_ADMIN_SETTINGS or --admin-settings): name one\n");
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"show"},
                                             {"list"},
                                             {"get", "DisplayThread"},
                                             {"describe", "DisplayThread"},
                                             {"reset", "DisplayThread"},
                                             {"export"}}) {
    SCOPED_TRACE(::testing::PrintToString(command));
    std::vector<std::string> args{"--admin-settings", (dir / "other.sqlite").string(), "--admin"};
    args.insert(args.end(), command.begin(), command.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("an administrator session writes one store, and 2 are named"),
              std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(admin));

  // A store whose folder is a file cannot be created.
  WriteFile(dir / "file", "");
  admin = dir / "file" / "admin.sqlite";
  const RunResult noFolder = Run({"--admin", "set", "PRT_Settings_Thread=1"});
  EXPECT_EQ(noFolder.exitCode, 1) << Describe(noFolder);
  EXPECT_NE(noFolder.err.find("qor-options: "), std::string::npos) << noFolder.err;
  EXPECT_NE(noFolder.err.find((dir / "file").string()), std::string::npos) << noFolder.err;
}

// A store's path is the person's own, named on the command line or by their
// configuration: a message names it whole, its control bytes escaped, however
// long it is.
TEST_F(QorOptions, MessagesNameAStoresPathWhole) {
  const std::string name = std::string(100, 'f') + "\x01" + std::string(60, 'g');
  const fs::path folder = dir / name;
  const std::string shown =
      (dir / (std::string(100, 'f') + "\\x01" + std::string(60, 'g'))).string();
  fs::create_directories(folder);
  WriteFile(folder / "plainfile", "x");
  WriteFile(folder / "corrupt.sqlite", std::string(8192, 'j'));
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> named;
  } cases[] = {
      {{"--admin-settings", (folder / "a:b.sqlite").string(), "show"},
       2,
       {"--admin-settings '" + shown + "/a:b.sqlite': "}},
      {{"--settings", (folder / "plainfile/settings.sqlite").string(), "set", "DisplayTR=on"},
       1,
       {"'" + shown + "/plainfile/settings.sqlite'", "'" + shown + "/plainfile'"}},
      {{"--admin", "--admin-settings", (folder / "plainfile/admin.sqlite").string(), "set",
        "PRT_Settings_Thread=1"},
       1,
       {"'" + shown + "/plainfile/admin.sqlite'", "'" + shown + "/plainfile'"}},
      {{"--settings", (folder / "corrupt.sqlite").string(), "set", "DisplayTR=on"},
       0,
       {"'" + shown + "/corrupt.sqlite'", "'" + shown + "/corrupt.sqlite.corrupt-1'"}},
      {{"--trace", (folder / "plainfile/trace.jsonl").string(), "list"},
       1,
       {"cannot write the trace '" + shown + "/plainfile/trace.jsonl': "}},
      {{"import", (folder / "plainfile/values.json").string()},
       1,
       {"'" + shown + "/plainfile/values.json'"}},
  };
  std::vector<std::remove_cvref_t<decltype(cases[0])>> all(std::begin(cases), std::end(cases));
  if (RunBare({"help", "screenshot"}).exitCode == 0) {
    all.push_back({{"screenshot", (folder / "plainfile/page.png").string()},
                   1,
                   {"cannot write the screenshot '" + shown + "/plainfile/page.png': "}});
  }
  for (const auto& c : all) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = RunBare(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    for (const std::string& path : c.named) {
      EXPECT_NE(r.err.find(path), std::string::npos) << path << "\n" << r.err;
    }
  }
  // What a command prints of a path it wrote is quoted as its messages are.
  if (RunBare({"help", "screenshot"}).exitCode == 0) {
    const RunResult r = RunBare({"screenshot", (folder / "page.png").string()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(r.out.starts_with("wrote '" + shown + "/page.png' (")) << r.out;
  }
}

TEST_F(QorOptions, AReadOnlyAdministratorStoreIsRefusedAndLeftAlone) {
  Admin({"PRT_Settings_Thread=1"});
  if (!RunAsOrdinaryUser()) GTEST_SKIP() << "an ordinary user cannot run the built program here";
  const std::string bytes = ReadFile(admin);
  fs::permissions(admin, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  const RunResult readOnly = Run({"--admin", "set", "PRT_Settings_Thread=0"});
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(readOnly.exitCode, 1) << Describe(readOnly);
  EXPECT_NE(readOnly.err.find(admin.string()), std::string::npos) << readOnly.err;
  EXPECT_EQ(ReadFile(admin), bytes);
}

// Every command that reads the store refuses one it cannot read, and none
// writes it.
void ExpectRefusedAsUnreadable(const QorOptions& t) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"show"}, {"set", "DisplayTR=on"}, {"reset"}, {"list"}, {"export"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = t.Run(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    // One sentence in the program's words, with the cause.
    EXPECT_EQ(
        r.err.rfind("qor-options: cannot read the settings store '" + t.user.string() + "': ", 0),
        0u)
        << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1) << r.err;
    EXPECT_EQ(r.err.find("in memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(QorOptions, AFolderInPlaceOfTheStoreIsAnErrorAndStaysUntouched) {
  fs::create_directories(user / "inside");
  ExpectRefusedAsUnreadable(*this);
  EXPECT_TRUE(fs::is_directory(user / "inside"));
}

TEST_F(QorOptions, AStoreTheUserMayNotReadIsAnErrorAndStaysUntouched) {
  Ok({"set", "DisplayThread=on"});
  if (!RunAsOrdinaryUser()) GTEST_SKIP() << "an ordinary user cannot run the built program here";
  const std::string bytes = ReadFile(user);
  fs::permissions(user, fs::perms::none);
  ExpectRefusedAsUnreadable(*this);
  fs::permissions(user, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(user), bytes);
}

// The editor's commit reports nothing; the dialog still finds out that the
// save failed and says so instead of showing the page as saved.
TEST_F(QorOptions, AFailedSaveIsAnErrorNotASuccess) {
  WriteFile(dir / "file", "");
  user = dir / "file" / "user.sqlite";  // its folder cannot be created
  admin = dir / "file" / "admin.sqlite";
  WriteFile(dir / "values.json", R"({"Part": {"PRT_Settings_Thread": 1}})");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "DisplayTR=on"}, {"import", (dir / "values.json").string()}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("(^|\n)qor-options: cannot save the settings store '" + user.string() +
                          "': cannot create the folder .*: Not a directory; nothing was saved\n$")))
        << r.err;
    EXPECT_EQ(Count(r.err, "qor-options: "), 1) << r.err;
    EXPECT_EQ(Count(r.err, "qor: "), 0) << r.err;
  }
  // Nothing to save, nothing to fail.
  Ok({"set", "DisplayTR=on", "--cancel"});
}

TEST_F(QorOptions, TheDefaultStoreLivesInTheUsersConfigurationFolder) {
  const struct {
    std::vector<std::string> env;
    fs::path store;
  } cases[] = {
      {{}, dir / "config" / "qor" / "settings.sqlite"},
      {{"XDG_CONFIG_HOME="}, dir / "home" / ".config" / "qor" / "settings.sqlite"},
      {{"QOR_USER_SETTINGS=" + (dir / "named.sqlite").string()}, dir / "named.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    const RunResult r = RunBare({"set", "DisplayTR=on"}, c.env);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(fs::exists(c.store));
  }
}

TEST_F(QorOptions, EveryCommandHasHelpAndTheProgramItsVersion) {
  for (const char* command :
       {"show", "set", "reset", "get", "describe", "list", "export", "import", "watch", "help"}) {
    SCOPED_TRACE(command);
    const RunResult r = Run({command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find(std::string("qor-options ") + command), std::string::npos) << r.out;
    // help COMMAND is COMMAND --help.
    const RunResult help = Run({"help", command});
    EXPECT_EQ(help.exitCode, 0) << Describe(help);
    EXPECT_EQ(help.out, r.out);
  }
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--non-manifold-warning"), std::string::npos) << help.out;
  EXPECT_EQ(Run({"help"}).out, help.out);
  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("qor-options [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

// Every value an administrator may set is one set --help names, and the
// other way round.
TEST_F(QorOptions, SetHelpNamesEveryValueAnAdministratorMaySet) {
  const std::string help = Ok({"set", "--help"}).out;
  EXPECT_NE(help.find("VALUE on, off, 1, 0 or -2"), std::string::npos) << help;
  for (const char* value : {"on", "off", "1", "0", "-2"}) {
    SCOPED_TRACE(value);
    Ok({"--admin", "set", std::string("PRT_Settings_Thread=") + value});
  }
}

// The parser is given only the command a line names, found first: the first
// word that is no option and no global option's value. A value that is a
// command's name stays the option's, and a line the parser refuses is refused
// in the words it has with every command declared.
TEST_F(QorOptions, TheCommandIsTheFirstWordThatIsNeitherAnOptionNorItsValue) {
  const std::string store = user.string();
  const struct {
    std::vector<std::string> line;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--settings", "show", "get", "DisplayThread"}, 0, "off\n", ""},
      {{"--admin-settings", "list", "--settings", store, "get", "DisplayThread"}, 0, "off\n", ""},
      {{"--settings=" + store, "get", "DisplayThread"}, 0, "off\n", ""},
      {{"--settings", store, "show", "list"},
       2,
       "",
       "qor-options: The following argument was not expected: list (see qor-options show "
       "--help)\n"},
      {{"--settings", store, "bogus", "show"},
       2,
       "",
       "qor-options: unknown command 'bogus'; the commands are show, set, reset, get, describe, "
       "list, export, import, apply, watch, gui, screenshot, check, pages, help\n"},
      {{"--settings", store, "--", "show"},
       2,
       "",
       "qor-options: no command given; the commands are show, set, reset, get, describe, list, "
       "export, import, apply, watch, gui, screenshot, check, pages, help (see qor-options "
       "--help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    const RunResult r = RunBare(c.line, {"QOR_ADMIN_SETTINGS=" + admin.string()});
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(user)) << "nothing here saves";
}

TEST_F(QorOptions, TheInstalledProgramFindsItsModuleAndResourcesByItself) {
  const fs::path prefix = dir / "prefix";
  const RunResult install = RunProgram(
      QOR_CMAKE_COMMAND, {"--install", QOR_BUILD_DIR, "--prefix", prefix.string()}, Environment());
  ASSERT_EQ(install.exitCode, 0) << Describe(install);
  for (const char* file :
       {"bin/qor-options", "lib/libQORHost.so.1", "lib/qor/modules/libQORPartDesignSettings.so",
        "share/qor/resources/QORPrtPropertyFrame.qres", "share/qor/resources/Part.schema.json"}) {
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  }

  const RunResult built = Ok({"show"});
  program = (prefix / "bin" / "qor-options").string();
  const fs::path trace = dir / "trace.jsonl";
  const RunResult installed = Ok({"--trace", trace.string(), "show"});
  // The same page with the same texts: the resources were found.
  EXPECT_EQ(installed.out, built.out);
  EXPECT_EQ(installed.out.find("labelThreadFrame"), std::string::npos) << installed.out;

  // And the module loaded is the installed one.
  std::istringstream lines(ReadFile(trace));
  bool loaded = false;
  for (std::string line; std::getline(lines, line);) {
    const json entry = json::parse(line);
    if (entry.at("call") != "host:LoadModule") continue;
    loaded = true;
    EXPECT_EQ(fs::canonical(entry.at("args").at(1).get<std::string>()),
              fs::canonical(prefix / "lib" / "qor" / "modules" / "libQORPartDesignSettings.so"));
  }
  EXPECT_TRUE(loaded);

  const RunResult warned = Ok({"set", "DisplayTR=on"});
  EXPECT_EQ(Count(warned.err, "warning"), 1) << warned.err;
  EXPECT_EQ(warned.err.find("DisplayTRParms"), std::string::npos) << warned.err;
}

// The manual page and the bash completion are installed where man and
// bash-completion look, and speak of the program installed beside them.
TEST_F(QorOptions, TheInstalledManualPageRendersAndTheCompletionCompletesNames) {
  const fs::path prefix = dir / "prefix";
  const RunResult install = RunProgram(
      QOR_CMAKE_COMMAND, {"--install", QOR_BUILD_DIR, "--prefix", prefix.string()}, Environment());
  ASSERT_EQ(install.exitCode, 0) << Describe(install);
  program = (prefix / "bin" / "qor-options").string();

  const RunResult man =
      RunProgram("/usr/bin/man", {"-l", (prefix / "share/man/man1/qor-options.1.gz").string()},
                 Environment({"MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"}));
  ASSERT_EQ(man.exitCode, 0) << Describe(man);
  EXPECT_NE(man.out.find("qor-options - the options dialog of the Part settings page"),
            std::string::npos)
      << man.out;
  // Each section the help gives, and in it where the stores are, every
  // variable the program reads and every exit code.
  for (const char* text :
       {"SYNOPSIS", "OPTIONS", "COMMANDS", "ENVIRONMENT", "EXIT STATUS", "FILES",
        "${XDG_CONFIG_HOME:-$HOME/.config}/qor/settings.sqlite", "QOR_USER_SETTINGS",
        "QOR_ADMIN_SETTINGS", "QOR_ADMIN_MODE", "QOR_MODULE_PATH", "QOR_RESOURCE_PATH",
        "QOR_PRT_NON_MANIFOLD_WARNING", "XDG_CONFIG_HOME", "describe", "watch", "       3"}) {
    EXPECT_NE(man.out.find(text), std::string::npos) << text << "\n" << man.out;
  }

  // What bash offers at the end of a command line, through the installed
  // completion and program.
  const auto complete = [&](const std::vector<std::string>& words) {
    std::vector<std::string> args{
        "-c",
        R"(source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _qor_options; )"
        R"(printf '%s\n' "${COMPREPLY[@]}")",
        "bash", (prefix / "share/bash-completion/completions/qor-options").string(), program};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = RunProgram("/bin/bash", args, Environment());
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    std::vector<std::string> offered;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) offered.push_back(line);
    }
    return offered;
  };
  using Words = std::vector<std::string>;
  EXPECT_EQ(complete({"get", "DisplayT"}),
            (Words{"DisplayThread", "DisplayThreadStd", "DisplayTR"}));
  EXPECT_EQ(complete({"reset", "PRT_Settings_Vid"}), Words{"PRT_Settings_Vid_Panel"});
  EXPECT_EQ(complete({"set", "DisplayTR"}), Words{"DisplayTR="});
  EXPECT_EQ(complete({"set", "DisplayTR", "=", "o"}), (Words{"on", "off"}));
  EXPECT_EQ(complete({"--settings", user.string(), "de"}), Words{"describe"});
  EXPECT_EQ(complete({"set", "--q"}), Words{"--quiet"});
  EXPECT_EQ(complete({"--non-manifold"}), Words{"--non-manifold-warning"});
}

}  // namespace
}  // namespace qoroptionstest
