// Path routines: joining, splitting and resolving paths, the program's own folder, unique
// time-stamped file names, and confining names built from outside data to their folder.
// The separator is "/"; every routine also accepts "\" in its input and writes "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace voxa {

class TWideStrings;

/// Dir and Name joined by one separator; with `trailingSlash` the result ends with "/", else
/// one final separator is removed. One leading separator of Name is dropped.
std::string PathCombine(std::string_view dir, std::string_view name, bool trailingSlash);
/// The parts joined in order with PathCombine.
std::string PathCombineN(const std::vector<std::string>& parts, bool trailingSlash);
/// Clears `parts` and fills it with the folders of `path` (each with its final "/") and the
/// file name when there is one; `dir` receives the text up to and including the last "/".
void SplitPath(std::string_view path, TWideStrings& parts, std::string& dir);
/// `path` below the first folder parts of `folderParts`, one fewer for each leading "../".
std::string ResolveRelativePath(std::string_view path, const TWideStrings& folderParts);
/// A relative `path` joined to `baseDir`, an absolute one unchanged; separators normalised.
std::string ExpandPath(std::string_view path, std::string_view baseDir);
/// False only for a path that starts with "/" (a leading "\" counts as relative).
bool IsRelativePath(std::string_view path) noexcept;
/// Every "\" turned into the separator "/".
std::string BackslashToSlash(std::string_view s);
/// The full file name of the program (/proc/self/exe), read once.
const std::string& GetModuleFileNameCached();
/// The program's folder, ending with "/".
std::string GetModulePath();
/// A unique relative name from the clock base: "yyyymmdd.hhnnss.zzz" + microseconds + ext,
/// below a folder named by `folderFormat` when that is not empty.
std::string UniqueTimeFileName(std::string_view folderFormat, std::string_view ext);

/// True when `path` stays inside `dir`, after normalising both and resolving the symbolic
/// links of the parts that exist.
bool IsPathInside(std::string_view dir, std::string_view path);
/// `name`, a plain name or a relative path built from outside data, joined to `dir`; raises
/// Exception "Path outside of its folder: <name>" when it is absolute or would leave `dir`.
std::string ConfinedPathCombine(std::string_view dir, std::string_view name);

}  // namespace voxa
