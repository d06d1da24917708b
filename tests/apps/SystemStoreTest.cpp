// SPDX-License-Identifier: Apache-2.0
// The built-in system administrator store, through the built program: its
// locks hold whatever the user's environment and command line say, one it
// cannot read locks everything, and an administrator session writes it when
// no other store is named. The store is the build's own (configured inside
// the build tree); these tests refuse to run on any other.
#include "qortest/ChildProcess.h"
#include "qortest/Files.h"
#include "qortest/TemporaryFolder.h"
#include "qortest/Unprivileged.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qoroptionstest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qortest::Describe;
using qortest::ReadFile;
using qortest::RunProgram;
using qortest::RunResult;
using qortest::WriteFile;

// What a store holds for "Part", read directly.
std::map<std::string, int> Values(const fs::path& store) {
  // A store that cannot be opened, or has no setting table, gives an empty map. A caller's .at()
  // then throws and fails its test, while a comparison of the whole map shows what is missing.
  std::map<std::string, int> out;
  sqlite3* db = nullptr;
  // Opened read-only, so that looking at a store never creates one where the program made none and
  // never changes the bytes or time that the tests compare.
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, value FROM setting WHERE repository = 'Part'", -1,
                           &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The text SQLite returns is valid only until the next step, so the name is copied into
        // the map's key at once.
        out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] =
            sqlite3_column_int(stmt, 1);
      }
    }
    // After a failed prepare stmt is still null, which sqlite3_finalize accepts as a no-op, so one
    // call serves both outcomes.
    sqlite3_finalize(stmt);
  }
  // Closed outside the if because sqlite3_open_v2 normally hands back a handle even when it fails,
  // and that handle has to be released as well.
  sqlite3_close_v2(db);
  return out;
}

// The names of "Part" that have a row in setting_lock. Locks live in a table apart from values, so
// a name can appear here and be absent from Values: that is a key locked without a value. The set
// is sorted and is empty when the store cannot be read.
std::set<std::string> Locks(const fs::path& store) {
  std::set<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM setting_lock WHERE repository = 'Part'", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        out.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return out;
}

// Each test starts without a system store and with a temporary folder of its own, runs the built
// program as a child process, and checks both what it prints and what Values and Locks find in the
// stores. The system store's path is fixed at build time and every test here deletes and rewrites
// it, so two of these tests must not run at the same time.
class SystemStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slash at the end keeps a sibling folder from passing as the build tree: with a build in
    // /b, a store in /b-old/ does not begin with "/b/".
    const std::string build = std::string(QOR_BUILD_DIR) + "/";
    if (system.string().rfind(build, 0) != 0) {
      // The skip returns from SetUp at once, before anything is deleted and before folder is
      // filled. TearDown relies on that.
      GTEST_SKIP() << "the system administrator store " << system
                   << " is not inside the build tree; no test writes it";
    }
    // Clears what an earlier, interrupted run may have left. The parent folder need not exist yet,
    // since RemoveSystemStore then finds nothing to walk through, so it can come before
    // create_directories.
    RemoveSystemStore();
    fs::create_directories(system.parent_path());
    folder.emplace("qor-system-store");
    dir = folder->Path();
    user = dir / "settings.sqlite";
  }

  void TearDown() override {
    // An empty folder means that SetUp stopped at its guard. Deleting without this check would
    // touch a store outside the build tree.
    if (folder.has_value()) RemoveSystemStore();
  }

  // The store, its companions, its backups and what a killed save left.
  void RemoveSystemStore() const {
    // Errors are dropped on purpose: a parent folder that does not exist gives an empty loop, and
    // a file already gone is as good as removed.
    std::error_code ignored;
    const std::string name = system.filename().string();
    for (const auto& entry : fs::directory_iterator(system.parent_path(), ignored)) {
      const std::string other = entry.path().filename().string();
      // Both tests look at the start of the name only. For a store called a.sqlite they match
      // a.sqlite itself, a.sqlite-journal, a.sqlite.corrupt-1 and .a.sqlite.new-7, but not
      // b.sqlite.
      if (other.rfind(name, 0) == 0 || other.rfind("." + name + ".new-", 0) == 0) {
        fs::remove(entry.path(), ignored);
      }
    }
  }

  // The child's whole environment: nothing of the test's own.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so nothing the developer has
    // configured reaches the child. A test that wants a QOR_ variable set must pass it in extra.
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin",
                                 "HOME=" + (dir / "home").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string()};
    // The sanitizers' options are the one exception. They are copied when set, so that a sanitizer
    // build of the program runs under the options given to the test run.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // With the test's user store.
  RunResult Run(const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) const {
    // The user store goes first and the caller's words follow, so args may begin with further
    // global options such as --admin-settings before the command itself.
    std::vector<std::string> all{"--settings", user.string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(program, all, Environment(env), 120, runAsUser);
  }

  // For steps that have to succeed. The expectation is not fatal: on another exit code the test is
  // marked as failed with the child's output, and the result is still returned to the caller.
  RunResult Ok(const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) const {
    RunResult r = Run(args, env);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return r;
  }

  std::string program = QOR_OPTIONS_PROGRAM;
  // The path built into the program as well. The tests never pass it on the command line; they
  // reach it by naming no other administrator store.
  fs::path system = QOR_SYSTEM_ADMIN_SETTINGS_PATH;
  // Optional because it is made only once SetUp has passed its guard; whether it holds a value is
  // also how TearDown knows that the test really ran.
  std::optional<qortest::TemporaryFolder> folder;
  int runAsUser = -1;  // >= 0: the program runs as that user (the test runs as root)
  fs::path dir;
  // The user store that Run names with --settings. It does not exist until a command writes it.
  fs::path user;
};

