// Running outside programs: arguments, folder and descriptors of the child, exit codes, a run
// that outlives its wait (killed with its children and reaped), a program that cannot start, and
// the splitting of option texts.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::TempDir;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// True while the process runs (a zombie no longer does).
bool IsRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(RunProcess, ChildGetsItsArgumentsAndFolderButNoInheritedDescriptor) {
  TempDir dir("process");
  // A descriptor the caller leaves inheritable must not reach the child.
  const int leaked = ::dup2(STDIN_FILENO, 50);
  ASSERT_EQ(50, leaked);
  const TProcessResult result = RunProcess(
      "/bin/sh",
      {"-c", "pwd > out; printf '%s|' \"$1\" >> out; [ -e /proc/$$/fd/50 ] && echo inherited >> out; exit 3", "sh",
       "a b"},
      dir.Path().string(), 60000);
  ::close(leaked);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(3, result.ExitCode);
  EXPECT_EQ(dir.Path().string() + "\na b|", ReadFile(dir / "out"));
}

TEST(RunProcess, RunPastItsWaitIsKilledWithItsChildrenAndReaped) {
  TempDir dir("process");
  const std::string pids = (dir / "pids").string();
  // The shell writes its own id and its child's before it waits for ever. The wait is long enough
  // for a loaded machine to start the shell; nothing here depends on how long the run took.
  const TProcessResult result =
      RunProcess("/bin/sh", {"-c", "echo $$ > " + pids + "; sleep 600 & echo $! >> " + pids + "; wait"}, "", 2000);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_EQ(-1, result.ExitCode);
  std::ifstream in(pids);
  std::vector<pid_t> started;
  for (pid_t pid; in >> pid;) started.push_back(pid);
  ASSERT_EQ(2u, started.size()) << "the shell did not start within its wait";
  // The kill reaches the shell's child asynchronously: it is gone once the signal is delivered.
  for (const pid_t pid : started) {
    for (int i = 0; i < 1000 && IsRunning(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsRunning(pid)) << pid;
  }
}

TEST(RunProcess, ProgramThatCannotStartRaisesTheSystemError) {
  try {
    RunProcess("/nonexistent/converter", {}, "", 1000);
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(ENOENT, e.ErrorCode());
  }
  TempDir dir("process");
  EXPECT_THROW(RunProcess("/bin/true", {}, (dir / "missing").string(), 1000), EOSError);
}

TEST(SplitOptions, BlanksSeparateAndQuotesGroup) {
  const struct {
    const char* options;
    std::vector<std::string> parts;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"-q", {"-q"}},
      {" --page-size  A4\t-q ", {"--page-size", "A4", "-q"}},
      {"--title \"Monthly report\" -q", {"--title", "Monthly report", "-q"}},
      {"--title \"\"", {"--title", ""}},
      {"a\"b c\"d", {"ab cd"}},
      {"--title \"open", {"--title", "open"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parts, SplitOptions(c.options)) << c.options;
}

}  // namespace
}  // namespace voxa
