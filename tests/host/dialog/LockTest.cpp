// SPDX-License-Identifier: Apache-2.0
// Administrator locks: what they govern in a user session, and the
// administrator's toggle through the settings repository.
#include "DialogTestSupport.h"
#include "QORSysSettingRepository.h"
#include "qorhost/Host.h"
#include "qorhost/HostSide_p.h"
#include "qorhost/Settings.h"

namespace dialogtest {
namespace {

// Drives check buttons and locks as a user would, through HostSide, and checks when a change is
// let through. Whether a click is refused depends on the lock's setting information, on the
// session kind and on the store the lock came from. Counter stands in for a page and counts the
// change notifications that reach it. The first tests fill the setting information by hand, while
// AdminToggle reads it from a repository over temporary stores. Session kind and store paths are
// state of the whole host, so the tests put them back.
class Counter : public QORDlgFrame {
 public:
  using QORDlgFrame::QORDlgFrame;
  // The counter registers itself as the receiver. The cast turns a Counter member pointer into the
  // general command type, which is valid only while the method is called on a Counter.
  void Watch(QORDlgCheckButton* b) {
    AddAnalyseNotificationCB(b, b->GetChkBModifyNotification(),
                             static_cast<QORCommandMethod>(&Counter::OnChange), nullptr);
  }
  void OnChange(QORCommand*, QORNotification*, void*) { ++changes; }
  int changes = 0;
};

class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = new QORDlgWindow(nullptr, "Window", 0);
    m_frame = new Counter(m_window, "ThreadFrame", 0x80000);
    m_button = new QORDlgCheckButton(m_frame, "DisplayThread", 0);
    m_frame->Watch(m_button);
  }
  // The session flag outlives the fixture, so it is cleared here; otherwise a test ending as
  // administrator would change the outcome of the next one.
  void TearDown() override {
    delete m_window;
    qorhost::SetAdminSession(false);
    qorhost::trace::Stop();
  }
  // The lock becomes a child of m_frame and governs m_button from here on, until it is deleted.
  QORDlgLock* MakeLock(const QORSettingInfo& info) {
    auto* lock = new QORDlgLock(m_frame, "LockThread", info, 0);
    lock->AddAssociatedDialog(m_button);
    return lock;
  }

  QORDlgWindow* m_window = nullptr;
  Counter* m_frame = nullptr;
  QORDlgCheckButton* m_button = nullptr;
};