// Each row below tries another way round a lock in the system store. All must leave the user's
// file, the system store's value and its lock as they were.
TEST_F(SystemStore, NothingTheUserSetsDropsItsLock) {
  // The user chose the option before the administrator locked it.
  Ok({"set", "DisplayColor=off"});
  // The off before it makes this a real change, from 0 to 1. The user's stored 1 then disagrees
  // with the administrator's 0, so the later checks can tell which of the two won.
  Ok({"set", "DisplayColor=on"});
  ASSERT_EQ(Values(user).at("PRT_Settings_SurfaceBased_Color"), 1);
  // A store of the user's own that locks the other way, made before the
  // system store's lock (which then refuses such a change).
  const std::string other = (dir / "other.sqlite").string();
  // The option is locked at 1 here and at 0 in the system store, so a program that believed this
  // store instead would show itself by the value.
  Ok({"--admin-settings", other, "--admin", "set", "DisplayColor=on", "--lock"});
  // No administrator store is named, so this session writes the system one.
  Ok({"--admin", "set", "DisplayColor=off", "--lock"});
  ASSERT_EQ(Values(system).at("PRT_Settings_SurfaceBased_Color"), 0);

  // A settings schema of the user's own, first on the resource path, that
  // binds DisplayColor to a key nobody locks.
  const fs::path installed = fs::path(QOR_BUILD_DIR) / "share/qor/resources";
  json crafted = json::parse(ReadFile(installed / "Part.schema.json"));
  for (json& k : crafted.at("keys")) {
    // Only the key's spelling changes, from Color to Colour; the button name stays. A program that
    // trusted this schema would look for a lock on the new key and find none.
    if (k.at("button") == "DisplayColor") k["key"] = "PRT_Settings_SurfaceBased_Colour";
  }
  const fs::path craftedSchema = dir / "resources/Part.schema.json";
  fs::create_directories(craftedSchema.parent_path());
  WriteFile(craftedSchema, crafted.dump(2));
  // The crafted folder comes before the installed one, so its Part.schema.json is met first, while
  // the installed folder still supplies the other resources.
  const std::string craftedPath =
      "QOR_RESOURCE_PATH=" + craftedSchema.parent_path().string() + ":" + installed.string();

  // One attempt to get past the lock: args are global options placed before the command, env is
  // added to the child's environment.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    // The schema is the user's: every command that loads the page refuses
    // it, and those that read the stores alone name it.
    bool craftedSchema = false;
  };
  const std::vector<Row> rows{
      {"no QOR_ADMIN_SETTINGS", {}, {}},
      {"an empty QOR_ADMIN_SETTINGS", {}, {"QOR_ADMIN_SETTINGS="}},
      {"another --admin-settings", {"--admin-settings", other}, {}},
      {"another store first in the list",
       {"--admin-settings", other},
       {"QOR_ADMIN_SETTINGS=" + other + ":" + (dir / "third.sqlite").string()}},
      // An administrator session of the user's own store: what it writes
      // there changes nothing a host reads past the system store's lock.
      {"QOR_ADMIN_MODE with the user's store",
       {},
       {"QOR_ADMIN_MODE=1", "QOR_ADMIN_SETTINGS=" + other}},
      {"a crafted schema", {}, {craftedPath}, true},
      {"a crafted schema in an administrator session",
       {},
       {craftedPath, "QOR_ADMIN_MODE=1", "QOR_ADMIN_SETTINGS=" + other},
       true},
  };
  // Taken once, before the first row. Comparing the whole file also catches a write that would
  // leave the values of "Part" alone.
  const std::string bytes = ReadFile(user);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    // The row's options have to stand before the command, so the command is appended to a copy of
    // them. The get and show runs below are built the same way.
    args.insert(args.end(), {"set", "DisplayColor=on"});
    const RunResult r = Run(args, row.env);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(ReadFile(user), bytes);
    EXPECT_EQ(Values(system).at("PRT_Settings_SurfaceBased_Color"), 0);
    EXPECT_EQ(Locks(system).count("PRT_Settings_SurfaceBased_Color"), 1U);
    // These rows fail for another reason than the lock, so they have their own checks and skip the
    // rest. set and show stop at the schema that does not describe the page, while get succeeds,
    // since it reads the stores alone, and names the schema it was given.
    if (row.craftedSchema) {
      const std::string refused = "qor-options: the settings schema '" + craftedSchema.string() +
                                  "' does not describe the page Part";
      EXPECT_TRUE(r.err.starts_with(refused)) << r.err;
      std::vector<std::string> show = row.args;
      show.insert(show.end(), {"show", "--json"});
      const RunResult shown = Run(show, row.env);
      EXPECT_EQ(shown.exitCode, 1) << Describe(shown);
      EXPECT_TRUE(shown.err.starts_with(refused)) << shown.err;
      std::vector<std::string> get = row.args;
      get.insert(get.end(), {"get", "DisplayColor", "--json"});
      EXPECT_EQ(json::parse(Ok(get, row.env).out).at("schema"), craftedSchema.string());
      continue;
    }
    // The sentence has to give both the value in force and the store that locks it, even in the
    // rows where another administrator store is named.
    EXPECT_NE(r.err.find("locked by the administrator at the value 0 in '" + system.string() + "'"),
              std::string::npos)
        << r.err;

    // The store that gave the value and the lock is named.
    std::vector<std::string> get = row.args;
    get.insert(get.end(), {"get", "DisplayColor", "--json"});
    const json state = json::parse(Ok(get, row.env).out);
    // The effective value is 0 while the user's own 1 is still reported: the lock overrides the
    // user's choice and does not erase it.
    EXPECT_EQ(state.at("value"), 0);
    EXPECT_EQ(state.at("user"), 1);
    EXPECT_EQ(state.at("store"), system.string());
    EXPECT_EQ(state.at("lockStore"), system.string());

    // The page shows it locked, at the system store's value.
    std::vector<std::string> show = row.args;
    show.insert(show.end(), {"show", "--json"});
    const json page = json::parse(Ok(show, row.env).out);
    // Picked by position, so the key is asserted before anything else is read. If the page's order
    // changes, the test stops here and does not judge another option.
    const json& color = page.at("options").at(2);
    ASSERT_EQ(color.at("key"), "PRT_Settings_SurfaceBased_Color");
    EXPECT_EQ(color.at("locked"), true);
    EXPECT_EQ(color.at("lockStore"), system.string());
    EXPECT_EQ(color.at("checked"), false);
  }
  // Run after the rows with no extra options or environment, so this is what an ordinary user sees
  // in the plain list.
  EXPECT_NE(Ok({"list"}).out.find("locked by the administrator in '" + system.string() + "'"),
            std::string::npos);
}

