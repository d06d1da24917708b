// SPDX-License-Identifier: Apache-2.0
// The built module, libQORPartDesignSettings.so, as the host sees it: its
// dynamic symbols, its registration table, and the whole way from loading it
// through the host's loader to a committed change. This program does not link
// the module's objects.
#include "QORDlgCheckButton.h"
#include "QOREditorManager.h"
#include "QOREditorPage.h"
#include "QORIPrtPropertyEditorFactory.h"
#include "QORIUserSettings.h"
#include "QORMetaClass.h"
#include "QOROMModule.h"
#include "QORSysSettingRepository.h"
#include "QORUnicodeString.h"
#include "qorhost/ComponentModel.h"
#include "qorhost/Fault.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/ModuleLoader.h"
#include "qorhost/Settings.h"
#include "qorhost/Trace.h"
#include "qortest/ChildProcess.h"
#include "qortest/StoreEnvironment.h"
#include "qortest/TraceCalls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using qortest::Call;
using qortest::TakeCalls;

namespace registrationtest {
namespace {

// Created during static initialisation, before any test runs, and kept so that the Loaded fixture
// can ask it for the store directory.
const qortest::StoreEnvironment* const g_environment = qortest::AddStoreEnvironment("qorprt");

// Runs a program (no shell) in this process's environment and returns what
// it printed on standard output; *status gets its exit code.
std::string Capture(const std::vector<std::string>& argv, int* status) {
  const qortest::RunResult r =
      qortest::RunProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                          qortest::CurrentEnvironment());
  *status = r.exitCode;
  return r.out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Module, ExportsExactlyTheThirteenNames) {
  int status = 0;
  // The options keep to the dynamic symbols, drop those the module imports, and print C++ names in
  // readable form.
  const std::string out = Capture({QOR_NM, "-D", "--defined-only", "-C", QOR_MODULE_FILE}, &status);
  ASSERT_EQ(status, 0) << out;
  // "address type name", the name demangled and possibly with spaces.
  std::set<std::string> names;
  for (const std::string& line : Lines(out)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type;
    // The rest of the line is taken whole, because a readable name such as a vtable's has spaces
    // in it.
    std::getline(fields >> std::ws, name);
    // One constructor or destructor can be exported under several symbols that read the same once
    // demangled. The set folds them into one name, which is why thirteen names are compared and
    // not a number of symbols.
    if (!name.empty()) names.insert(name);
  }
  const std::set<std::string> expected = {
      "QORPrtPropertyEditorAdapter::QORPrtPropertyEditorAdapter()",
      "QORPrtPropertyEditorAdapter::~QORPrtPropertyEditorAdapter()",
      "vtable for QORPrtPropertyEditorAdapter",
      "QORPrtPropertyEditorAdapter::BuildEditor(QOREditorPage*)",
      "QORPrtPropertyEditorAdapter::CancelModification(QORSettingRepository*)",
      "QORPrtPropertyEditorAdapter::CommitModification(QORSettingRepository*)",
      "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory::MetaObject()",
      "TIEQORIUserSettingsQORPrtPropertyEditor::MetaObject()",
      "QORPrtPropertyEditorAdapter::ResetUserSettingsValue()",
      "QORPrtPropertyEditorAdapter::SetUserSettingsValue(QORSettingRepository*)",
      "CreateTIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory",
      "CreateTIEQORIUserSettingsQORPrtPropertyEditor",
      "ORMIK_XUB2_INTERNAL_QORPartDesignSettings",
  };
  // Sets are compared for equality, so an additional export fails the test just as a missing one
  // does.
  EXPECT_EQ(names, expected) << out;
}

TEST(Module, RegistrationTableIsAReadOnlySectionOfFourPointers) {
  int status = 0;
  const std::string sections = Capture({QOR_READELF, "-S", "-W", QOR_MODULE_FILE}, &status);
  ASSERT_EQ(status, 0);
  // "[Nr] Name Type Address Off Size ..."
  std::string size;
  for (const std::string& line : Lines(sections)) {
    // Skips the bracketed number, which may have a space inside it as in "[ 1]". On a line without
    // a bracket find gives npos, and adding 1 wraps to 0, so the line is read from its start.
    std::istringstream fields(line.substr(line.find(']') + 1));
    std::string name, type, address, offset;
    fields >> name >> type >> address >> offset >> size;
    if (name == "vekom") break;
    // Cleared on every line that is not the wanted one, so a size still set after the loop can
    // only be that section's.
    size.clear();
  }
  ASSERT_FALSE(size.empty()) << "no section vekom:\n" << sections;
  // The size is printed in hexadecimal. With 8-byte pointers it is 20, that is 32 bytes: a null
  // marker, two entries and a null marker.
  EXPECT_EQ(std::stoul(size, nullptr, 16), 4 * sizeof(void*));

  // The loader makes the section read-only once its pointers are fixed up.
  const std::string segments = Capture({QOR_READELF, "-l", "-W", QOR_MODULE_FILE}, &status);
  ASSERT_EQ(status, 0);
  int relroIndex = -1;
  int index = 0;
  bool inProgramHeaders = false;
  std::string relroSections;
  for (const std::string& line : Lines(segments)) {
    if (line.find("Program Headers:") != std::string::npos) inProgramHeaders = true;
    if (line.find("Section to Segment mapping:") != std::string::npos) inProgramHeaders = false;
    // Program header rows are indented and hold hexadecimal addresses, while the column titles do
    // not. Counting just these rows gives the index by which the mapping further down refers to a
    // segment.
    if (inProgramHeaders && line.rfind("  ", 0) == 0 && line.find("0x") != std::string::npos) {
      if (line.find("GNU_RELRO") != std::string::npos) relroIndex = index;
      ++index;
    }
    // The mapping gives each segment's number in two digits followed by its sections, so with the
    // index at 8 the line starting with 08 is kept.
    std::istringstream fields(line);
    std::string number;
    if (!inProgramHeaders && relroIndex >= 0 && fields >> number && number.size() == 2 &&
        std::stoi(number) == relroIndex && number[0] >= '0' && number[0] <= '9') {
      relroSections = line;
    }
  }
  ASSERT_GE(relroIndex, 0) << segments;
  // Spaces on both sides make this match the whole section name, and the one added at the end
  // covers a name that comes last on its line.
  EXPECT_NE((relroSections + " ").find(" vekom "), std::string::npos) << segments;
}

// Is the page holding address mapped without write permission?
bool IsReadOnly(const void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t from = 0, to = 0;
    char perms[5] = {};
    // The buffer has room for the four permission characters and the closing zero. A line that
    // does not give all three fields is passed over.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3) continue;
    // A mapping includes its start address and excludes its end. An address that lies in no
    // mapping falls through to false.
    if (a >= from && a < to) return perms[0] == 'r' && perms[1] == '-';
  }
  return false;
}

