// SPDX-License-Identifier: Apache-2.0
// The options dialog in a window: the warning of the technological-result
// option, OK, the ways to cancel, Reset, and the program's windowed
// commands run as child processes.
#include "QtTestSupport.h"

#include "QtProgram.h"

#include "CommandError.h"
#include "GuiCommand.h"
#include "QORDlgCheckButton.h"
#include "QORWarningPanel.h"
#include "qorhost/FrontEnd.h"
#include "qorhost/HostSide_p.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

namespace qttest {
namespace {

class OptionsWindowTest : public QtTest {
 protected:
  // The window of a session over the current stores, shown offscreen, with
  // a front end whose boxes close by themselves.
  struct Dialog {
    qoroptions::PartStore store;
    qoroptions::OptionsSession session;
    qorhost::qt::QtFrontEnd frontEnd;
    qoroptions::OptionsWindow window{session, store};

    Dialog() {
      frontEnd.SetAutoAccept(true);
      frontEnd.SetParent(&window);
      window.show();
      if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("window not exposed");
    }
    QCheckBox* Box(std::string_view button) const {
      return Drawn<QCheckBox>(*window.PageView(), button);
    }
  };

  using Run = ProgramRun;
  // qor-options with the test's stores; env adds to or (value "") removes
  // from the test's environment.
  Run Program(const QStringList& args, const std::map<QString, QString>& env = {}) const {
    return RunOptionsProgram(m_dir, m_user, m_admin, args, env);
  }
};

// Turning the technological-result option on shows its warning once, in a
// box with the resource text; the page's handler writes every option at
// once; OK saves, and the store holds 1.
TEST_F(OptionsWindowTest, TechnologicalResultWarnsOnceAndOkStoresIt) {
  {
    Dialog d;
    Click(d.Box("DisplayTR"));
    EXPECT_EQ(d.frontEnd.WarningCount(), 1);
    EXPECT_EQ(d.frontEnd.LastWarningText(), Resource("DisplayTRParms"));
    EXPECT_EQ(d.Box("DisplayTR")->checkState(), Qt::Checked);
    // The unset thread standard option shows checked and was written as such.
    EXPECT_EQ(Working("PRT_Settings_Thread_Standard").userValue, 1);

    Click(d.Box("DisplayThread"));  // the option stays on: no second warning
    EXPECT_EQ(d.frontEnd.WarningCount(), 1);

    QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Committed);
    EXPECT_FALSE(d.window.isVisible());
    EXPECT_EQ(d.frontEnd.ProblemCount(), 0);
  }
  const auto disk = UserValuesOnDisk();
  EXPECT_EQ(disk.at(kTRKey), 1);
  EXPECT_EQ(disk.at("PRT_Settings_Thread"), 1);
  EXPECT_FALSE(disk.at("PRT_Settings_NonManifold_Warning").has_value());
}

// The warning is modal: while it is open, the row that caused it already
// shows the new state.
TEST_F(OptionsWindowTest, WarningOpensOverTheRowAlreadyChecked) {
  Dialog d;
  d.frontEnd.SetAutoAccept(false);
  std::optional<Qt::CheckState> whileOpen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || whileOpen.has_value()) return;
    whileOpen = d.Box("DisplayTR")->checkState();
    box->accept();
  });
  poll.start();
  Click(d.Box("DisplayTR"));
  poll.stop();
  EXPECT_EQ(d.frontEnd.WarningCount(), 1);
  ASSERT_TRUE(whileOpen.has_value()) << "no warning box was seen";
  EXPECT_EQ(*whileOpen, Qt::Checked);
}