// A store that is there but cannot be read may hold locks nobody can see, so the program must
// treat every option as locked. Two causes, corruption and missing permission, go through the same
// checks.
TEST_F(SystemStore, OneThatCannotBeReadLocksEveryOption) {
  struct Row {
    const char* name;
    bool unreadable;  // else corrupt
    const char* cause;
  };
  for (const Row& row :
       {Row{"corrupt", false, "it is corrupt"}, Row{"no permission", true, "Permission denied"}}) {
    SCOPED_TRACE(row.name);
    // The row before may have left the program running as another user. This row's setup has to
    // run with the test's own rights again.
    runAsUser = -1;
    RemoveSystemStore();
    fs::remove(user);
    Ok({"set", "DisplayThread=on"});
    if (row.unreadable) {
      // A sound store, with a lock, that the user may not read.
      Ok({"--admin", "set", "DisplayTR=on", "--lock"});
      // Root reads a file whatever its mode, so clearing the permission bits would prove nothing.
      // Under root the store is left to its owner alone and the program is run as an ordinary user
      // instead.
      if (::geteuid() == 0) {
        fs::permissions(system, fs::perms::owner_read | fs::perms::owner_write);
        // The child now runs as that user and needs access to the temporary folder with the user
        // store and its home.
        qortest::HandOver(dir, qortest::kNobody);
        runAsUser = static_cast<int>(qortest::kNobody);
        // A trial run, since the build tree may lie where that user cannot reach it. If it fails,
        // only this row is dropped, with a note on stderr, and the rest of the test counts as
        // usual.
        if (Run({"--version"}).exitCode != 0) {
          std::cerr << "skipped: an ordinary user cannot run the built program here\n";
          continue;
        }
      } else {
        // Without root, a mode with no bits at all shuts out the file's owner too, so the program
        // can run as the same user as the test.
        fs::permissions(system, fs::perms::none);
      }
    } else {
      // Plain text, 200 lines of 27 bytes or 5400 bytes in all, which does not start with SQLite's
      // file header and so cannot be opened as a database.
      std::ofstream out(system, std::ios::binary);
      for (int i = 0; i < 200; ++i) out << "not an administrator store\n";
    }
    // The state to compare with is recorded once the store is in its broken form and before the
    // program meets it.
    const std::string userBytes = ReadFile(user);
    const auto systemStatus = fs::status(system);
    const auto systemTime = fs::last_write_time(system);
    const std::string import = (dir / "values.json").string();
    std::ofstream(import) << R"({"Part": {"PRT_Settings_Vid_Panel": 0}})";

    // The page still shows, saying why.
    const RunResult show = Ok({"show"});
    EXPECT_NE(show.err.find(system.string()), std::string::npos) << show.err;
    EXPECT_NE(show.err.find(row.cause), std::string::npos) << show.err;
    // Three different ways to change the user's values. Each has to be refused with exit code 1,
    // and the shared comparison after the loops proves that none of them wrote.
    const std::vector<std::vector<std::string>> changes{
        {"set", "DisplayVidPanelChkBtn=off"}, {"reset"}, {"import", import}};
    for (const auto& args : changes) {
      SCOPED_TRACE(args.front());
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << Describe(r);
      EXPECT_NE(r.err.find("qor-options: the administrator store '" + system.string() +
                           "' cannot be read ("),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(row.cause), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("every option is locked; nothing was saved"), std::string::npos)
          << r.err;
    }
    const json list = json::parse(Ok({"list", "--json"}).out);
    // Every option in the list must be locked and must name the unreadable store, including
    // options no administrator ever set.
    for (const json& option : list) {
      EXPECT_EQ(option.at("locked"), true) << option.dump();
      EXPECT_EQ(option.at("lockStore"), system.string()) << option.dump();
    }
    EXPECT_EQ(ReadFile(user), userBytes);
    // Never moved aside or written by a user session.
    EXPECT_EQ(fs::status(system).permissions(), systemStatus.permissions());
    // The test itself may not be allowed to read this file, so its mode and time are compared and
    // not its bytes. A rewrite with equal content would show here too.
    EXPECT_EQ(fs::last_write_time(system), systemTime);
    EXPECT_FALSE(fs::exists(system.string() + ".corrupt-1"));
    // Gives the owner access again, which the row without root had taken away completely.
    fs::permissions(system, fs::perms::owner_read | fs::perms::owner_write);
  }
}

// The store to write is chosen in this order: --admin-settings, then QOR_ADMIN_SETTINGS, then the
// system store.
TEST_F(SystemStore, AnAdministratorSessionWritesTheStoreNamedElseTheSystemOne) {
  const std::string one = (dir / "one.sqlite").string();
  const std::string two = (dir / "two.sqlite").string();
  // Each of the three sessions sets a different option, so the contents of a store tell which
  // session wrote it.
  Ok({"--admin", "set", "DisplayTR=on"});
  Ok({"--admin", "set", "DisplayVidPanelChkBtn=off"}, {"QOR_ADMIN_SETTINGS=" + one});
  // The variable lists two stores, which alone would be refused as below. The one on the command
  // line settles the matter and neither of the listed ones is written.
  Ok({"--admin-settings", two, "--admin", "set", "DisplayThread=on"},
     {"QOR_ADMIN_SETTINGS=" + one + ":" + (dir / "three.sqlite").string()});
  // The whole map is compared and not a single key, so a value that landed in the wrong store
  // fails the test as well.
  EXPECT_EQ(Values(system),
            (std::map<std::string, int>{{"PRT_Settings_Technological_Result_Parms", 1}}));
  EXPECT_EQ(Values(one), (std::map<std::string, int>{{"PRT_Settings_Vid_Panel", 0}}));
  EXPECT_EQ(Values(two), (std::map<std::string, int>{{"PRT_Settings_Thread", 1}}));

  // Every command that writes or exports the store needs one.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "DisplayTR=off"}, {"reset", "DisplayTR"}, {"export"}, {"apply", "-"}}) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> all{"--admin"};
    all.insert(all.end(), args.begin(), args.end());
    // Two stores and no choice between them. This is a wrong command line, so the exit code is 2,
    // unlike the 1 that a locked option gives.
    const RunResult many = Run(all, {"QOR_ADMIN_SETTINGS=" + one + ":" + two});
    EXPECT_EQ(many.exitCode, 2) << Describe(many);
    // The message repeats the command that was refused, for example "--admin set: an administrator
    // session writes one store".
    EXPECT_NE(
        many.err.find("--admin " + args.front() + ": an administrator session writes one store"),
        std::string::npos)
        << many.err;
  }
  // The refused commands did not fall back to the system store either: a set or reset that had
  // reached it would have changed this 1 to 0 or removed it.
  EXPECT_EQ(Values(system).at("PRT_Settings_Technological_Result_Parms"), 1);

  // A user session reads them all, the system store first.
  const json state = json::parse(
      Ok({"--admin-settings", two, "get", "DisplayThread", "--json"}, {"QOR_ADMIN_SETTINGS=" + one})
          .out);
  EXPECT_EQ(state.at("value"), 1);
  EXPECT_EQ(state.at("from"), "administrator");
  // Of the stores read, only two holds a value for this option, so it must be the one named as the
  // source.
  EXPECT_EQ(state.at("store"), two);
}

