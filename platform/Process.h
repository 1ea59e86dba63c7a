// Running an outside program and waiting for it a bounded time: the stand-in for CreateProcess
// with a timed WaitForSingleObject. The program runs without a shell, in a process group of its
// own, with its standard streams on /dev/null and no other inherited descriptor; a program that
// outlives its wait is killed with its whole group and reaped, never left running.
//
// Thread-safe: each call waits for its own child only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace voxa {

/// How a run of RunProcess ended.
struct TProcessResult {
  /// The wait ran out: the process group was killed.
  bool TimedOut = false;
  /// The exit status of a process that ended by itself; -1 when a signal ended it.
  int ExitCode = -1;
};

/// Runs Program (a path, not searched in PATH) with Arguments after its own name, in WorkingDir
/// (none: the caller's), waiting at most Milliseconds. Raises EOSError (RaiseLastOSError) when the
/// process cannot be created or the wait fails.
TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                          const std::string& WorkingDir, std::int64_t Milliseconds);

/// Options text split into arguments: parts are separated by runs of blanks (spaces and tabs);
/// double quotes group a part that holds blanks and are removed. An unclosed quote runs to the end.
std::vector<std::string> SplitOptions(std::string_view Options);

}  // namespace voxa