// A save that fails says in the window's message bar (no box to dismiss)
// which store was not written and why, and what OK and Cancel do now; the
// window stays open for another try or Cancel. The exit code tells OK,
// Cancel, and Cancel after a failed save apart.
TEST_F(OptionsWindowTest, FailedSaveSaysWhyAndTheExitCodeTellsTheOutcome) {
  struct Case {
    const char* name;
    bool breakStore;
    bool ok;
    int exitCode;  // -1: CommandError with kExitRuntime
  };
  const Case cases[] = {
      {.name = "OK", .breakStore = false, .ok = true, .exitCode = qoroptions::kExitOk},
      {.name = "Cancel", .breakStore = false, .ok = false, .exitCode = qoroptions::kExitCancelled},
      {.name = "Cancel after a failed save", .breakStore = true, .ok = false, .exitCode = -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::DropAllRepositories();
    // A store under a regular file: it reads as empty and cannot be made.
    const std::string blocked = (m_dir / "not-a-folder").string();
    std::ofstream(blocked) << "x";
    const std::string store = c.breakStore ? blocked + "/settings.sqlite" : m_user;
    setenv("QOR_USER_SETTINGS", store.c_str(), 1);
    settings::UseEnvironmentPaths();
    Dialog d;
    Click(d.Box("DisplayThread"));
    if (c.breakStore) {
      QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
      EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Open);
      EXPECT_TRUE(d.window.isVisible());
      EXPECT_EQ(d.frontEnd.ProblemCount(), 0);
      ASSERT_TRUE(d.window.Notices()->isVisible());
      const std::string text = d.window.Notices()->Text().toStdString();
      EXPECT_EQ(text.rfind("Your changes could not be saved to the settings store " + store, 0), 0u)
          << text;
      EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;  // why
      EXPECT_NE(text.find("\nOK tries again; Cancel closes"), std::string::npos) << text;
      EXPECT_FALSE(d.window.SaveFailure().empty());
    }
    if (c.ok) {
      QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
    } else {
      QTest::mouseClick(d.window.CancelButton(), Qt::LeftButton);
    }
    if (c.exitCode >= 0) {
      EXPECT_EQ(qoroptions::GuiExitCode(d.window), c.exitCode);
    } else {
      try {
        qoroptions::GuiExitCode(d.window);
        ADD_FAILURE() << "no error after giving up on a failed save";
      } catch (const qoroptions::CommandError& e) {
        EXPECT_EQ(e.ExitCode(), qoroptions::kExitRuntime);
        EXPECT_NE(std::string(e.what()).find("nothing was saved"), std::string::npos);
      }
    }
  }
  setenv("QOR_USER_SETTINGS", m_user.c_str(), 1);
}

// Boxes are titled for what they are and speak in sentences.
TEST_F(OptionsWindowTest, BoxesAreTitledAndSpeakInSentences) {
  qorhost::qt::QtFrontEnd frontEnd;
  frontEnd.SetAutoAccept(true);
  ThrowWarningPanel("QORPrtPropertyFrame", "DisplayTRParms");
  EXPECT_EQ(frontEnd.LastWarningTitle(), "Warning");
  frontEnd.ShowProblem("cannot read the settings store 'x'");
  EXPECT_EQ(frontEnd.LastProblemTitle(), "Error");
  EXPECT_EQ(frontEnd.LastProblemText(), "Cannot read the settings store 'x'.");
  EXPECT_EQ(qorhost::qt::Sentence("  done!  "), "Done!");
}

// Every button of the window has an Alt key of its own, OK, Cancel and
// Reset included, on either page; Alt and an option's letter clicks it
// through the model. The window has its icon.
TEST_F(OptionsWindowTest, MnemonicsAreUniqueAndClickThroughTheModel) {
  for (const int constant : {0, 1}) {
    SCOPED_TRACE("prt_non_manifold_warning = " + std::to_string(constant));
    prt_non_manifold_warning = constant;
    Dialog d;
    std::vector<QAbstractButton*> all{d.window.OkButton(), d.window.CancelButton(),
                                      d.window.ResetButton()};
    for (QCheckBox* box : d.window.PageView()->CheckBoxes()) all.push_back(box);
    QSet<QChar> letters;
    for (const QAbstractButton* b : all) {
      const QChar letter = qorhost::qt::MnemonicOf(b->text());
      EXPECT_FALSE(letter.isNull()) << b->text().toStdString();
      EXPECT_FALSE(letters.contains(letter)) << b->text().toStdString();
      letters.insert(letter);
    }
    EXPECT_EQ(qorhost::qt::MnemonicOf(d.window.OkButton()->text()), u'o');
    EXPECT_FALSE(d.window.windowIcon().isNull());

    const QORDlgCheckButton& vid = *d.session.Button(Option("DisplayVidPanelChkBtn"));
    const unsigned int before = qorhost::HostSide::ShownState(vid);
    const QChar letter = qorhost::qt::MnemonicOf(d.Box("DisplayVidPanelChkBtn")->text());
    d.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window));
    QTest::keyClick(&d.window, letter.toLatin1(), Qt::AltModifier);
    // The shortcut's click is animated: it lands a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return qorhost::HostSide::ShownState(vid) != before; }));
  }
}