// Policies, on a store named with --admin-settings.
class Policy : public SystemStore {
 protected:
  void SetUp() override {
    SystemStore::SetUp();
    // A skip in the base class only returns from the base's SetUp. Without this check the code
    // below would go on with an empty dir.
    if (IsSkipped()) return;
    // Only a path so far. The store comes into being when a test's first administrator command
    // writes it.
    store = dir / "site.sqlite";
    policy = dir / "policy.json";
  }

  // Runs an administrator session on this test's own store, so the system store is never the one
  // written. The final command line is --settings, --admin-settings, --admin and then args.
  RunResult Admin(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--admin-settings", store.string(), "--admin"};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all);
  }
  // Replaces the earlier text. The stream is a temporary that closes at the end of the statement,
  // so the whole document is on disk before the program is started.
  void WritePolicy(const std::string& text) const { std::ofstream(policy) << text; }

  fs::path store;
  fs::path policy;
};

// The three forms a rule can take: a value with a lock, a value left open, and a lock without a
// value. The applied result therefore exercises both tables of the store.
constexpr const char* kPolicy = R"({
  "version": 1,
  "repositories": {
    "Part": {
      "PRT_Settings_Thread": {"value": 0, "locked": true},
      "PRT_Settings_Vid_Panel": {"value": 1},
      "PRT_Settings_Surface_IWO": {"locked": true}
    }
  }
})";

TEST_F(Policy, ApplyMakesTheStoreHoldExactlyThePolicyAndASecondApplyChangesNothing) {
  // Keys the policy does not name lose their value and lock; those it names
  // take its value and lock, whatever they had.
  EXPECT_EQ(
      Admin({"set", "-q", "PRT_Settings_Thread=1", "PRT_Settings_SurfaceBased_Color=0", "--lock"})
          .exitCode,
      0);
  // The store now holds Thread at 1 and SurfaceBased_Color at 0, both locked: one key the policy
  // will change and one it does not mention.
  WritePolicy(kPolicy);
  const RunResult first = Admin({"apply", policy.string()});
  EXPECT_EQ(first.exitCode, 0) << Describe(first);
  // One line for each changed key in byte order, where "SurfaceBased" precedes "Surface_IWO"
  // because B sorts before the underscore. The count of 4 is one key dropped, two added and one
  // changed.
  EXPECT_EQ(first.out,
            "PRT_Settings_SurfaceBased_Color: value 0, locked -> nothing\n"
            "PRT_Settings_Surface_IWO: nothing -> no value, locked\n"
            "PRT_Settings_Thread: value 1, locked -> value 0, locked\n"
            "PRT_Settings_Vid_Panel: nothing -> value 1, open\n"
            "changed 4 keys of '" +
                store.string() + "'\n");
  // PRT_Settings_Surface_IWO is missing here although the policy names it, since it has a lock and
  // no value; it appears among the locks below.
  EXPECT_EQ(Values(store), (std::map<std::string, int>{{"PRT_Settings_Thread", 0},
                                                       {"PRT_Settings_Vid_Panel", 1}}));
  EXPECT_EQ(Locks(store),
            (std::set<std::string>{"PRT_Settings_Surface_IWO", "PRT_Settings_Thread"}));

  // The same document again: nothing to change, and the file is not touched.
  const std::string bytes = ReadFile(store);
  // Kept beside the bytes because a rewrite with the same content would leave the bytes equal and
  // only move the time.
  const auto written = fs::last_write_time(store);
  const RunResult again = Admin({"apply", "--json", policy.string()});
  EXPECT_EQ(again.exitCode, 0) << Describe(again);
  const json report = json::parse(again.out);
  EXPECT_EQ(report.at("changed"), 0);
  EXPECT_EQ(report.at("changes"), json::array());
  EXPECT_EQ(report.at("store"), store.string());
  EXPECT_EQ(ReadFile(store), bytes);
  EXPECT_EQ(fs::last_write_time(store), written);

  // A user reads what the policy says.
  const json thread =
      json::parse(Ok({"--admin-settings", store.string(), "get", "DisplayThread", "--json"}).out);
  // The user asks by button name and the policy speaks of PRT_Settings_Thread; both mean the same
  // setting, now 0 and locked by this store.
  EXPECT_EQ(thread.at("value"), 0);
  EXPECT_EQ(thread.at("lockStore"), store.string());
}

// What a store holds of "Part" as a policy's rules: each key's value (null
// for none) and lock, as the report of an apply gives them.
std::map<std::string, json> Held(const fs::path& store) {
  std::map<std::string, json> out;
  // Values have to come first: this line writes whole rules as open, and the locks are then laid
  // over them. The other way round it would overwrite a lock already recorded.
  for (const auto& [key, value] : Values(store)) out[key] = {{"value", value}, {"locked", false}};
  for (const std::string& key : Locks(store)) {
    // A lock without a value gets a rule with a null value. After kPolicy, Surface_IWO is held as
    // null and locked, Thread as 0 and locked, Vid_Panel as 1 and open.
    if (out.find(key) == out.end()) out[key] = {{"value", nullptr}, {"locked", true}};
    out[key]["locked"] = true;
  }
  return out;
}

// The changes an apply that found before and left after reports, by key.
json Changes(const std::map<std::string, json>& before, const std::map<std::string, json>& after) {
  // A key that is absent is written in the same form as a rule, as the program's report does, so
  // appearing and vanishing keys need no case of their own.
  const json nothing = {{"value", nullptr}, {"locked", false}};
  // The set joins the keys of both sides without duplicates and in name order, which is also the
  // order of the report. The JSON arrays can then be compared directly.
  std::set<std::string> keys;
  for (const auto& [key, rule] : before) keys.insert(key);
  for (const auto& [key, rule] : after) keys.insert(key);
  json out = json::array();
  for (const std::string& key : keys) {
    const json from = before.count(key) != 0 ? before.at(key) : nothing;
    const json to = after.count(key) != 0 ? after.at(key) : nothing;
    // Keys with the same rule on both sides are left out. A key at 1 and open before and absent
    // after gives before 1, open and after null, open.
    if (from != to) {
      out.push_back({{"repository", "Part"}, {"key", key}, {"before", from}, {"after", to}});
    }
  }
  return out;
}

