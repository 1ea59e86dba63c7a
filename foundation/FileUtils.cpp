// File and folder routines over POSIX calls; the writes go through the file sink. Whole-file
// replacements go through a temporary file in the same folder and a rename, so readers never
// see a torn file; a new UTF-16 file is linked into place with its byte-order mark already
// written, so concurrent appenders never see it without one. Failures carry the system's text
// for the error code (strerror).
#include "foundation/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/PathUtils.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/detail/FileSink.h"
#include "foundation/RaiseWithContext.h"
#include "platform/Exception.h"
#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlChars.h"
#include "platform/xml/XmlDocument.h"

namespace voxa {

namespace {

const std::string kCrLf = "\r\n";
constexpr std::int64_t kFileTimeUnixOffset = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01

// Times the enclosing routine into FileStats when statistics are on and the record exists.
class FileTiming {
 public:
  FileTiming() noexcept : on_(StatsEnabled.load(std::memory_order_relaxed) && FileStats.load() != nullptr) {
    if (on_) start_ = GetPerformanceCounter();
  }
  ~FileTiming() {
    if (!on_) return;
    if (TStats* stats = FileStats.load()) UpdateStats(*stats, start_);
  }
  FileTiming(const FileTiming&) = delete;
  FileTiming& operator=(const FileTiming&) = delete;