// The window in the user's language: the page's texts and its warning,
// Qt's own buttons, the window's texts and the lock's tooltip (the value in
// words of that language); what a failed save says is in that language
// alone (the system's own words for the cause aside) and names the buttons
// as they are labelled there.
TEST_F(OptionsWindowTest, TheWindowSpeaksTheUsersLanguage) {
  SaveAdminValues({{"PRT_Settings_Thread", {1, true}}});
  struct Case {
    const char* lang;
    const char* title;
    const char* cancel;
    const char* option;
    const char* lock;
    const char* warningTitle;
    const char* warning;
    const char* saveFailed;  // %1: the store
    const char* cause;
  };
  const Case cases[] = {
      {.lang = "de_DE.UTF-8",
       .title = "Optionen",
       .cancel = "Abbrechen",
       .option = "Gewinde an Bohrungen",
       .lock = "Vom Administrator gesperrt: bleibt ein",
       .warningTitle = "Warnung",
       .warning = "Die Parameter technologischer",
       .saveFailed = "Ihre Änderungen konnten nicht im Einstellungsspeicher %1 gespeichert werden.",
       .cause = "Ursache: "},
      {.lang = "fr_FR.UTF-8",
       .title = "Options",
       .cancel = "Annuler",
       .option = "Afficher les filetages",
       .lock = "Verrouillé par l'administrateur : reste activé",
       .warningTitle = "Avertissement",
       .warning = "Les paramètres des résultats",
       .saveFailed = "Vos modifications n'ont pas pu être enregistrées dans le fichier de "
                     "paramètres %1.",
       .cause = "Cause : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
    setenv("LANG", c.lang, 1);
    qorhost::resources::ClearCache();
    QTranslator qtTexts;
    ASSERT_FALSE(qorhost::qt::LoadQtTranslation(qtTexts).empty());
    QApplication::installTranslator(&qtTexts);
    {
      Dialog d;
      EXPECT_EQ(d.window.windowTitle().toStdString(), c.title);
      EXPECT_EQ(qorhost::qt::WithoutMnemonic(d.window.CancelButton()->text()).toStdString(),
                c.cancel);
      EXPECT_EQ(qorhost::qt::WithoutMnemonic(d.Box("DisplayThread")->text())
                    .toStdString()
                    .rfind(c.option, 0),
                0u);
      const std::string tip = Drawn(*d.window.PageView(), "LockThread")->toolTip().toStdString();
      EXPECT_NE(tip.find(c.lock), std::string::npos) << tip;
      EXPECT_EQ(tip.find("magasin"), std::string::npos) << tip;  // a shop, not a store
      const std::string next = qorhost::qt::WindowText("SaveFailedNext", "<none>").toStdString();
      EXPECT_NE(next.find(c.cancel), std::string::npos) << next;
      EXPECT_NE(next.find("OK"), std::string::npos) << next;
      Click(d.Box("DisplayTR"));
      EXPECT_EQ(d.frontEnd.LastWarningTitle(), c.warningTitle);
      EXPECT_EQ(d.frontEnd.LastWarningText().rfind(c.warning, 0), 0u)
          << d.frontEnd.LastWarningText();
    }
    {
      // A store under a regular file: it cannot be made.
      const std::string blocked = (m_dir / "not-a-folder").string();
      std::ofstream(blocked) << "x";
      const std::string store = blocked + "/settings.sqlite";
      setenv("QOR_USER_SETTINGS", store.c_str(), 1);
      settings::DropAllRepositories();
      settings::UseEnvironmentPaths();
      Dialog d;
      Click(d.Box("DisplayColor"));
      QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
      const QStringList lines = d.window.Notices()->Text().split(u'\n');
      ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
      EXPECT_EQ(lines[0], QString::fromUtf8(c.saveFailed).arg(QString::fromStdString(store)));
      EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.cause))) << lines[1].toStdString();
      EXPECT_EQ(lines[2], qorhost::qt::WindowText("SaveFailedNext", "<none>"));
      QTest::mouseClick(d.window.CancelButton(), Qt::LeftButton);
    }
    setenv("QOR_USER_SETTINGS", m_user.c_str(), 1);
    settings::DropAllRepositories();
    settings::UseEnvironmentPaths();
    QApplication::removeTranslator(&qtTexts);
  }
  unsetenv("LANG");
  qorhost::resources::ClearCache();
}