// Each administrator command must read and write the store as one step. The test runs two at the
// same time and accepts only results that some order of one after the other could give.
TEST_F(Policy, TwoAdministratorsAtOnceEndAsOneAfterTheOther) {
  // Documents that share a key and differ in others: a store that took a
  // part of each matches neither.
  const std::string start = R"({"version": 1, "repositories": {"Part": {
      "PRT_Settings_Vid_Panel": {"value": 0, "locked": true},
      "PRT_Settings_SurfaceBased_Color": {"value": 0}}}})";
  const std::vector<std::string> documents{
      R"({"version": 1, "repositories": {"Part": {
          "PRT_Settings_Thread": {"value": 0, "locked": true},
          "PRT_Settings_Vid_Panel": {"value": 1}}}})",
      R"({"version": 1, "repositories": {"Part": {
          "PRT_Settings_Thread": {"value": 1},
          "PRT_Settings_Surface_IWO": {"locked": true},
          "PRT_Settings_SurfaceBased_Color": {"value": 1, "locked": true}}}})"};
  std::vector<fs::path> files;
  std::vector<std::map<std::string, json>> wanted;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    files.push_back(dir / ("policy-" + std::to_string(i) + ".json"));
    std::ofstream(files.back()) << documents[i];
    // The expected content is worked out from the document itself, so a change to a document above
    // needs no second edit here.
    const json rules = json::parse(documents[i])["repositories"]["Part"];
    std::map<std::string, json> held;
    for (const auto& [key, rule] : rules.items()) {
      // Members a rule omits are filled in, to match the form Held gives: a value of 1 alone
      // becomes 1 and open, a lock alone becomes null and locked.
      held[key] = {{"value", rule.value("value", json(nullptr))},
                   {"locked", rule.value("locked", false)}};
    }
    wanted.push_back(held);
  }
  WritePolicy(start);
  ASSERT_EQ(Admin({"apply", policy.string()}).exitCode, 0);
  // Read back from the store after a successful apply, this is what the first of two competing
  // commands finds.
  const std::map<std::string, json> initial = Held(store);

  // Two applies: the store ends holding one document whole, and each
  // reports the change from what it really found (the start, or the other
  // document) to what it left.
  for (int pair = 0; pair < 25; ++pair) {
    // How the two processes overlap is left to chance, so one round proves little; the round's
    // number is in the trace if one fails.
    SCOPED_TRACE("pair " + std::to_string(pair));
    // Back to the same starting point, otherwise the reports could not be compared with a known
    // state.
    ASSERT_EQ(Admin({"apply", policy.string()}).exitCode, 0);
    // Both elements exist before the thread starts, so each side writes its own one and the vector
    // never moves in memory.
    std::vector<RunResult> runs(2);
    {
      std::thread other([&] { runs[1] = Admin({"apply", "--json", files[1].string()}); });
      runs[0] = Admin({"apply", "--json", files[0].string()});
      // Joined before either result is read; only then are both programs finished and both
      // elements complete.
      other.join();
    }
    for (const RunResult& r : runs) ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::map<std::string, json> end = Held(store);
    // Fatal, because the lines below infer the order of the two from the content. With a mixture
    // of both documents that order would mean nothing.
    ASSERT_TRUE(end == wanted[0] || end == wanted[1]) << json(end).dump();
    // The document left in the store belongs to the apply that came last. The two documents
    // differ, so at most one of the comparisons can hold.
    const std::size_t last = end == wanted[0] ? 0 : 1;
    const std::size_t first = 1 - last;
    EXPECT_EQ(json::parse(runs[first].out).at("changes"), Changes(initial, wanted[first]));
    // The later apply must report what the earlier one left and not the start. If document 1 came
    // last, Thread goes from 0, locked to 1, open, and Vid_Panel from 1, open to nothing.
    EXPECT_EQ(json::parse(runs[last].out).at("changes"), Changes(wanted[first], wanted[last]));
  }

  // A set that keeps the lock beside an apply that locks the key: the lock
  // the apply wrote stays, whichever came first.
  for (int pair = 0; pair < 25; ++pair) {
    SCOPED_TRACE("set beside apply, pair " + std::to_string(pair));
    ASSERT_EQ(Admin({"apply", policy.string()}).exitCode, 0);
    RunResult set;
    RunResult apply;
    {
      // This set names neither --lock nor --unlock, so it must keep whatever lock is there when it
      // writes.
      std::thread other([&] { set = Admin({"set", "-q", "PRT_Settings_Thread=1"}); });
      apply = Admin({"apply", files[0].string()});
      other.join();
    }
    ASSERT_EQ(set.exitCode, 0) << Describe(set);
    ASSERT_EQ(apply.exitCode, 0) << Describe(apply);
    // If the set came last, Thread is 1 and still locked; if the apply came last, it is 0 and
    // locked. Thread at 1 and open would mean that the set wrote back a lock state it had read
    // before the apply.
    std::map<std::string, json> applyThenSet = wanted[0];
    applyThenSet["PRT_Settings_Thread"]["value"] = 1;
    const std::map<std::string, json> end = Held(store);
    EXPECT_TRUE(end == wanted[0] || end == applyThenSet) << json(end).dump();
  }
}

TEST_F(Policy, ExportThenApplyRoundTrips) {
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Thread=1", "--lock"}).exitCode, 0);
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Vid_Panel=0"}).exitCode, 0);
  // A key without "=value" together with --lock locks the option and stores no value for it.
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Surface_IWO", "--lock"}).exitCode, 0);
  const RunResult exported = Admin({"export"});
  ASSERT_EQ(exported.exitCode, 0) << Describe(exported);
  // Compared as parsed JSON, so order and spacing do not count. An open key is exported with an
  // explicit false, and a key without a value has no value member at all.
  EXPECT_EQ(json::parse(exported.out), json::parse(R"({"version": 1, "repositories": {"Part": {
      "PRT_Settings_Thread": {"value": 1, "locked": true},
      "PRT_Settings_Vid_Panel": {"value": 0, "locked": false},
      "PRT_Settings_Surface_IWO": {"locked": true}}}})"));
  EXPECT_EQ(Admin({"export", policy.string()}).exitCode, 0);
  // With a file name the export must write exactly the bytes it prints without one.
  EXPECT_EQ(ReadFile(policy), exported.out);
  const std::map<std::string, int> values = Values(store);
  const std::set<std::string> locks = Locks(store);

  // Changed by hand since, then the exported policy applied again.
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Thread=0", "--unlock"}).exitCode, 0);
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_SurfaceBased_Color=1"}).exitCode, 0);
  const RunResult ok = Admin({"apply", policy.string()});
  EXPECT_EQ(ok.exitCode, 0) << Describe(ok);
  // The two are Thread, from 0, open to 1, locked, and SurfaceBased_Color, from 1 to nothing. The
  // other two keys already match and are not counted.
  EXPECT_NE(ok.out.find("changed 2 keys"), std::string::npos) << ok.out;
  EXPECT_EQ(Values(store), values);
  EXPECT_EQ(Locks(store), locks);
}

