// SPDX-License-Identifier: Apache-2.0
// The commands of qor-options, each a function that runs one command to the
// end and returns the program's exit code; a command that fails throws
// CommandError. In a user session set and reset click the page's buttons
// (or drop the user's values); in an administrator session set, reset and
// export hand over to the administrator's forms (AdminCommands.h,
// Policy.h).
#pragma once

#include "AdminCommands.h"

#include <string>
#include <vector>

namespace qoroptions {

int RunShow(bool json);
// assignments: NAME=on|off (user) or KEY=VALUE (administrator session).
// quiet: nothing on standard output.
int RunSet(const std::vector<std::string>& assignments, bool cancel, LockChange lock, bool quiet);
// No names: the page's reset. Names: drops the user's values of those options.
int RunReset(const std::vector<std::string>& names, bool cancel);
// "on" or "off", as the page shows the option; json: its whole record.
int RunGet(const std::string& name, bool json);
// The record and what the schema says of the option.
int RunDescribe(const std::string& name, bool json);
int RunList(bool json);
// file "" or "-": standard output.
int RunExport(const std::string& file);
// file "-": standard input.
int RunImport(const std::string& file, bool skipLocked);
// A line for each change of the options' values or locks (no names: all
// options) until SIGINT or SIGTERM.
int RunWatch(const std::vector<std::string>& names, bool json);
// The settings pages of the installed modules (PagesCommand.cpp); a module
// that does not load is named on standard error and the rest are listed.
int RunPages(bool json);
// check: the full check of the user store and every administrator store the
// session reads; changes nothing. 0 when all are sound (or missing), else 1.
int RunCheck(bool json);

}  // namespace qoroptions
