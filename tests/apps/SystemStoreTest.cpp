// The built-in system administrator store, through the built program: its
// locks hold whatever the user's environment and command line say, one it
// cannot read locks everything, and an administrator session writes it when
// no other store is named. The store is the build's own (configured inside
// the build tree); these tests refuse to run on any other.
#include "qortest/ChildProcess.h"
#include "qortest/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qortest_system {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qortest::RunProgram;
using qortest::RunResult;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Describe(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// What a store holds for "Part", read directly.
std::map<std::string, int> Values(const fs::path& store) {
  std::map<std::string, int> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, value FROM setting WHERE repository = 'Part'", -1,
                           &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
            sqlite3_column_int(stmt, 1);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return out;
}

class SystemStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string build = std::string(QOR_BUILD_DIR) + "/";
    if (system.string().rfind(build, 0) != 0) {
      GTEST_SKIP() << "the system administrator store " << system
                   << " is not inside the build tree; no test writes it";
    }
    RemoveSystemStore();
    fs::create_directories(system.parent_path());
    folder.emplace("qor-system-store");
    dir = folder->Path();
    user = dir / "settings.sqlite";
  }

  void TearDown() override {
    if (folder.has_value()) RemoveSystemStore();
  }

  // The store, its companions, its backups and what a killed save left.
  void RemoveSystemStore() const {
    std::error_code ignored;
    const std::string name = system.filename().string();
    for (const auto& entry : fs::directory_iterator(system.parent_path(), ignored)) {
      const std::string other = entry.path().filename().string();
      if (other.rfind(name, 0) == 0 || other.rfind("." + name + ".new-", 0) == 0) {
        fs::remove(entry.path(), ignored);
      }
    }
  }

  // The child's whole environment: nothing of the test's own.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                 "HOME=" + (dir / "home").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string()};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // With the test's user store.
  RunResult Run(const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all{"--settings", user.string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(program, all, Environment(env));
  }

  RunResult Ok(const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) const {
    RunResult r = Run(args, env);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return r;
  }

  std::string program = QOR_OPTIONS_PROGRAM;
  fs::path system = QOR_SYSTEM_ADMIN_SETTINGS_PATH;
  std::optional<qortest::TemporaryFolder> folder;
  fs::path dir;
  fs::path user;
};

TEST_F(SystemStore, NothingTheUserSetsDropsItsLock) {
  // The user chose the option before the administrator locked it.
  Ok({"set", "DisplayColor=off"});
  Ok({"set", "DisplayColor=on"});
  ASSERT_EQ(Values(user).at("PRT_Settings_SurfaceBased_Color"), 1);
  Ok({"--admin", "set", "DisplayColor=off", "--lock"});
  ASSERT_EQ(Values(system).at("PRT_Settings_SurfaceBased_Color"), 0);
  // A store of the user's own that locks the other way.
  const std::string other = (dir / "other.sqlite").string();
  Ok({"--admin-settings", other, "--admin", "set", "DisplayColor=on", "--lock"});

  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const std::vector<Row> rows{
      {"no QOR_ADMIN_SETTINGS", {}, {}},
      {"an empty QOR_ADMIN_SETTINGS", {}, {"QOR_ADMIN_SETTINGS="}},
      {"another --admin-settings", {"--admin-settings", other}, {}},
      {"another store first in the list",
       {"--admin-settings", other},
       {"QOR_ADMIN_SETTINGS=" + other + ":" + (dir / "third.sqlite").string()}},
  };
  const std::string bytes = ReadFile(user);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"set", "DisplayColor=on"});
    const RunResult r = Run(args, row.env);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("locked by the administrator at the value 0 in '" + system.string() + "'"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(user), bytes);

    // The store that gave the value and the lock is named.
    std::vector<std::string> get = row.args;
    get.insert(get.end(), {"get", "DisplayColor", "--json"});
    const json state = json::parse(Ok(get, row.env).out);
    EXPECT_EQ(state.at("value"), 0);
    EXPECT_EQ(state.at("user"), 1);
    EXPECT_EQ(state.at("store"), system.string());
    EXPECT_EQ(state.at("lockStore"), system.string());
  }
  EXPECT_NE(Ok({"list"}).out.find("locked by the administrator in '" + system.string() + "'"),
            std::string::npos);
}