class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = g_environment->Stores().Directory().string();
    // The store paths are set before the module is loaded, so the tests work on the environment's
    // own databases.
    qorhost::settings::SetStorePaths({dir + "/user.sqlite", dir + "/admin.sqlite"});
    std::string error;
    m_module = qorhost::LoadModule("QORPartDesignSettings", &error);
    ASSERT_NE(m_module, nullptr) << error;
  }
  // The commit test starts a trace and may leave early on a failed assertion, so recording is
  // ended here in either case.
  void TearDown() override { qorhost::trace::Stop(); }

  const qorhost::LoadedModule* m_module = nullptr;
};

TEST_F(Loaded, LoaderFindsTwoEntriesBetweenNullMarkersEditorFirst) {
  ASSERT_NE(m_module->declaration, nullptr);
  EXPECT_EQ(m_module->entriesRun, 2);
  const QORRegistrationEntry* first = m_module->declaration->GetFirstMarker();
  const QORRegistrationEntry* last = m_module->declaration->GetLastMarker();
  // Three steps from the first marker to the last leave room for exactly two entries between them.
  ASSERT_EQ(last - first, 3);
  EXPECT_EQ(first[0], nullptr);
  EXPECT_NE(first[1], nullptr);
  EXPECT_NE(first[2], nullptr);
  EXPECT_EQ(*last, nullptr);
  // The same promise as the section check above makes, now tested on the mapped memory of the
  // running process.
  EXPECT_TRUE(IsReadOnly(first));
  // The entries answer the declaration, however often they are called.
  EXPECT_EQ(first[1](), m_module->declaration);
  EXPECT_EQ(first[2](), m_module->declaration);

  std::vector<std::string> pairs;
  for (const qorhost::DictionaryEntry& e : qorhost::DictionaryEntries()) {
    pairs.push_back(std::string(e.component->GetClassName()) + "/" +
                    e.interfaceMeta->GetClassName());
  }
  // The list is built after both entries have been called by hand again, so it also shows that
  // calling them twice adds no second pair.
  EXPECT_EQ(pairs,
            (std::vector<std::string>{"QORPrtPropertyEditor/QORIUserSettings",
                                      "QORPrtPropertyEditorFactory/QORIPrtPropertyEditorFactory"}));
}