// A mnemonic goes to the first free start of a word, else to any free
// letter; a literal '&' stays one.
TEST(Mnemonics, FirstFreeWordStartThenAnyLetter) {
  QPushButton a(QStringLiteral("&Save")), b(QStringLiteral("Show")), c(QStringLiteral("Sh")),
      e(QStringLiteral("&&Co")), f(QStringLiteral("s"));
  qorhost::qt::AssignMnemonics({&a, &b, &c, &e, &f});
  EXPECT_EQ(a.text(), QStringLiteral("&Save"));
  EXPECT_EQ(b.text(), QStringLiteral("S&how"));
  EXPECT_EQ(c.text(), QStringLiteral("Sh"));  // every letter taken
  EXPECT_EQ(e.text(), QStringLiteral("&&&Co"));
  EXPECT_EQ(f.text(), QStringLiteral("s"));
  EXPECT_EQ(qorhost::qt::WithoutMnemonic(e.text()), QStringLiteral("&Co"));
}

// Cancel, Escape and closing the window all roll back: the store holds what
// it held before, and the page shows it again.
TEST_F(OptionsWindowTest, EveryWayOfCancellingLeavesTheStoreUnchanged) {
  struct Way {
    const char* name;
    void (*act)(qoroptions::OptionsWindow&);
  };
  const Way ways[] = {
      {"Cancel button",
       [](qoroptions::OptionsWindow& w) { QTest::mouseClick(w.CancelButton(), Qt::LeftButton); }},
      {"Escape", [](qoroptions::OptionsWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"closing the window", [](qoroptions::OptionsWindow& w) { w.close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    settings::DropAllRepositories();
    std::filesystem::remove(m_user);
    SaveUserValues({{"PRT_Settings_Thread", 1}, {"PRT_Settings_Vid_Panel", 0}});
    const auto before = UserValuesOnDisk();
    {
      Dialog d;
      Click(d.Box("DisplayThread"));
      Click(d.Box("DisplayVidPanelChkBtn"));
      Click(d.Box("DisplayTR"));
      ASSERT_EQ(Working("PRT_Settings_Thread").userValue, 0);
      way.act(d.window);
      EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Cancelled);
      EXPECT_FALSE(d.window.isVisible());
      EXPECT_EQ(Working("PRT_Settings_Thread").userValue, 1);
      EXPECT_EQ(d.Box("DisplayThread")->checkState(), Qt::Checked);
      EXPECT_EQ(d.Box("DisplayTR")->checkState(), Qt::Unchecked);
    }
    EXPECT_EQ(UserValuesOnDisk(), before);
  }
}

// Reset restores the administrator's values and shows them at once, without
// a click; OK then saves them.
TEST_F(OptionsWindowTest, ResetShowsTheAdministratorsValues) {
  SaveAdminValues({{"PRT_Settings_Thread", {0, false}}});
  SaveUserValues({{"PRT_Settings_Thread", 1}, {"PRT_Settings_SurfaceBased_Color", 0}});
  {
    Dialog d;
    ASSERT_EQ(d.Box("DisplayThread")->checkState(), Qt::Checked);
    ASSERT_EQ(d.Box("DisplayColor")->checkState(), Qt::Unchecked);
    QTest::mouseClick(d.window.ResetButton(), Qt::LeftButton);
    EXPECT_EQ(d.Box("DisplayThread")->checkState(), Qt::Unchecked);  // the administrator's 0
    EXPECT_EQ(d.Box("DisplayColor")->checkState(), Qt::Checked);     // unset shows checked
    EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Open);
    QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
  }
  const auto disk = UserValuesOnDisk();
  EXPECT_FALSE(disk.at("PRT_Settings_Thread").has_value());
  EXPECT_FALSE(disk.at("PRT_Settings_SurfaceBased_Color").has_value());
}

// An administrator store that cannot be read may hold locks: every option
// shows locked (read-only), and the window says which store and why.
TEST_F(OptionsWindowTest, AnAdministratorStoreThatCannotBeReadLocksEveryOptionSayingWhy) {
  SaveUserValues({{"PRT_Settings_Thread", 1}});
  std::ofstream(m_admin) << std::string(4096, 'x');
  Dialog d;
  const std::vector<QCheckBox*> boxes = d.window.PageView()->CheckBoxes();
  ASSERT_FALSE(boxes.empty());
  for (const QCheckBox* box : boxes)
    EXPECT_TRUE(qorhost::qt::IsReadOnly(*box)) << box->objectName().toStdString();
  EXPECT_TRUE(d.Box("DisplayThread")->isChecked());  // the user's value still shows
  ASSERT_TRUE(d.window.Notices()->isVisible());
  const std::string notice = d.window.Notices()->Text().toStdString();
  EXPECT_NE(notice.find(m_admin), std::string::npos) << notice;
  EXPECT_NE(notice.find("cannot be read (it is corrupt"), std::string::npos) << notice;
  // The person may put it away; it is still true, so it comes back with
  // the next reading of the stores.
  QTest::mouseClick(d.window.Notices()->CloseButton(), Qt::LeftButton);
  EXPECT_TRUE(d.window.Notices()->isHidden());
  d.window.FollowStores();
  EXPECT_TRUE(d.window.Notices()->isVisible());
}

// An administrator's lock arrives while the window is open, on the option
// the person changed and has the focus on: the focus stays there (the
// option is read-only now, never a jump to a button), and the bar above the
// page says the change was dropped, as an alert for screen readers, without
// squeezing the page: the window grows to make room. Unlocking takes the
// notice away and gives the room back.
TEST_F(OptionsWindowTest, ALiveLockKeepsTheFocusAndSaysSoInTheBar) {
  SaveUserValues({{"PRT_Settings_SurfaceBased_Color", 0}});
  Dialog d;
  d.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window));
  QCheckBox* color = d.Box("DisplayColor");
  Click(color);
  color->setFocus(Qt::TabFocusReason);
  const int height = d.window.height();
  QScrollBar* scroll = d.window.PageArea()->verticalScrollBar();
  ASSERT_EQ(scroll->maximum(), 0) << "the page scrolls before any notice";

  ASSERT_EQ(
      Program({"--admin", "set", "-q", "--lock", "PRT_Settings_SurfaceBased_Color=off"}).exitCode,
      0);
  d.window.FollowStores();
  QTest::qWait(50);  // the window's new size laid out
  EXPECT_TRUE(qorhost::qt::IsReadOnly(*color));
  EXPECT_FALSE(color->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), color);
  qorhost::qt::MessageBar& bar = *d.window.Notices();
  ASSERT_TRUE(bar.isVisible());
  const std::string text = bar.Text().toStdString();
  EXPECT_NE(text.find(Resource("DisplayColor")), std::string::npos) << text;
  EXPECT_NE(text.find("your change to it was dropped"), std::string::npos) << text;
  QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
  EXPECT_EQ(alert->text(QAccessible::Name), bar.Text());
  // Above the page, which lost nothing to it.
  EXPECT_LT(bar.mapTo(&d.window, QPoint()).y(), d.window.Tabs()->mapTo(&d.window, QPoint()).y());
  EXPECT_GT(d.window.height(), height);
  EXPECT_EQ(scroll->maximum(), 0) << "the notice squeezed the page";

  ASSERT_EQ(
      Program({"--admin", "set", "-q", "--unlock", "PRT_Settings_SurfaceBased_Color"}).exitCode, 0);
  d.window.FollowStores();
  QTest::qWait(50);
  EXPECT_FALSE(qorhost::qt::IsReadOnly(*color));
  EXPECT_TRUE(bar.isHidden()) << bar.Text().toStdString();
  EXPECT_EQ(d.window.height(), height);
}

