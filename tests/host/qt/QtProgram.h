// SPDX-License-Identifier: Apache-2.0
// qor-options run as a child process by the windowed front end's tests, on
// a test's stores, with Qt's sanitizer reports dropped in it as in the tests
// themselves (the program draws with Qt as well). For the test programs
// that define QOR_OPTIONS_PROGRAM, the program's path.
#pragma once

#include "QtTestSupport.h"
#include "qortest/ChildProcess.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qttest {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// qor-options args with the stores user and admin (dir holds the
// sanitizers' files); env adds to or (value "") removes from the test's
// environment.
inline ProgramRun RunOptionsProgram(const std::filesystem::path& dir, const std::string& user,
                                    const std::string& admin, const QStringList& args,
                                    const std::map<QString, QString>& env = {}) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  const std::string suppressions = (dir / "qt.tsan.supp").string();
  std::ofstream(suppressions) << kQtTsanSuppressions;
  e.insert("TSAN_OPTIONS",
           e.value("TSAN_OPTIONS") + " suppressions=" + QString::fromStdString(suppressions));
  const std::string leakSuppressions = (dir / "qt.lsan.supp").string();
  std::ofstream(leakSuppressions) << kQtLsanSuppressions;
  e.insert("LSAN_OPTIONS",
           e.value("LSAN_OPTIONS") + " suppressions=" + QString::fromStdString(leakSuppressions));
  e.insert("QOR_USER_SETTINGS", QString::fromStdString(user));
  e.insert("QOR_ADMIN_SETTINGS", QString::fromStdString(admin));
  for (const auto& [name, value] : env) {
    if (value.isEmpty()) {
      e.remove(name);
    } else {
      e.insert(name, value);
    }
  }
  // Started by posix_spawn: the thread sanitizer refuses a child forked
  // from this many-threaded program that starts threads before its exec.
  std::vector<std::string> environment;
  for (const QString& entry : e.toStringList()) environment.push_back(entry.toStdString());
  std::vector<std::string> arguments;
  for (const QString& arg : args) arguments.push_back(arg.toStdString());
  const qortest::RunResult run =
      qortest::RunProgram(QOR_OPTIONS_PROGRAM, arguments, environment, 120);
  if (run.exitCode == 128 + SIGKILL) {
    ADD_FAILURE() << "qor-options " << args.join(' ').toStdString() << " did not finish";
  }
  return ProgramRun{run.exitCode, run.out, run.err};
}

}  // namespace qttest