TEST_F(Locks, ALockedLockRefusesTheUsersChangesAndSaysWhy) {
  // The store an administrator session writes, and one above it.
  const std::string own = "/srv/qor/admin.sqlite";
  const std::string above = "/etc/qor/admin.sqlite";
  qorhost::settings::StorePaths paths;
  paths.admin = own;
  paths.system = above;
  qorhost::settings::SetStorePaths(paths);
  struct Case {
    const char* what;
    bool locked;
    bool admin;
    std::string origin;
    QORResult expected;
  };
  // A lock binds every user session. An administrator session gets past it only when the lock's
  // origin is the store that session writes: with own as origin the click succeeds, with above it
  // is refused.
  const Case cases[] = {
      {.what = "locked, user session",
       .locked = true,
       .admin = false,
       .origin = own,
       .expected = QOR_E_INSENSITIVE},
      {.what = "open, user session",
       .locked = false,
       .admin = false,
       .origin = own,
       .expected = QOR_S_OK},
      {.what = "locked by the store written, administrator session",
       .locked = true,
       .admin = true,
       .origin = own,
       .expected = QOR_S_OK},
      {.what = "locked by a store above the one written, administrator session",
       .locked = true,
       .admin = true,
       .origin = above,
       .expected = QOR_E_INSENSITIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qorhost::SetAdminSession(c.admin);
    QORDlgLock* lock =
        MakeLock(FilledInfo("PRT_Settings_Thread", c.locked, true, 1, c.origin.c_str()));
    // Starts each case from an unchecked button, as an accepted click in the case before leaves it
    // checked. The counter is cleared afterwards, so that only the click below is counted.
    m_button->SetState(QORDlgUnchecked, 1);
    m_frame->changes = 0;

    EXPECT_EQ(qorhost::HostSide::UserClick(*m_button), c.expected);
    // A refused click must leave no trace: the state stays unchecked, no notification is sent and
    // the button reports itself insensitive.
    const bool refused = c.expected != QOR_S_OK;
    EXPECT_EQ(m_button->GetState(), refused ? QORDlgUnchecked : QORDlgChecked);
    EXPECT_EQ(m_frame->changes, refused ? 0 : 1);
    EXPECT_EQ(m_button->GetSensitivity(), !refused);
    const std::string reason = m_button->GetInsensitiveReason();
    if (refused) {
      // The reason has to name the lock, the key, the value and the store. The value 1 is the one
      // given to FilledInfo above.
      for (const std::string& part : {std::string("LockThread"), std::string("PRT_Settings_Thread"),
                                      std::string("administrator value 1"), c.origin}) {
        EXPECT_NE(reason.find(part), std::string::npos) << part << " in: " << reason;
      }
      // The program may still show a value.
      m_button->SetState(QORDlgChecked, 1);
      EXPECT_EQ(m_button->GetState(), QORDlgChecked);
    } else {
      EXPECT_EQ(reason, "");
    }
    // Removes this case's lock from the button; a locked one left behind would also refuse the
    // clicks of later cases.
    delete lock;
  }
  // Gives up the made-up paths set at the start, which would otherwise stay in force for later
  // tests.
  qorhost::settings::UseEnvironmentPaths();
}

// The button itself is never disabled here; the refusal comes from its parent frame, and the
// reason names that frame. The final count of 1 shows that the refused click sent no notification.
TEST_F(Locks, AnInsensitiveContainerRefusesForItsButtons) {
  m_frame->SetSensitivity(false);
  EXPECT_EQ(qorhost::HostSide::UserClick(*m_button), QOR_E_INSENSITIVE);
  EXPECT_NE(std::string(m_button->GetInsensitiveReason()).find("ThreadFrame is disabled"),
            std::string::npos);
  m_frame->SetSensitivity(true);
  EXPECT_EQ(qorhost::HostSide::UserClick(*m_button), QOR_S_OK);
  EXPECT_EQ(m_frame->changes, 1);
}

TEST_F(Locks, ALockCopiesItsInformationAndKeepsEachWidgetOnce) {
  qorhost::trace::StartInMemory();
  QORSettingInfo info = FilledInfo("PRT_Settings_Thread", true);
  QORDlgLock* lock = MakeLock(info);
  info.Clear();  // the caller's record goes away after the call
  lock->AddAssociatedDialog(m_button);
  lock->AddAssociatedDialog(nullptr);
  EXPECT_TRUE(lock->IsLocked());
  EXPECT_STREQ(lock->GetSettingInfo().GetKey(), "PRT_Settings_Thread");
  // One entry is left from three calls: the one in MakeLock, a repeat of the same button and a
  // null. The trace below still shows all three.
  EXPECT_EQ(lock->GetAssociatedDialogs(), (std::vector<QORDialog*>{m_button}));

  // A default record counts as not locked, and its missing key appears as null in the trace.
  auto* unfilled = new QORDlgLock(m_frame, "Unfilled", QORSettingInfo(), 0);
  EXPECT_FALSE(unfilled->IsLocked());
  const auto entries = qorhost::trace::TakeEntries();
  ASSERT_EQ(CallNames(entries), (std::vector<std::string>{
                                    "QORDlgLock::QORDlgLock", "QORDlgLock::AddAssociatedDialog",
                                    "QORDlgLock::AddAssociatedDialog",
                                    "QORDlgLock::AddAssociatedDialog", "QORDlgLock::QORDlgLock"}));
  EXPECT_EQ(entries[0]["args"],
            nlohmann::json::parse(R"(["ThreadFrame","LockThread","PRT_Settings_Thread",0])"));
  EXPECT_EQ(entries[1]["args"], nlohmann::json::parse(R"(["DisplayThread"])"));
  EXPECT_EQ(entries[3]["args"], nlohmann::json::parse("[null]"));
  EXPECT_EQ(entries[4]["args"], nlohmann::json::parse(R"(["ThreadFrame","Unfilled",null,0])"));
}

// The administrator's toggle works on a real repository over temporary
// stores.
class AdminToggle : public Locks {
 protected:
  // Repositories are dropped before the paths change, so that GetRepository() cannot hand back one
  // opened earlier on other stores.
  void SetUp() override {
    Locks::SetUp();
    qorhost::settings::DropAllRepositories();
    qorhost::settings::SetStorePaths(
        {(m_dir.Path() / "user.sqlite").string(), (m_dir.Path() / "admin.sqlite").string()});
  }
  // Widgets go first, then the repositories, then the paths. The folder is a member, so it is
  // still there while the repositories over its files are dropped.
  void TearDown() override {
    Locks::TearDown();
    qorhost::settings::DropAllRepositories();
    qorhost::settings::UseEnvironmentPaths();
  }
  qortest::TemporaryFolder m_dir{"qor-dialog"};
};

// Follows one lock through both sessions: set by the administrator, met by a user, then cleared.
// Each step checks the lock object and the repository together, since a toggle has to change both.
TEST_F(AdminToggle, TheAdministratorSetsAndClearsTheLockOfTheKey) {
  const char* key = "PRT_Settings_Thread";
  qorhost::SetAdminSession(true);
  QORSysSettingRepository* repository = QORSysSettingRepository::GetRepository("Part", 0);
  ASSERT_NE(repository, nullptr);
  QORSettingInfo info;
  ASSERT_EQ(repository->GetInfo(key, &info, 0), QOR_S_OK);
  QORDlgLock* lock = MakeLock(info);
  EXPECT_FALSE(lock->IsLocked());

  EXPECT_EQ(qorhost::HostSide::UserToggle(*lock), QOR_S_OK);
  EXPECT_TRUE(lock->IsLocked());
  EXPECT_TRUE(qorhost::settings::GetKeyState(*repository, key).locked);
  EXPECT_TRUE(m_button->GetSensitivity()) << "the administrator still sets values";

  // A user session meets the lock the administrator set.
  qorhost::SetAdminSession(false);
  // The lock and the button are the same objects as before; only the session flag changed.
  // Sensitivity is therefore worked out from the current session and not fixed when the lock is
  // set.
  EXPECT_FALSE(m_button->GetSensitivity());
  EXPECT_EQ(qorhost::HostSide::UserToggle(*lock), QOR_E_INSENSITIVE);
  // The refused toggle must not reach the store, so the key is still locked there.
  EXPECT_TRUE(qorhost::settings::GetKeyState(*repository, key).locked);

  qorhost::SetAdminSession(true);
  EXPECT_EQ(qorhost::HostSide::UserToggle(*lock), QOR_S_OK);
  EXPECT_FALSE(lock->IsLocked());
  EXPECT_FALSE(qorhost::settings::GetKeyState(*repository, key).locked);

  // A lock given no information does not know its key.
  auto* blind = new QORDlgLock(m_frame, "Blind", QORSettingInfo(), 0);
  // The session is still an administrator's, so this refusal comes from the missing key and not
  // from a lack of rights.
  EXPECT_EQ(qorhost::HostSide::UserToggle(*blind), QOR_E_INVALIDARG);
  // Gives back the reference from GetRepository() before TearDown drops the repositories.
  repository->Release();
}

}  // namespace
}  // namespace dialogtest
