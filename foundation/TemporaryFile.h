// Replacing a file as one step for every reader: the new content goes into a temporary file
// beside it (synced to disk, with the mode the old file has), which is then renamed over it.
// Part of the file sink below the trace log: nothing here traces. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// Writes `data` into a new temporary file beside `fileName` and returns the new file's name.
/// On failure nothing is left behind and EOSError carries errno: "Cannot create file <name>
/// <reason>" when the file cannot be made, else "Cannot write file <name>" (the reason alone
/// with `withSystemMessage`).
std::string WriteTemporaryBeside(const std::string& fileName, std::string_view data, bool withSystemMessage = false);
/// Removes the temporary files beside `fileName` that WriteTemporaryBeside made in a process
/// that no longer exists (one killed between the write and the rename). A process id reused
/// meanwhile keeps its file until that process ends too.
void RemoveStaleTemporaries(const std::string& fileName);
/// Renames the temporary file `temp` over `fileName`; on failure `temp` is removed and EOSError
/// "Cannot create file <name> <reason>" raised.
void RenameOver(const std::string& temp, const std::string& fileName);

}  // namespace voxa
