// SPDX-License-Identifier: Apache-2.0
#include "QORMetaClass.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Host.h"
#include "qorhost/ModuleLoader.h"

#include <dlfcn.h>
#include "qortest/StoreEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace hosttest {
namespace {

// Loads real shared libraries through qorhost::LoadModule and checks both the good path and the
// error texts. The fixture sets a search path before each test. The load test then follows a
// module from file lookup, through its entries, to the pairs they leave in the host's dictionary.
// A module stays loaded once it has been found, so a repeated load is compared with the first by
// pointer.
class Loader : public ::testing::Test {
 protected:
  // The first directory does not exist, so a successful load shows that the search goes on past a
  // missing directory.
  void SetUp() override { qorhost::SetModuleSearchPath({"/nonexistent-dir", QOR_TEST_MODULE_DIR}); }
};

TEST_F(Loader, LoadsAModuleAndRunsItsEntriesInOrderOnce) {
  std::string error;
  const qorhost::LoadedModule* m = qorhost::LoadModule("QORTestModule", &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(m->entriesRun, 2);
  EXPECT_EQ(m->file, std::string(QOR_TEST_MODULE_DIR) + "/libQORTestModule.so");
  // The counter lives inside the module, so it is read through the module's own handle and not
  // through a copy linked into the test.
  auto calls = reinterpret_cast<int (*)()>(dlsym(m->handle, "QORTestModuleEntryCalls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(calls(), 2) << "the markers are never called";

  std::vector<std::string> pairs;
  // The comparison below is exact in content and order, so a pair registered by anything else in
  // this process would fail it.
  for (const auto& e : qorhost::DictionaryEntries()) {
    pairs.push_back(std::string(e.component->GetClassName()) + "/" +
                    e.interfaceMeta->GetClassName());
  }
  const std::vector<std::string> expected = {"LoaderTestComponentA/ILoaderTestA",
                                             "LoaderTestComponentB/ILoaderTestB"};
  EXPECT_EQ(pairs, expected);

  // A second load returns the first and runs nothing again.
  EXPECT_EQ(qorhost::LoadModule("QORTestModule", &error), m);
  EXPECT_EQ(calls(), 2);
}

TEST_F(Loader, FailuresNameTheFileAndTheReason) {
  const std::string dir = QOR_TEST_MODULE_DIR;
  struct Case {
    std::string name;
    std::string expected;  // part of the message
  };
  // A file that is not a shared library at all.
  const std::string junk = testing::TempDir() + "/libQORJunk.so";
  // The stream is a temporary: it closes at the end of this statement, so the text is on disk
  // before LoadModule opens the file.
  std::ofstream(junk) << "not an ELF file";
  const Case cases[] = {
      {"QORMissingModule", "libQORMissingModule.so not found in /nonexistent-dir:" + dir},
      {"QORNotAModule", dir + "/libQORNotAModule.so is not a module: it has no marker function "
                              "ORMIK_XUB2_INTERNAL_QORNotAModule"},
      {junk, "cannot load module " + junk + ": "},
      {"/nonexistent-dir/libQORX.so",
       "cannot load module /nonexistent-dir/libQORX.so: no such file"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(qorhost::LoadModule(c.name, &error), nullptr) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
}

TEST(SearchPath, SplitsOnColonsAndDropsEmptyEntries) {
  const struct {
    const char* text;
    std::vector<std::string> dirs;
  } cases[] = {
      {"", {}},
      {"/a", {"/a"}},
      {"/a:/b", {"/a", "/b"}},
      {"::/a::/b:", {"/a", "/b"}},
      {"relative:/abs", {"relative", "/abs"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qorhost::SplitSearchPath(c.text), c.dirs) << c.text;
}

// Initialised at namespace scope, so the environment is added before main starts running tests.
const auto* const kEnvironment = qortest::AddHostEnvironment();

}  // namespace
}  // namespace hosttest