// A dry run must find the same changes as a real one, so the report is checked in full as well as
// the untouched file.
TEST_F(Policy, ADryRunPrintsTheChangesAndWritesNothing) {
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Thread=1"}).exitCode, 0);
  const std::string bytes = ReadFile(store);
  WritePolicy(kPolicy);
  const RunResult dry = Admin({"apply", "--dry-run", "--json", policy.string()});
  EXPECT_EQ(dry.exitCode, 0) << Describe(dry);
  const json report = json::parse(dry.out);
  EXPECT_EQ(report.at("dryRun"), true);
  // Surface_IWO and Vid_Panel are new, and Thread goes from 1, open to 0, locked. In name order
  // Vid_Panel is the last of the three, hence index 2 below.
  EXPECT_EQ(report.at("changed"), 3);
  EXPECT_EQ(report.at("changes").at(2), json::parse(R"({"repository": "Part",
      "key": "PRT_Settings_Vid_Panel", "before": {"value": null, "locked": false},
      "after": {"value": 1, "locked": false}})"));
  EXPECT_EQ(ReadFile(store), bytes);
  const RunResult text = Admin({"apply", "--dry-run", policy.string()});
  // The text form says "would change" where a real apply says "changed", so the two cannot be
  // mistaken for each other.
  EXPECT_NE(text.out.find("would change 3 keys"), std::string::npos) << text.out;
  EXPECT_EQ(ReadFile(store), bytes);
}