// Another program saves the option the person has changed here, first as
// the person set it, then back: the person's change stays (it is what OK
// saves), and the bar says that the stored value now differs. The same in
// an administrator session, whose change is kept over another
// administrator program's saves of the store it writes (a lock that program
// sets there included: this session may change what its own store locks).
TEST_F(OptionsWindowTest, APendingChangeOutlivesAnotherProgramsSaves) {
  struct Case {
    const char* name;
    bool admin;
    QStringList on;
    QStringList off;
  };
  const Case cases[] = {
      {.name = "user session",
       .admin = false,
       .on = {"set", "-q", "DisplayThread=on"},
       .off = {"set", "-q", "DisplayThread=off"}},
      {.name = "administrator session",
       .admin = true,
       .on = {"--admin", "set", "-q", "PRT_Settings_Thread=on"},
       .off = {"--admin", "set", "-q", "--lock", "PRT_Settings_Thread=off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::DropAllRepositories();
    std::filesystem::remove(m_user);
    std::filesystem::remove(m_admin);
    qorhost::SetAdminSession(c.admin);
    {
      Dialog d;
      QCheckBox* thread = d.Box("DisplayThread");
      ASSERT_FALSE(thread->isChecked());
      // On and off again: what shows is what the stores held, yet it is the
      // person's now.
      Click(thread);
      Click(thread);
      Click(thread);
      ASSERT_TRUE(thread->isChecked());
      ASSERT_EQ(Program(c.on).exitCode, 0);
      d.window.FollowStores();
      EXPECT_TRUE(thread->isChecked());
      EXPECT_TRUE(d.window.Notices()->isHidden()) << "nothing differs yet";
      ASSERT_EQ(Program(c.off).exitCode, 0);
      d.window.FollowStores();
      EXPECT_TRUE(thread->isChecked()) << "the person's change was lost";
      EXPECT_FALSE(qorhost::qt::IsReadOnly(*thread));
      ASSERT_TRUE(d.window.Notices()->isVisible());
      const std::string text = d.window.Notices()->Text().toStdString();
      EXPECT_NE(text.find(Resource("DisplayThread")), std::string::npos) << text;
      EXPECT_NE(text.find("is now off"), std::string::npos) << text;
      QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
      EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Committed);
    }
    qorhost::SetAdminSession(false);
    if (!c.admin) {
      EXPECT_EQ(UserValuesOnDisk().at("PRT_Settings_Thread"), 1);
      continue;
    }
    const Run listed = Program({"list"});
    // The administrator's value of this session, under the other program's lock.
    EXPECT_TRUE(std::regex_search(
        listed.out, std::regex("\nPRT_Settings_Thread +1 +administrator +on +locked")))
        << listed.out;
  }
}

// While the window is open, other programs change the stores: options the
// person has not changed show the new values, the person's changes stay
// (and are what OK saves), a newly locked option is disabled at once and a
// change the person had made to it is dropped, saying so; a lifted lock
// enables its option again.
TEST_F(OptionsWindowTest, TheWindowFollowsTheStoresAndKeepsThePersonsChanges) {
  SaveUserValues({{"PRT_Settings_Thread", 0},
                  {"PRT_Settings_SurfaceBased_Color", 0},
                  {"PRT_Settings_Surface_IWO", 0}});
  const auto eventually = [](const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
      if (deadline.hasExpired()) return false;
      QTest::qWait(20);
    }
    return true;
  };
  {
    Dialog d;
    Click(d.Box("DisplayColor"));
    Click(d.Box("DisplaySurfaceIWO"));
    ASSERT_EQ(d.Box("DisplayColor")->checkState(), Qt::Checked);

    // Another program's save of an option the person left alone.
    ASSERT_EQ(Program({"set", "-q", "DisplayThread=on"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return d.Box("DisplayThread")->isChecked(); }));
    EXPECT_TRUE(d.Box("DisplayColor")->isChecked());
    EXPECT_TRUE(d.Box("DisplaySurfaceIWO")->isChecked());
    EXPECT_TRUE(d.window.Notices()->isHidden());

    // The administrator locks an option the person changed and one the
    // person did not.
    ASSERT_EQ(Program({"--admin", "set", "-q", "--lock", "PRT_Settings_SurfaceBased_Color=off",
                       "PRT_Settings_Vid_Panel=on"})
                  .exitCode,
              0);
    EXPECT_TRUE(eventually([&] { return qorhost::qt::IsReadOnly(*d.Box("DisplayColor")); }));
    EXPECT_TRUE(
        eventually([&] { return qorhost::qt::IsReadOnly(*d.Box("DisplayVidPanelChkBtn")); }));
    EXPECT_FALSE(d.Box("DisplayColor")->isChecked());
    EXPECT_TRUE(d.Box("DisplayVidPanelChkBtn")->isChecked());
    EXPECT_TRUE(d.Box("DisplaySurfaceIWO")->isChecked());
    const std::string tip = d.Box("DisplayColor")->toolTip().toStdString();
    EXPECT_NE(tip.find("Locked by the administrator"), std::string::npos) << tip;
    EXPECT_TRUE(d.window.Notices()->isVisible());
    const std::string notice = d.window.Notices()->Text().toStdString();
    EXPECT_NE(notice.find(Resource("DisplayColor")), std::string::npos) << notice;
    EXPECT_EQ(notice.find(Resource("DisplayVidPanelChkBtn")), std::string::npos) << notice;

    ASSERT_EQ(Program({"--admin", "set", "-q", "--unlock", "PRT_Settings_Vid_Panel"}).exitCode, 0);
    EXPECT_TRUE(
        eventually([&] { return !qorhost::qt::IsReadOnly(*d.Box("DisplayVidPanelChkBtn")); }));
    QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(d.window.GetOutcome(), qoroptions::OptionsWindow::Outcome::Committed);
  }
  const auto disk = UserValuesOnDisk();
  EXPECT_EQ(disk.at("PRT_Settings_Thread"), 1);              // the other program's
  EXPECT_EQ(disk.at("PRT_Settings_Surface_IWO"), 1);         // the person's
  EXPECT_EQ(disk.at("PRT_Settings_SurfaceBased_Color"), 0);  // dropped: as stored
  EXPECT_FALSE(disk.at("PRT_Settings_Vid_Panel").has_value());
}