TEST_F(Loaded, HostReachesTheEditorThroughTheManagerAndCommitsAUserChange) {
  // The count is taken before the manager exists, so everything the test creates through it is
  // part of the balance at the end.
  const long live = qorhost::fault::LiveAllocations();
  auto* manager = new QOREditorManager;
  ASSERT_NE(manager, nullptr);
  void* out = nullptr;
  ASSERT_EQ(manager->QueryInterface(IID_QORIPrtPropertyEditorFactory, &out), 0L);
  // A void pointer has to be cast back to the type it was stored as, here IUnknown, before the
  // step to the derived interface.
  auto* factory = static_cast<QORIPrtPropertyEditorFactory*>(static_cast<IUnknown*>(out));
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(factory->IsA(), "TIEQORIPrtPropertyEditorFactoryQORPrtPropertyEditorFactory");

  ASSERT_TRUE(factory->HandlesEditor("QORPrtPropertyEditor"));
  QORBaseUnknown* editor = factory->CreateEditor("QORPrtPropertyEditor");
  ASSERT_NE(editor, nullptr);
  EXPECT_STREQ(editor->IsA(), "QORPrtPropertyEditor");
  auto* settings = static_cast<QORIUserSettings*>(editor->QueryInterface("QORIUserSettings"));
  ASSERT_NE(settings, nullptr);

  auto* container = new QOREditorPage(nullptr, "OptionsPage", 0x80000);
  ASSERT_NE(container, nullptr);
  qorhost::trace::StartInMemory();
  // The page has to be built before values are set, since the load shows them on buttons that must
  // already be there.
  settings->BuildEditor(container);
  settings->SetUserSettingsValue(nullptr);
  auto* button = static_cast<QORDlgCheckButton*>(
      container->FindDescendant("PartSettingsframe/ThreadFrame/DisplayThread"));
  ASSERT_NE(button, nullptr);
  // The starting state depends on what the store holds, so the expected value is worked out from
  // it: checked before the click gives 0, unchecked gives 1.
  const unsigned int before = button->GetState();
  ASSERT_EQ(qorhost::HostSide::UserClick(*button), QOR_S_OK);
  const int expected = before == QORDlgChecked ? 0 : 1;
  settings->CommitModification(nullptr);
  const std::vector<Call> calls = TakeCalls();
  EXPECT_GT(qortest::Count(calls, "QORSysSettingRepository::WriteAttr"), 0);
  // The click has already written the values; the commit adds a single save for all of them.
  EXPECT_EQ(qortest::Count(calls, "QORSysSettingRepository::SaveRepository"), 1);

  settings->Release();
  editor->Release();
  factory->Release();
  manager->Release();
  container->Release();

  // The change is in the store: a repository opened afresh reads it.
  const qorhost::settings::StorePaths paths = qorhost::settings::CurrentStorePaths();
  qorhost::settings::DropAllRepositories();
  qorhost::settings::SetStorePaths(paths);
  QORSysSettingRepository* part = QORSysSettingRepository::GetRepository("Part", 0);
  ASSERT_NE(part, nullptr);
  // -7 is neither 0 nor 1, so a read that left the variable alone could not pass for the expected
  // value.
  int value = -7;
  EXPECT_EQ(part->ReadAttr("PRT_Settings_Thread", &value, 1), QOR_S_OK);
  EXPECT_EQ(value, expected);
  part->Release();
  qorhost::settings::DropAllRepositories();

  // What is left is the factory that the managers share, until shut-down.
  EXPECT_EQ(qorhost::fault::LiveAllocations(), live + 1);
}

}  // namespace
}  // namespace registrationtest