 private:
  bool on_;
  std::int64_t start_ = 0;
};

bool MatchesMask(const std::string& pattern, const char* name) {
  return pattern == "*" || pattern == "*.*" || ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
}

// Closes a directory stream on scope exit.
struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Deletes the contents of the open folder `fd` (which this call owns): files and links first,
// then each real sub-folder through a descriptor opened without following links.
void DeleteFolderContents(int fd, const std::string& path, bool raiseErrors) {
  DirStream dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> files, folders;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const bool isFolder = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    (isFolder ? folders : files).push_back(name);
  }
  for (const auto& name : files) {
    FileTiming timing;
    if (::unlinkat(fd, name.c_str(), 0) != 0 && raiseErrors)
      throw Exception("Cannot delete file " + PathCombine(path, name, false) + kCrLf + SysErrorMessage(errno));
  }
  for (const auto& name : folders) {
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) DeleteFolderContents(sub, PathCombine(path, name, false), raiseErrors);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Reads up to `size` bytes into `data`, again after a signal: the count read (short only at the
// end of the file), or -1 with errno set.
ssize_t ReadUpTo(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Copies a regular file to a new temporary file beside `dst`, keeping mode and last-write time.
std::string CopyToTemporaryBeside(const std::string& src, const std::string& dst) {
  FileHandle in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in.valid() || ::fstat(in.get(), &st) != 0) throw EOSError(SysErrorMessage(errno), errno);
  if (!S_ISREG(st.st_mode)) throw EOSError(SysErrorMessage(EXDEV), EXDEV);
  const std::string temp = TemporaryNameFor(dst);
  FileHandle out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (!out.valid()) throw EOSError(SysErrorMessage(errno), errno);
  const auto fail = [&temp](int code) {
    ::unlink(temp.c_str());
    throw EOSError(SysErrorMessage(code), code);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (!WriteAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) fail(errno);
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  if (::fdatasync(out.get()) != 0 || !out.close()) fail(errno);
  return temp;
}

// The move of a file to another file system: a copy to a temporary name beside the target,
// renamed (or, without replacing, linked) into place, then the source removed. The target is
// never removed before the new content is complete. Returns 0 or the errno of the failure.
int MoveAcrossFileSystems(const std::string& src, const std::string& dst, bool replaceExisting) {
  std::string temp;
  try {
    temp = CopyToTemporaryBeside(src, dst);
  } catch (const EOSError& e) {
    return e.ErrorCode();
  }
  const bool placed = replaceExisting ? ::rename(temp.c_str(), dst.c_str()) == 0 : ::link(temp.c_str(), dst.c_str()) == 0;
  const int code = errno;
  if (!placed || !replaceExisting) ::unlink(temp.c_str());
  if (!placed) return code;
  ::unlink(src.c_str());  // as the platform's copying move: a source that stays is no failure
  return 0;
}

// rename(2) that refuses to replace an existing target when asked.
int RenameFile(const std::string& src, const std::string& dst, bool replaceExisting) {
  if (replaceExisting) return ::rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: link and unlink keep the no-replace promise.
  if (::link(src.c_str(), dst.c_str()) != 0) return errno;
  ::unlink(src.c_str());
  return 0;
}

// Encodes UTF-8 text as ISO-8859-15. A character the encoding lacks becomes a character
// reference; inside a CDATA section (where references are not decoded) the section is closed
// around the reference.
std::string EncodeLatin9(std::string_view text) {
  iconv_t cd = ::iconv_open("ISO-8859-15", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw Exception("ISO-8859-15 encoding not available");
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, ::iconv_close);
  std::string out;
  out.reserve(text.size());
  bool inCData = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (!inCData && c == '<' && text.compare(pos, 9, "<![CDATA[") == 0) {
        out.append("<![CDATA[");
        pos += 9;
        inCData = true;
        continue;
      }
      if (inCData && c == ']' && text.compare(pos, 3, "]]>") == 0) inCData = false;
      out += static_cast<char>(c);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(text, pos);
    char* in = const_cast<char*>(text.data() + start);
    std::size_t inLeft = pos - start;
    char latin;
    char* outPtr = &latin;
    std::size_t outLeft = 1;
    if (cp != 0xFFFD && ::iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && outLeft == 0) {
      out += latin;
      continue;
    }
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::string reference = "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    out += inCData ? "]]>" + reference + "<![CDATA[" : reference;
  }
  return out;
}

// `xml` without a leading XML declaration (and the byte-order mark or blanks before it).
std::string_view WithoutDeclaration(std::string_view xml) {
  std::size_t pos = xml.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < xml.size() && (xml[pos] == ' ' || xml[pos] == '\t' || xml[pos] == '\r' || xml[pos] == '\n')) ++pos;
  if (xml.compare(pos, 5, "<?xml") != 0 || pos + 5 >= xml.size()) return xml;
  const char next = xml[pos + 5];
  if (next != ' ' && next != '\t' && next != '\r' && next != '\n' && next != '?') return xml;
  const std::size_t end = xml.find("?>", pos);
  return end == std::string_view::npos ? xml : xml.substr(end + 2);
}

}  // namespace

void ForceDirectory(std::string_view dir) { ForceFolders(BackslashToSlash(dir)); }

void ListFiles(std::string_view dir, std::string_view mask, TWideStrings& list, bool folders) {
  struct stat st;
  const std::string folder = BackslashToSlash(dir);
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::string full = PathCombine(folder, mask, false);
  const std::string path = ExtractFilePath(full);
  const std::string searchDir = path.empty() ? "." : path;
  const std::string pattern = ExtractFileName(full);
  DirStream stream(::opendir(searchDir.c_str()));
  if (!stream) return;
  const int fd = ::dirfd(stream.get());
  while (dirent* entry = ::readdir(stream.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || !MatchesMask(pattern, name)) continue;
    struct stat entryStat;
    const bool isFolder = ::fstatat(fd, name, &entryStat, 0) == 0 && S_ISDIR(entryStat.st_mode);
    if (isFolder == folders) list.Add(name);
  }
}

void DeleteDirectory(std::string_view dir, bool raiseErrors) {
  std::string path = BackslashToSlash(dir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DeleteFolderContents(fd, path, raiseErrors);
  ::rmdir(path.c_str());
}

std::string ReadAnsiStringFromFile(std::string_view fileName) {
  const std::string name(fileName);
  try {
    FileTiming timing;
    FileHandle fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw Exception("Cannot open file \"" + name + "\". " + SysErrorMessage(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw Exception(SysErrorMessage(errno));
    std::string s;
    s.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t done = ReadUpTo(fd.get(), s.data(), s.size());
    if (done < 0) throw Exception(SysErrorMessage(errno));
    s.resize(static_cast<std::size_t>(done));
    return s;
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.ReadAnsiStringFromFile - FileName=" + name);
  }
}

std::string ReadStringFromFile(std::string_view fileName) {
  const std::string name(fileName);
  try {
    FileTiming timing;
    FileHandle fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw Exception("Cannot open file " + name + " " + SysErrorMessage(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw Exception("Cannot retrieve the file size " + name + " " + SysErrorMessage(errno));
    char bom[2] = {0, 0};
    const ssize_t got = st.st_size >= 2 ? ReadUpTo(fd.get(), bom, 2) : 0;
    if (got != 2 || bom[0] != '\xFF' || bom[1] != '\xFE') {
      fd.close();
      return ReadAnsiStringFromFile(name);
    }
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size - 2) / 2 * 2);
    const ssize_t done = ReadUpTo(fd.get(), bytes.data(), bytes.size());
    if (done < 0) throw Exception("Cannot read file " + name + " " + SysErrorMessage(errno));
    std::u16string units(static_cast<std::size_t>(done) / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
      units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return Utf16ToUtf8(units);
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.ReadStringFromFile - FileName=" + name);
  }
}

bool WriteWideStringToFile(std::string_view text, std::string_view fileName, bool overwrite, bool raiseErrors) {
  FileTiming timing;
  const std::string name = BackslashToSlash(fileName);
  try {
    if (overwrite)
      ReplaceFileContents(name, ToUtf16LE(text, true), false);
    else
      AppendUtf16ToFile(name, text);
    return true;
  } catch (const Exception&) {
    if (raiseErrors) throw;
    return false;
  }
}

bool WriteAnsiStringToFile(std::string_view text, std::string_view fileName, bool raiseErrors) {
  FileTiming timing;
  const std::string name = BackslashToSlash(fileName);
  try {
    try {
      ReplaceFileContents(name, text, true);
    } catch (const Exception& e) {
      if (LogErrorEnabled.load(std::memory_order_relaxed) && e.Message().rfind("Cannot create file ", 0) != 0)
        LogError(Logger, nullptr, "XMLUtils", "WriteAnsiStringToFile - " + e.Message());
      throw;
    }
    return true;
  } catch (const Exception& e) {
    if (LogErrorEnabled.load(std::memory_order_relaxed))
      LogError(Logger, nullptr, "XMLUtils", "WriteAnsiStringToFile - Cannot write file " + name + " - " + e.Message());
    if (raiseErrors) throw;
    return false;
  }
}

void WriteStringToFile(std::string_view text, std::string_view fileName, bool unicode) {
  try {
    if (unicode)
      WriteWideStringToFile(text, fileName, true, true);
    else
      WriteAnsiStringToFile(text, fileName, true);
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.WriteStringToFile - FileName=" + std::string(fileName));
  }
}

void WriteXMLToFile(std::string_view xml, std::string_view fileName) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>" + XMLCharSafe(WithoutDeclaration(xml));
  const std::string bytes = EncodeLatin9(text);
  // Checked as a reader will parse the file, before anything is written: a file that cannot be
  // loaded again (a queued request, an error file) must not pass as saved.
  XmlDocument check;
  if (!check.LoadBytes(bytes, std::string(fileName)))
    throw Exception("XMLUtils.WriteXMLToFile - FileName=" + std::string(fileName) + kCrLf +
                    "The XML cannot be read back: " + FormatParseError(check.ParseError()));
  WriteStringToFile(bytes, fileName, false);
}

bool CopyFileChecked(std::string_view src, std::string_view dst, bool strict) {
  FileTiming timing;
  namespace fs = std::filesystem;
  const std::string from = BackslashToSlash(src), to = BackslashToSlash(dst);
  std::error_code ec;
  const bool copied =
      fs::copy_file(from, to, strict ? fs::copy_options::none : fs::copy_options::overwrite_existing, ec);
  if (copied) {
    // As the platform's copy: the copy keeps the source's last-write time.
    struct stat st;
    if (::stat(from.c_str(), &st) == 0) {
      const timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    }
    return true;
  }
  if (strict)
    throw Exception("Cannot copy file " + from + " to " + to + kCrLf + (ec.value() ? SysErrorMessage(ec.value()) : ""));
  return false;
}

bool MoveFileChecked(std::string_view src, std::string_view dst, bool replaceExisting, bool raiseErrors) {
  FileTiming timing;
  const std::string from = BackslashToSlash(src), to = BackslashToSlash(dst);
  int code = RenameFile(from, to, replaceExisting);
  if (code == EXDEV) code = MoveAcrossFileSystems(from, to, replaceExisting);
  if (code == 0) return true;
  if (raiseErrors) throw Exception("Cannot move file " + from + " to " + to + kCrLf + SysErrorMessage(code));
  return false;
}

bool DeleteFileChecked(std::string_view fileName, bool raiseErrors) {
  FileTiming timing;
  const std::string name = BackslashToSlash(fileName);
  if (::unlink(name.c_str()) == 0) return true;
  const int code = errno;
  if (raiseErrors) throw Exception("Cannot delete file " + name + kCrLf + (code ? SysErrorMessage(code) : ""));
  return false;
}

std::int64_t GetFileWriteTime(std::string_view fileName) {
  FileTiming timing;
  std::string name = BackslashToSlash(fileName);
  if (name.find_first_of("*?") != std::string::npos) {
    const std::string path = ExtractFilePath(name);
    const std::string folder = path.empty() ? "." : path;
    const std::string pattern = ExtractFileName(name);
    DirStream stream(::opendir(folder.c_str()));
    if (!stream) return -1;
    std::string match;
    while (dirent* entry = ::readdir(stream.get())) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (MatchesMask(pattern, entry->d_name)) {
        match = entry->d_name;
        break;
      }
    }
    if (match.empty()) return -1;
    name = PathCombine(folder, match, false);
  }
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return -1;
  return (static_cast<std::int64_t>(st.st_mtim.tv_sec) + kFileTimeUnixOffset) * 10'000'000 + st.st_mtim.tv_nsec / 100;
}

TDateTime FileTimeToDateTime(std::int64_t fileTime) noexcept {
  // Whole milliseconds, as the platform's system time structure holds them.
  const std::int64_t ms = fileTime / 10'000 - kFileTimeUnixOffset * 1000;
  return 25569.0 + static_cast<double>(ms) / 86'400'000.0;
}

}  // namespace voxa