// After a reset, a click makes the page write every option again as it
// shows: the reset options still have no value of the user's after OK.
TEST_F(OptionsWindowTest, AClickAfterResetLeavesTheResetOptionsToTheAdministrator) {
  SaveAdminValues({{"PRT_Settings_Thread", {0, false}}});
  SaveUserValues({{"PRT_Settings_Thread", 1}, {"PRT_Settings_SurfaceBased_Color", 0}});
  {
    Dialog d;
    QTest::mouseClick(d.window.ResetButton(), Qt::LeftButton);
    Click(d.Box("DisplaySurfaceIWO"));
    QTest::mouseClick(d.window.OkButton(), Qt::LeftButton);
  }
  const auto disk = UserValuesOnDisk();
  EXPECT_FALSE(disk.at("PRT_Settings_Thread").has_value());
  EXPECT_FALSE(disk.at("PRT_Settings_SurfaceBased_Color").has_value());
  EXPECT_EQ(disk.at("PRT_Settings_Surface_IWO"), 1);
}

// A warning whose text is missing still shows, naming its key; a warning
// from another thread cannot be a box and goes to the front end before.
TEST_F(OptionsWindowTest, WarningsWithoutTextAndFromOtherThreads) {
  struct Recorder : qorhost::frontend::FrontEnd {
    void ShowWarning(const qorhost::frontend::Warning& w) override { keys.push_back(w.key); }
    void ShowProblem(const std::string&) override {}
    std::vector<std::string> keys;
  } recorder;
  qorhost::frontend::FrontEnd* const original = qorhost::frontend::SetCurrent(&recorder);
  {
    qorhost::qt::QtFrontEnd frontEnd;
    frontEnd.SetAutoAccept(true);
    ThrowWarningPanel("QORPrtPropertyFrame", "NoSuchMessage");
    EXPECT_EQ(frontEnd.WarningCount(), 1);
    EXPECT_NE(frontEnd.LastWarningText().find("NoSuchMessage"), std::string::npos);
    EXPECT_NE(frontEnd.LastWarningText().find("has no text for it"), std::string::npos);
    std::thread([] { ThrowWarningPanel("QORPrtPropertyFrame", "DisplayTRParms"); }).join();
    EXPECT_EQ(frontEnd.WarningCount(), 1);
    EXPECT_EQ(recorder.keys, std::vector<std::string>{"DisplayTRParms"});
  }
  EXPECT_EQ(&qorhost::frontend::Current(), &recorder);  // given back
  qorhost::frontend::SetCurrent(original);
}