TEST_F(Policy, AnInvalidDocumentChangesNothing) {
  // The store holds a value and a lock that a partly applied document would disturb.
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Thread=1", "--lock"}).exitCode, 0);
  const std::string bytes = ReadFile(store);
  // One faulty document: its text, and the words the error must contain so that the administrator
  // can find the fault.
  struct Row {
    const char* name;
    std::string text;
    std::string says;
  };
  // Wraps rules for "Part" in an otherwise valid document, so that the rule is the only thing
  // wrong with it.
  const auto part = [](const std::string& keys) {
    return R"({"version": 1, "repositories": {"Part": {)" + keys + "}}}";
  };
  // The rows go from the document as a whole to single rules. 4294967296 is 2 to the power 32, one
  // more than 32 bits can hold, and 1e400 is beyond the range of a double. In the row with a
  // second document, a line break follows the first one, so the next value starts at its size plus
  // 2, counting bytes from 1.
  const std::vector<Row> rows{
      {"bad JSON", R"({"version": 1, "repositories": )", "is not valid JSON"},
      {"no version", R"({"repositories": {}})", "has no \"version\""},
      {"newer version", R"({"version": 2, "repositories": {}})", "newer than this program"},
      {"unknown member", R"({"version": 1, "repositories": {}, "extra": 1})", "member 'extra'"},
      {"unknown repository", R"({"version": 1, "repositories": {"Sketch": {}}})", "'Sketch'"},
      {"unknown key", part(R"("PRT_Nothing": {"value": 1})"), "unknown key 'PRT_Nothing'"},
      {"button name instead of key", part(R"("DisplayThread": {"value": 1})"),
       "unknown key 'DisplayThread'"},
      {"value out of range", part(R"("PRT_Settings_Thread": {"value": 4294967296})"),
       "the value 4294967296"},
      {"value the page never writes", part(R"("PRT_Settings_Thread": {"value": 7})"),
       "the value 7; its values are"},
      {"value 2", part(R"("PRT_Settings_Thread": {"value": 2})"), "the value 2; its values are"},
      {"value -1", part(R"("PRT_Settings_Thread": {"value": -1})"), "the value -1; its values are"},
      {"value with a fraction", part(R"("PRT_Settings_Thread": {"value": 1.5})"),
       "the value 1.5; its values are"},
      {"value true", part(R"("PRT_Settings_Thread": {"value": true})"),
       "the value true; its values are"},
      {"value false", part(R"("PRT_Settings_Thread": {"value": false})"),
       "the value false; its values are"},
      {"value not a number", part(R"("PRT_Settings_Thread": {"value": "on"})"), "the value \"on\""},
      {"lock not a boolean", part(R"("PRT_Settings_Thread": {"locked": 1})"), "not true or false"},
      {"neither value nor lock", part(R"("PRT_Settings_Thread": {"locked": false})"),
       "neither a value nor a lock"},
      {"a number too large for any value", part(R"("PRT_Settings_Thread": {"value": 1e400})"),
       "gives 'value' a number larger than any value"},
      {"a version too large for any number", R"({"version": 1e999, "repositories": {}})",
       "gives 'version' a number larger than any value"},
      {"a NUL and more after the document", std::string(kPolicy) + std::string(1, '\0') + "{}",
       "holds a NUL byte"},
      {"a second document after the first", std::string(kPolicy) + "\n{}\n",
       "something follows its value (at byte " + std::to_string(std::string(kPolicy).size() + 2) +
           ")"},
      {"a stray character after the document", std::string(kPolicy) + " x",
       "something follows its value"},
      {"key twice",
       part(R"("PRT_Settings_Thread": {"value": 1}, "PRT_Settings_Thread": {"value": 0})"),
       "twice in one object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WritePolicy(row.text);
    const RunResult r = Admin({"apply", policy.string()});
    // Whatever the document gets wrong, it is refused as a command line that
    // asks for something invalid is.
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    // Nothing goes to stdout, so a script reading the report never gets half of one.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("qor-options: ")) << r.err;
    EXPECT_NE(r.err.find("'" + policy.string() + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("; nothing was changed\n")) << r.err;
    // Together with the check of the ending this requires a single line: one sentence that names
    // the file, the fault and the fact that nothing changed.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadFile(store), bytes);
  }
}

TEST_F(Policy, ResetDropsTheAdministratorsValueAndLockOfTheNamedOptions) {
  EXPECT_EQ(
      Admin({"set", "-q", "PRT_Settings_Thread=1", "PRT_Settings_Vid_Panel=0", "--lock"}).exitCode,
      0);
  // Named by its button, the option loses its value and its lock in one step. Vid_Panel, set and
  // locked by the same command before, must keep both.
  const RunResult r = Admin({"reset", "DisplayThread"});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Values(store), (std::map<std::string, int>{{"PRT_Settings_Vid_Panel", 0}}));
  EXPECT_EQ(Locks(store), (std::set<std::string>{"PRT_Settings_Vid_Panel"}));
  // Without names it would drop nothing anybody named.
  EXPECT_EQ(Admin({"reset"}).exitCode, 2);
  // apply belongs to an administrator session.
  WritePolicy(kPolicy);
  // The same store but without --admin, so this is a user session. The store's contents are
  // compared afterwards to show that the refusal came before any write.
  const RunResult asUser = Run({"--admin-settings", store.string(), "apply", policy.string()});
  EXPECT_EQ(asUser.exitCode, 2) << Describe(asUser);
  EXPECT_EQ(Values(store), (std::map<std::string, int>{{"PRT_Settings_Vid_Panel", 0}}));
}

TEST_F(Policy, ADocumentThatDoesNotNamePartLeavesItsKeys) {
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Thread=1", "--lock"}).exitCode, 0);
  const std::string bytes = ReadFile(store);
  // Only a repository the document names is brought into line with it. Here "Part" is not named,
  // so its locked key stays, whereas a document naming "Part" without that key would drop it.
  WritePolicy(R"({"version": 1, "repositories": {}})");
  const RunResult r = Admin({"apply", "--json", policy.string()});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(json::parse(r.out).at("changed"), 0) << r.out;
  EXPECT_EQ(ReadFile(store), bytes);
  EXPECT_EQ(Locks(store), (std::set<std::string>{"PRT_Settings_Thread"}));
}

// A drop-in folder of policy documents: a site's, a department's, a
// package's, each its own file.
class PolicyFolder : public Policy {
 protected:
  // Prepares a folder that passes the program's ownership and permission check, so that tests of
  // other rules are not refused because of it.
  void SetUp() override {
    Policy::SetUp();
    if (IsSkipped()) return;
    folder = dir / "policy.d";
    fs::create_directory(folder);
    // Set explicitly, because the mode a new folder gets depends on the umask; under root a folder
    // that others can write would be refused.
    fs::permissions(folder, fs::perms(0755));
  }

 public:
  // For the rows of the tables below.
  void Write(const std::string& name, const std::string& text) const {
    // The stream closes before the mode is set and before the program runs. The fixed mode keeps
    // the result independent of the umask here too.
    std::ofstream(folder / name) << text;
    fs::permissions(folder / name, fs::perms(0644));
  }
  static std::string Part(const std::string& keys) {
    return R"({"version": 1, "repositories": {"Part": {)" + keys + "}}}";
  }
  // A site's fragment and a department's that overrides one of its keys.
  void WriteSiteAndDepartment() const {
    // Merged, the two give Thread at 1 and locked, Vid_Panel at 0 and locked from the later file,
    // and Surface_IWO locked without a value.
    Write("10-site.json", Part(R"("PRT_Settings_Thread": {"value": 1, "locked": true},
                                 "PRT_Settings_Vid_Panel": {"value": 1})"));
    Write("20-design.json", Part(R"("PRT_Settings_Vid_Panel": {"value": 0, "locked": true},
                                   "PRT_Settings_Surface_IWO": {"locked": true})"));
  }

  // Hides the base class's member of the same name. Inside this class folder means the policy
  // folder, while the base's TearDown still asks its own optional temporary folder.
  fs::path folder;
};

TEST_F(PolicyFolder, AppliesTheMergeOfItsJsonDocumentsInNameOrder) {
  // A key no fragment names loses its value and lock, as with one document.
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_SurfaceBased_Color=0", "--lock"}).exitCode, 0);
  WriteSiteAndDepartment();
  // Names sort as bytes: "9-" after "20-". The last fragment naming a key
  // decides both its value and its lock.
  Write("9-late.json", Part(R"("PRT_Settings_Thread": {"value": 0})"));
  // Not documents of the folder: each would be refused if it were read.
  for (const char* ignored :
       {"20-design.json.dpkg-old", "20-design.json~", ".30-hidden.json", "README", ".json"}) {
    // Each name misses the pattern in its own way: something after .json, a leading dot, or no
    // .json at all. The text is not JSON, so reading any of them would make the apply fail.
    Write(ignored, "not a policy");
  }
  // A document in a subfolder is not picked up either; the folder is read one level deep.
  fs::create_directory(folder / "old");
  std::ofstream(folder / "old" / "40-old.json") << "not a policy";

  // The dry run goes first because it leaves the store alone, so the real apply after it still has
  // all four changes to make.
  const RunResult dry = Admin({"apply", "--dry-run", "--json", folder.string()});
  ASSERT_EQ(dry.exitCode, 0) << Describe(dry);
  const json report = json::parse(dry.out);
  // The fragments are listed in the order they are merged, by first byte: 1, then 2, then 9.
  EXPECT_EQ(report.at("fragments"),
            json::array({(folder / "10-site.json").string(), (folder / "20-design.json").string(),
                         (folder / "9-late.json").string()}));
  EXPECT_EQ(report.at("changed"), 4);

  const RunResult r = Admin({"apply", folder.string()});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // Thread ends as open although 10-site.json locks it. The rule in 9-late.json gives only a value
  // and replaces the earlier rule as a whole, not member by member.
  EXPECT_EQ(r.out, "policy of 3 fragments in '" + folder.string() +
                       "': 10-site.json 20-design.json 9-late.json\n"
                       "PRT_Settings_SurfaceBased_Color: value 0, locked -> nothing\n"
                       "PRT_Settings_Surface_IWO: nothing -> no value, locked\n"
                       "PRT_Settings_Thread: nothing -> value 0, open\n"
                       "PRT_Settings_Vid_Panel: nothing -> value 0, locked\n"
                       "changed 4 keys of '" +
                       store.string() + "'\n");
  EXPECT_EQ(Values(store), (std::map<std::string, int>{{"PRT_Settings_Thread", 0},
                                                       {"PRT_Settings_Vid_Panel", 0}}));
  EXPECT_EQ(Locks(store),
            (std::set<std::string>{"PRT_Settings_Surface_IWO", "PRT_Settings_Vid_Panel"}));

  // The same folder again changes nothing and leaves the file as it is.
  const std::string bytes = ReadFile(store);
  const auto written = fs::last_write_time(store);
  const RunResult again = Admin({"apply", "--json", folder.string()});
  EXPECT_EQ(again.exitCode, 0) << Describe(again);
  EXPECT_EQ(json::parse(again.out).at("changed"), 0);
  EXPECT_EQ(ReadFile(store), bytes);
  EXPECT_EQ(fs::last_write_time(store), written);
}

// One bad entry stops the whole folder, even with two good fragments beside it. Leaving it out and
// applying the rest would put a policy in force that nobody wrote.
TEST_F(PolicyFolder, ARefusedFragmentRefusesTheWholeFolder) {
  EXPECT_EQ(Admin({"set", "-q", "PRT_Settings_Thread=0", "--lock"}).exitCode, 0);
  const std::string bytes = ReadFile(store);
  struct Row {
    const char* name;
    std::function<void(const PolicyFolder&)> make;  // what the folder holds beside the two
    const char* file;                               // the file the sentence names
    const char* says;
    // 1 is for an entry of the wrong kind, such as a link or a FIFO; rows where the content of a
    // document is wrong set 2, as for a single document.
    int exitCode = 1;
  };
  // Names starting with 15- sort between the two good fragments and 30-last.json after both, so
  // the refusal must hold wherever the bad entry stands. The good ones alone would change the
  // store, since they set Thread to 1 and it is 0.
  const std::vector<Row> rows{
      {"bad JSON", [](const PolicyFolder& t) { t.Write("15-bad.json", "{\"version\": 1,"); },
       "15-bad.json", "is not valid JSON", 2},
      {"unknown key",
       [](const PolicyFolder& t) { t.Write("15-typo.json", Part(R"("PRT_Thred": {"value": 1})")); },
       "15-typo.json", "unknown key 'PRT_Thred'", 2},
      {.name = "value the page never writes",
       .make =
           [](const PolicyFolder& t) {
             t.Write("30-last.json", Part(R"("PRT_Settings_Thread": {"value": 7})"));
           },
       .file = "30-last.json",
       .says = "the value 7",
       .exitCode = 2},
      {"symbolic link",
       [](const PolicyFolder& t) { fs::create_symlink("10-site.json", t.folder / "15-link.json"); },
       "15-link.json", "is a symbolic link"},
      {"FIFO",
       [](const PolicyFolder& t) {
         // A plain open of a FIFO for reading waits until somebody writes to it, so the kind of
         // file has to be found out without such an open.
         ASSERT_EQ(::mkfifo((t.folder / "15-fifo.json").c_str(), 0644), 0);
       },
       "15-fifo.json", "is not a regular file"},
      {"folder", [](const PolicyFolder& t) { fs::create_directory(t.folder / "15-sub.json"); },
       "15-sub.json", "is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rebuilt for every row, so that one row's bad entry cannot cause the refusal of the next.
    fs::remove_all(folder);
    fs::create_directory(folder);
    WriteSiteAndDepartment();
    row.make(*this);
    // The dry run must refuse just as the real apply does; otherwise it would promise an
    // administrator a result that then fails.
    for (const bool dryRun : {false, true}) {
      const RunResult r = dryRun ? Admin({"apply", "--dry-run", "--json", folder.string()})
                                 : Admin({"apply", "--json", folder.string()});
      EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
      EXPECT_EQ(r.out, "");
      // The error names the entry at fault by its full path and not only the folder that was
      // given.
      EXPECT_NE(r.err.find("'" + (folder / row.file).string() + "'"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
      EXPECT_TRUE(r.err.ends_with("; nothing was changed\n")) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(ReadFile(store), bytes);
    }
  }

  // A folder without documents says nothing: refused rather than taken as
  // an empty policy.
  fs::remove_all(folder);
  fs::create_directory(folder);
  // The only file ends in .dpkg-old and is ignored, so the folder counts as having no document
  // although it is not empty.
  Write("10-site.json.dpkg-old", Part(R"("PRT_Settings_Thread": {"value": 1})"));
  const RunResult empty = Admin({"apply", folder.string()});
  EXPECT_EQ(empty.exitCode, 1) << Describe(empty);
  EXPECT_NE(empty.err.find("holds no *.json document"), std::string::npos) << empty.err;
  // Taken as an empty policy, such a folder might have cost the store its lock on Thread; the
  // unchanged bytes show that it did not.
  EXPECT_EQ(ReadFile(store), bytes);
}

// What root applies binds all users, so no other user may be able to alter the folder or a
// fragment. The rows break this through the folder's mode, a file's group and a file's owner, and
// the last one shows what is still allowed.
TEST_F(PolicyFolder, RunAsRootOnlyAFolderNoOtherUserCanWriteIsApplied) {
  if (::geteuid() != 0) GTEST_SKIP() << "who may write the folder is checked for root only";
  const std::string bytes = ReadFile(store);
  struct Row {
    const char* name;
    std::function<void(const fs::path& folder)> make;
    // Otherwise the name the error must contain: the folder's own or that of the fragment at
    // fault.
    const char* refused;  // nullptr: applied
  };
  const std::vector<Row> rows{
      {"a folder anyone can write", [](const fs::path& f) { fs::permissions(f, fs::perms(0777)); },
       "policy.d"},
      {"a fragment its group can write",
       [](const fs::path& f) {
         // Group 100 is not root's group, and 0664 lets that group write, so its members could
         // change the fragment.
         ASSERT_EQ(::chown((f / "20-design.json").c_str(), 0, 100), 0);
         fs::permissions(f / "20-design.json", fs::perms(0664));
       },
       "20-design.json"},
      {"a fragment of another user",
       [](const fs::path& f) { ASSERT_EQ(::chown((f / "10-site.json").c_str(), 1000, 0), 0); },
       "10-site.json"},
      {"a fragment group root can write",
       [](const fs::path& f) {
         // The same mode as in the refused row, but the group is root's. The decision depends on
         // who can write, not on the mode bits alone.
         ASSERT_EQ(::chown((f / "20-design.json").c_str(), 0, 0), 0);
         fs::permissions(f / "20-design.json", fs::perms(0664));
       },
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    fs::create_directory(folder);
    // Starts every row from a folder that would be accepted, so that the row's own change is the
    // only possible cause of a refusal.
    fs::permissions(folder, fs::perms(0755));
    WriteSiteAndDepartment();
    row.make(folder);
    // A dry run is enough, since the check must apply to it as well, and it keeps the accepted row
    // from writing the store.
    const RunResult r = Admin({"apply", "--dry-run", folder.string()});
    if (row.refused == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << Describe(r);
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(row.refused), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could change what root applies"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(store), bytes);
  }
}

}  // namespace
}  // namespace qoroptionstest