TEST_F(SystemStore, OneThatCannotBeReadLocksEveryOption) {
  Ok({"set", "DisplayThread=on"});
  const std::string userBytes = ReadFile(user);
  {
    std::ofstream out(system, std::ios::binary);
    for (int i = 0; i < 200; ++i) out << "not an administrator store\n";
  }
  const std::string systemBytes = ReadFile(system);
  const std::string import = (dir / "values.json").string();
  std::ofstream(import) << R"({"Part": {"PRT_Settings_Vid_Panel": 0}})";

  // The page still shows, saying why.
  const RunResult show = Ok({"show"});
  EXPECT_NE(show.err.find(system.string()), std::string::npos) << show.err;
  EXPECT_NE(show.err.find("corrupt"), std::string::npos) << show.err;
  const std::vector<std::vector<std::string>> changes{
      {"set", "DisplayVidPanelChkBtn=off"}, {"reset"}, {"import", import}};
  for (const auto& args : changes) {
    SCOPED_TRACE(args.front());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("qor-options: the administrator store '" + system.string() +
                         "' cannot be read (it is corrupt"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("every option is locked; nothing was saved"), std::string::npos) << r.err;
  }
  const json list = json::parse(Ok({"list", "--json"}).out);
  for (const json& option : list) {
    EXPECT_EQ(option.at("locked"), true) << option.dump();
    EXPECT_EQ(option.at("lockStore"), system.string()) << option.dump();
  }
  EXPECT_EQ(ReadFile(user), userBytes);
  // Never moved aside by a user session.
  EXPECT_EQ(ReadFile(system), systemBytes);
  EXPECT_FALSE(fs::exists(system.string() + ".corrupt-1"));
}

TEST_F(SystemStore, AnAdministratorSessionWritesTheStoreNamedElseTheSystemOne) {
  const std::string one = (dir / "one.sqlite").string();
  const std::string two = (dir / "two.sqlite").string();
  Ok({"--admin", "set", "DisplayTR=on"});
  Ok({"--admin", "set", "DisplayVidPanelChkBtn=off"}, {"QOR_ADMIN_SETTINGS=" + one});
  Ok({"--admin-settings", two, "--admin", "set", "DisplayThread=on"},
     {"QOR_ADMIN_SETTINGS=" + one + ":" + (dir / "three.sqlite").string()});
  EXPECT_EQ(Values(system),
            (std::map<std::string, int>{{"PRT_Settings_Technological_Result_Parms", 1}}));
  EXPECT_EQ(Values(one), (std::map<std::string, int>{{"PRT_Settings_Vid_Panel", 0}}));
  EXPECT_EQ(Values(two), (std::map<std::string, int>{{"PRT_Settings_Thread", 1}}));

  const RunResult many =
      Run({"--admin", "set", "DisplayTR=off"}, {"QOR_ADMIN_SETTINGS=" + one + ":" + two});
  EXPECT_EQ(many.exitCode, 2) << Describe(many);
  EXPECT_NE(many.err.find("writes one store"), std::string::npos) << many.err;
  EXPECT_EQ(Values(system).at("PRT_Settings_Technological_Result_Parms"), 1);

  // A user session reads them all, the system store first.
  const json state = json::parse(
      Ok({"--admin-settings", two, "get", "DisplayThread", "--json"}, {"QOR_ADMIN_SETTINGS=" + one})
          .out);
  EXPECT_EQ(state.at("value"), 1);
  EXPECT_EQ(state.at("from"), "administrator");
  EXPECT_EQ(state.at("store"), two);
}

}  // namespace
}  // namespace qortest_system
