// The commands of qor-options, each a function that runs one command to the
// end and returns the program's exit code. A command that fails throws
// CommandError; the program prints its sentence and exits with its code.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qoroptions {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRuntime = 1;    // something failed while running
inline constexpr int kExitUsage = 2;      // the command line asked for something invalid
inline constexpr int kExitCancelled = 3;  // gui: the person cancelled (nothing saved)

class CommandError : public std::runtime_error {
 public:
  CommandError(int exitCode, const std::string& sentence)
      : std::runtime_error(sentence), m_exitCode(exitCode) {}
  int ExitCode() const noexcept { return m_exitCode; }

 private:
  int m_exitCode;
};

// An operand of the command line as a message shows it: in single quotes,
// control characters and bytes that are not UTF-8 escaped as \xHH (so
// nothing reaches the terminal as a control sequence), and cut after 64
// characters (limit) with the full length said.
inline constexpr std::size_t kShownOperandCharacters = 64;
std::string ShownArgument(std::string_view text, std::size_t limit = kShownOperandCharacters);
// The same without the quotes: "..." and the length in bytes when cut.
std::string EscapedText(std::string_view text, std::size_t limit);

// Sends std::cout to file descriptor 1 through a buffer that keeps the
// first failed write's error, for CheckStandardOutput to say. Once, first
// thing in the program.
void UseStandardOutputBuffer();
// Throws CommandError (runtime) when something written to standard output
// did not reach it (a full disk, a closed stream): one sentence with why.
void CheckStandardOutput();

// Says on standard error, in the program's words, what the settings
// repository reported and the program has not said yet (a corrupt store
// moved aside, entries ignored); the program takes those reports over from
// the repository (see main).
void SayStoreMessages();
// Forgets those reports: a failure's own sentence has said the cause.
void DropStoreMessages();

// What the administrator session does with a lock.
enum class LockChange { Keep, Lock, Unlock };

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

// Administrator session: throws CommandError (usage) when no one store is
// the session's to write (two are named), naming the command.
void CheckOneAdministratorStore(const std::string& command);

// For commands of their own files (Policy.cpp). A document from file ("-":
// standard input), at most 1 MiB; written whole or not at all; parsed as
// JSON that names no key twice in an object, failing with "nothing was
// <done>".
std::string ReadDocument(const std::string& file);
void WriteDocument(const std::string& file, const std::string& text);
nlohmann::json ParseDocument(const std::string& file, const std::string& text,
                             const std::string& done);

}  // namespace qoroptions
