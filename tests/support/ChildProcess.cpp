// SPDX-License-Identifier: Apache-2.0
#include "qortest/ChildProcess.h"

#include "qortest/Unprivileged.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qortest {

namespace {

// Builds the null-ended pointer array that exec and posix_spawn take. The pointers lead into the
// given strings, so that vector must outlive the result and must not be changed while it is in
// use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A started child: its process and the read ends of its standard output
// and standard error.
struct Started {
  // -1 means no process or no descriptor.
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts program with args and exactly the environment env, standard input
// /dev/null, standard output and error into pipes (standard error's read end
// non-blocking when asked). runAsUser >= 0: as that user (fork, DropTo,
// exec: posix_spawn cannot change the user). Throws std::runtime_error when
// the child cannot be started.
Started Start(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, int runAsUser, bool nonBlockingErr) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the original pipe descriptors out of the program that is run. The dup2
  // copies at 1 and 2 do not carry the flag, so they are the ones that stay open there.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC | (nonBlockingErr ? O_NONBLOCK : 0)) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = env;
  // Both arrays are built before the child exists, because allocating memory between fork and exec
  // is not async-signal-safe.
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(envp);

  pid_t pid = 0;
  int spawned = 0;
  if (runAsUser < 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // posix_spawn returns its error number instead of setting errno, so the result is kept for the
    // check below.
    spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                            envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
  } else {
    // Only async-signal-safe calls between fork and exec.
    pid = ::fork();
    if (pid == 0) {
      const int devNull = ::open("/dev/null", O_RDONLY);
      const auto id = static_cast<uid_t>(runAsUser);
      // The redirections come before the change of user. From here on the child can report a
      // failure only through its exit code, so a failed exec on this path shows as
      // kCannotRunAsUser and not as an exception.
      if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outPipe[1], 1) < 0 ||
          ::dup2(errPipe[1], 2) < 0 || !DropTo(id)) {
        ::_exit(kCannotRunAsUser);
      }
      ::execve(program.c_str(), argvPointers.data(), envPointers.data());
      ::_exit(kCannotRunAsUser);
    }
    // A failed fork is put in the same form as a posix_spawn error, so one check serves both
    // paths.
    if (pid < 0) spawned = errno;
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
  }
  // The caller now owns both read ends and must reap the process.
  return {pid, outPipe[0], errPipe[0]};
}

// A waitpid status as an exit code: 128 + the signal that ended the child.
int ExitCodeOf(int status) {
  // For example, a child ended by SIGKILL (9) gives 137; one that exits with 3 gives 3.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

// Collects both streams until each reaches end of file or the time is up, then reaps the child.
// Running out of time is not an exception: the child is killed and a note is added to the end of
// err.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, int timeoutSeconds, int runAsUser) {
  const Started child = Start(program, args, env, runAsUser, false);
  const pid_t pid = child.pid;

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // writing to the other once that pipe is full.
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one millisecond left already counts
    // as expired.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // When poll times out it returns 0 with no events set; the loop then comes round to the
    // deadline check, which does the killing.
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data is noticed by read
      // returning 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream stays in the array without waking
        // the loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Descriptors are still open here only if the loop was left early, by the deadline or a poll
  // error.
  for (const pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    result.err += "\n[killed after " + std::to_string(timeoutSeconds) + " s]";
  }
  result.exitCode = ExitCodeOf(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& env) {
  // Standard error is asked for as non-blocking because only Stop reads it, and that read must end
  // when the pipe is empty.
  const Started child = Start(program, args, env, -1, true);
  m_pid = child.pid;
  m_out = child.out;
  m_err = child.err;
}

BackgroundProgram::~BackgroundProgram() {
  // Stop sets m_pid to -1 after reaping, so a process number that may since have been reused is
  // not signalled here.
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (m_out >= 0) ::close(m_out);
  if (m_err >= 0) ::close(m_err);
}

// Returns the next line of standard output without its newline, or none on timeout, end of file or
// error. An unfinished line stays in m_buffer for a later call or for Stop.
std::optional<std::string> BackgroundProgram::ReadLine(int timeoutMilliseconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    // The buffer is searched before any waiting, since one read can bring several lines: after
    // "a\nb\n" the first call returns "a" and the next returns "b" without touching the pipe.
    if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || m_out < 0) return std::nullopt;
    pollfd fd{m_out, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(m_out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    m_buffer.append(buffer, static_cast<std::size_t>(n));
  }
}

RunResult BackgroundProgram::Stop(int signal) {
  RunResult result;
  ::kill(m_pid, signal);
  int status = 0;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
  result.exitCode = ExitCodeOf(status);
  // The program has ended: what is left in the pipes is all there is.
  ::fcntl(m_out, F_SETFL, O_NONBLOCK);
  // Output that was read but not yet returned by ReadLine comes first, which keeps the stream in
  // order; lines already returned are not repeated.
  result.out = m_buffer;
  for (const auto& [fd, sink] : {std::pair{m_out, &result.out}, std::pair{m_err, &result.err}}) {
    char buffer[4096];
    // Ends at end of file or, as both descriptors are non-blocking, when nothing is left to read.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      sink->append(buffer, static_cast<std::size_t>(n));
    }
  }
  return result;
}

std::string Describe(const RunResult& result) {
  return "exit " + std::to_string(result.exitCode) + "\n--- stdout\n" + result.out +
         "--- stderr\n" + result.err;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> SanitizerEnvironment() {
  std::vector<std::string> env;
  // Variables that are not set are left out, not passed on as empty.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// Flushing before the fork keeps buffered output from being written by both processes. In the
// child an exception from body becomes exit code 99, and _exit skips the exit handlers inherited
// from the parent.
pid_t Spawn(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    // _exit does not flush the stdio buffers, so what body printed is written out here.
    std::fflush(nullptr);
    ::_exit(code);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  // A failed fork in Spawn arrives here as a negative pid and gives -1, which no exit code can be.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return ExitCodeOf(status);
}

int InChild(const std::function<int()>& body) { return WaitFor(Spawn(body)); }

}  // namespace qortest