// Colours that make up most of the picture: a blank one has one or two.
int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

// The program's screenshot is the dialog as it opens on the same stores,
// pixel for pixel; the non-manifold warning option adds a group.
TEST_F(OptionsWindowTest, ScreenshotIsTheDialogAsItOpens) {
  const QString plain = QString::fromStdString((m_dir / "plain.png").string());
  const QString withNM = QString::fromStdString((m_dir / "nm.png").string());
  // Without a runtime folder of the session's, Qt says nothing of it.
  const Run a = Program({"screenshot", plain}, {{"XDG_RUNTIME_DIR", ""}});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(a.err.find("XDG_RUNTIME_DIR"), std::string::npos) << a.err;
  const Run b = Program({"screenshot", withNM, "--non-manifold-warning"});
  ASSERT_EQ(b.exitCode, 0) << b.err;
  const QImage shot(plain);
  const QImage shotNM(withNM);
  ASSERT_FALSE(shot.isNull());
  ASSERT_FALSE(shotNM.isNull());

  QImage expected;
  {
    qoroptions::PartStore store;
    qoroptions::OptionsSession session;
    qoroptions::OptionsWindow window(session, store);
    expected = window.Render();
  }
  EXPECT_EQ(shot.size(), expected.size());
  EXPECT_GT(shot.width(), 200);
  EXPECT_GT(shot.height(), 200);
  EXPECT_GT(DistinctColours(shot), 16);
  EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32),
            expected.convertToFormat(QImage::Format_RGB32));
  EXPECT_GT(shotNM.height(), shot.height());
  // Taking screenshots saves nothing.
  for (const auto& [key, value] : UserValuesOnDisk()) EXPECT_FALSE(value.has_value()) << key;
}

TEST_F(OptionsWindowTest, CommandErrorsAreReportedNotCrashes) {
  const std::string missing = (m_dir / "no-such-folder" / "shot.png").string();
  const Run shot = Program({"screenshot", QString::fromStdString(missing)});
  EXPECT_EQ(shot.exitCode, 1);
  EXPECT_NE(shot.err.find(missing), std::string::npos) << shot.err;
  EXPECT_FALSE(std::filesystem::exists(missing));

  const Run usage = Program({"screenshot"});
  EXPECT_EQ(usage.exitCode, 2) << usage.err;

  const Run gui =
      Program({"gui"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(gui.exitCode, 1);
  EXPECT_NE(gui.err.find("no display"), std::string::npos) << gui.err;
}

}  // namespace
}  // namespace qttest
