// Path routines over "/"-separated paths. Inputs may use "\" as well (texts from Windows-era
// configuration); results always use "/".
#include "foundation/PathUtils.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "foundation/Clock.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/rtl/FormatDateTime.h"

namespace voxa {

namespace {

constexpr char kSep = '/';

bool IsSep(char c) noexcept { return c == '/' || c == '\\'; }

// The current local time from the clock base, so that names agree with the trace log.
TDateTime ClockBaseNow() { return StartTime.load() + PerfCounterSeconds(StartCounter.load()) / 3600.0 / 24.0; }

// Removes "." and empty parts and applies ".."; false when ".." would climb above the start.
bool NormaliseRelative(std::string_view path, std::string& out) {
  // Serves as a stack that ".." pops: "a/./b/../c" ends as "a/c", while "a/../../b" finds it empty
  // and fails, leaving out untouched.
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  out.clear();
  for (const auto part : parts) {
    if (!out.empty()) out += kSep;
    out += part;
  }
  return true;
}

}  // namespace

std::string BackslashToSlash(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '\\') c = kSep;
  return r;
}

std::string PathCombine(std::string_view dir, std::string_view name, bool trailingSlash) {
  std::string r = BackslashToSlash(dir);
  if (!r.empty() && r.back() != kSep) r += kSep;
  // Dropping one leading separator keeps a rooted name beneath dir: "a" and "/b" give "a/b". Any
  // ".." in the name is kept as it stands.
  if (!name.empty() && IsSep(name.front())) name.remove_prefix(1);
  r += BackslashToSlash(name);
  if (r.empty()) return r;
  if (trailingSlash) {
    if (r.back() != kSep) r += kSep;
  } else if (r.back() == kSep) {
    r.pop_back();
  }
  return r;
}

std::string PathCombineN(const std::vector<std::string>& parts, bool trailingSlash) {
  if (parts.empty()) return {};
  std::string r = BackslashToSlash(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) r = PathCombine(r, parts[i], trailingSlash);
  return r;
}

// Pieces keep their separator, so joining them gives the path back: "/a/b.txt" splits into "/",
// "a/" and "b.txt", with dir "/a/".
void SplitPath(std::string_view path, TWideStrings& parts, std::string& dir) {
  parts.Clear();
  const std::string p = BackslashToSlash(path);
  std::size_t start = 0;
  for (std::size_t sep = p.find(kSep); sep != std::string::npos; sep = p.find(kSep, start)) {
    parts.Add(p.substr(start, sep + 1 - start));
    start = sep + 1;
  }
  if (start < p.size()) parts.Add(p.substr(start));
  dir = p.substr(0, start);
}

// Each leading "../" drops one entry from the end of folderParts: "/", "a/", "b/" with "../c.xsl"
// gives "/a/c.xsl". Entries are joined as they are, so they must carry their own separators, as
// SplitPath leaves them. With more "../" than entries the base is empty and the result is
// relative.
std::string ResolveRelativePath(std::string_view path, const TWideStrings& folderParts) {
  int n = folderParts.GetCount();
  std::string p = BackslashToSlash(path);
  std::size_t skip = 0;
  while (p.compare(skip, 3, "../") == 0) {
    skip += 3;
    --n;
  }
  std::string base;
  for (int i = 0; i < n; ++i) base += folderParts.Get(i);
  return PathCombine(base, std::string_view(p).substr(skip), false);
}

// An empty path counts as relative, so ExpandPath turns it into baseDir.
bool IsRelativePath(std::string_view path) noexcept { return path.empty() || path.front() != kSep; }

std::string ExpandPath(std::string_view path, std::string_view baseDir) {
  if (IsRelativePath(path)) return PathCombine(baseDir, path, false);
  return BackslashToSlash(path);
}

const std::string& GetModuleFileNameCached() {
  // A function-local static is initialised once, even when first calls race.
  static const std::string name = [] {
    std::error_code ec;
    // With the error code a failed lookup gives an empty name instead of an exception.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
  }();
  return name;
}

std::string GetModulePath() {
  const std::string& name = GetModuleFileNameCached();
  // Without a separator rfind gives npos, and adding 1 wraps to 0, so an empty name yields an
  // empty path.
  return name.substr(0, name.rfind(kSep) + 1);
}

std::string UniqueTimeFileName(std::string_view folderFormat, std::string_view ext) {
  const TDateTime t = ClockBaseNow();
  const double ms = t * 24.0 * 3600.0 * 1000.0;
  // The fraction of a millisecond in whole microseconds: 0.25 ms gives 250, appended right after
  // the milliseconds.
  const auto micro = static_cast<long long>(std::trunc((ms - std::trunc(ms)) * 1000.0));
  std::string r = FormatDateTime("yyyymmdd", t) + "." + FormatDateTime("hhnnss.zzz", t) + std::to_string(micro);
  r += ext;
  // Folder and name are formatted from the same instant, so they cannot disagree around midnight.
  if (!folderFormat.empty()) r = FormatDateTime(folderFormat, t) + kSep + r;
  return BackslashToSlash(r);
}

bool IsPathInside(std::string_view dir, std::string_view path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Symbolic links are resolved in the part that exists; the rest need not exist yet, so a file
  // about to be created can be checked.
  const fs::path base = fs::weakly_canonical(fs::absolute(BackslashToSlash(dir), ec), ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(fs::absolute(BackslashToSlash(path), ec), ec);
  if (ec) return false;
  auto b = base.begin(), t = target.begin();
  // Comparing whole components keeps "/data/ab" out of "/data/a", which a text prefix would
  // accept. A trailing slash on dir shows up as an empty last component, which ends the
  // comparison. dir itself counts as inside.
  for (; b != base.end() && !b->empty(); ++b, ++t)
    if (t == target.end() || *b != *t) return false;
  return true;
}

std::string ConfinedPathCombine(std::string_view dir, std::string_view name) {
  std::string relative;
  // The empty result rejects names such as "." or "a/..", which mean the folder itself.
  if (name.empty() || IsSep(name.front()) || !NormaliseRelative(name, relative) || relative.empty())
    throw Exception("Path outside of its folder: " + std::string(name));
  std::string full = PathCombine(dir, relative, false);
  // The text check cannot see symbolic links, so the joined path is tested again with links
  // resolved.
  if (!IsPathInside(dir, full)) throw Exception("Path outside of its folder: " + std::string(name));
  return full;
}

}  // namespace voxa
