// RunProcess over posix_spawn and a process descriptor (pidfd) that the wait polls, so the wait
// needs no signal handler and no polling loop; SplitOptions.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/Exception.h"

extern char** environ;

namespace voxa {

namespace {

// The spawn attributes: a new process group, an empty signal mask and every catchable signal at
// its default (an ignored SIGPIPE of the server would otherwise stay ignored in the child).
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr_, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr_, &signals);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child's descriptors: standard streams on /dev/null, nothing else inherited, its folder.
class SpawnActions {
 public:
  explicit SpawnActions(const std::string& workingDir) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions_, workingDir.c_str());
  }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A descriptor that polls readable once the process ended. Through syscall: glibc 2.36's
// <sys/pidfd.h> declares pidfd_open without C linkage.
int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits until the process behind `pidfd` ends or the deadline passes; true when it ended.
bool WaitForExit(int pidfd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd item{pidfd, POLLIN, 0};
    const int ready = ::poll(&item, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) RaiseLastOSError(errno);
  }
}

// Reaps the ended (or killed) process; its exit code, or -1 after a signal.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                          const std::string& WorkingDir, std::int64_t Milliseconds) {
  std::vector<char*> argv;
  argv.reserve(Arguments.size() + 2);
  argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& argument : Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const SpawnAttributes attributes;
  const SpawnActions actions(WorkingDir);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, Program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawned != 0) RaiseLastOSError(spawned);

  TProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds < 0 ? 0 : Milliseconds);
  const int pidfd = OpenProcessDescriptor(pid);
  int waitError = pidfd < 0 ? errno : 0;
  if (pidfd >= 0) {
    try {
      result.TimedOut = !WaitForExit(pidfd, deadline);
    } catch (const EOSError& e) {
      waitError = e.ErrorCode();
    }
    ::close(pidfd);
  }
  // The leader is not reaped yet, so its group id still names only this run's processes: whatever
  // of the group still runs (all of it after a time-out, strays after an exit) is killed.
  ::kill(-pid, SIGKILL);
  const int exitCode = Reap(pid);
  if (waitError != 0) RaiseLastOSError(waitError);
  if (!result.TimedOut) result.ExitCode = exitCode;
  return result;
}

std::vector<std::string> SplitOptions(std::string_view Options) {
  std::vector<std::string> parts;
  std::string part;
  bool inPart = false;
  bool quoted = false;
  for (const char c : Options) {
    if (c == '"') {
      quoted = !quoted;
      inPart = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inPart) parts.push_back(std::move(part));
      part.clear();
      inPart = false;
    } else {
      part += c;
      inPart = true;
    }
  }
  if (inPart) parts.push_back(std::move(part));
  return parts;
}

}  // namespace voxa
