// A private server for the tests, run by the project's scripts: scripts/start-NAME DIR [ARGS...]
// starts it in a fresh temporary folder and prints its port, scripts/stop-NAME DIR stops it.
// A start script exits with status 2 when the server's program is not installed. The rule for a
// server that did not start: under CI=true it fails the test; elsewhere a missing program skips it.
// The benchmarks start their servers with it too, so it needs no test framework (only the
// VOXA_REQUIRE_SCRIPT_SERVER macro does, where a test expands it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace voxa::testing {

/// Whether the tests run under CI (CI=true), where every server they need must start.
inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

/// Runs the program argv[0] with `argv`, without a shell (arguments may hold shell characters);
/// gives its exit status (-1 when it could not run or did not exit) and its two outputs.
inline int RunProgram(const std::vector<std::string>& argv, std::string& out, std::string& err) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  // Both outputs at once: a child that fills one pipe while we wait on the other would hang.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  for (int open = spawned == 0 ? 2 : 0; open > 0;) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      fds[i].fd = -1;
      --open;
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScriptServer {
 public:
  /// Runs scripts/start-`name` FOLDER `args...`; Port() is 0 when the server did not start.
  explicit ScriptServer(std::string name, const std::vector<std::string>& args = {})
      : name_(std::move(name)), dir_("voxa-" + name_) {
    std::vector<std::string> argv{Script("start"), dir_.Path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    const int status = RunProgram(argv, out, err);
    if (status == 0) port_ = std::atoi(out.c_str());
    if (port_ > 0) return;
    missing_ = status == 2;
    error_ = "scripts/start-" + name_ + " failed (status " + std::to_string(status) + ")";
    if (!err.empty() || !out.empty()) error_ += ": " + err + out;
  }
  /// Runs scripts/stop-`name` FOLDER, then removes the folder.
  ~ScriptServer() {
    std::string out, err;
    if (RunProgram({Script("stop"), dir_.Path().string()}, out, err) != 0)
      std::fprintf(stderr, "scripts/stop-%s failed for %s: %s\n", name_.c_str(), dir_.Path().c_str(), err.c_str());
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  /// The server's port on 127.0.0.1; 0 when it did not start.
  int Port() const { return port_; }
  /// The server started.
  bool Running() const { return port_ > 0; }
  /// The server's program is not installed.
  bool Missing() const { return missing_; }
  /// Why the server did not start.
  const std::string& Error() const { return error_; }
  /// The folder the server lives in.
  const std::filesystem::path& Dir() const { return dir_.Path(); }
  /// Whether a server that did not start may skip a test rather than fail it.
  bool MaySkip() const { return missing_ && !UnderCI(); }

 private:
  // The script scripts/`verb`-`name`.
  std::string Script(const char* verb) const { return std::string(VOXA_SOURCE_DIR) + "/scripts/" + verb + "-" + name_; }

  std::string name_;
  TempDir dir_;
  std::string error_;
  bool missing_ = false;
  int port_ = 0;
};

}  // namespace voxa::testing

/// Ends the test when `server` (a ScriptServer) is not running: a skip when it may, else a
/// failure whose message starts with `what`.
#define VOXA_REQUIRE_SCRIPT_SERVER(server, what)                \
  do {                                                          \
    if ((server).Running()) break;                              \
    if ((server).MaySkip()) GTEST_SKIP() << (server).Error();   \
    FAIL() << (what) << ": " << (server).Error();               \
  } while (false)
