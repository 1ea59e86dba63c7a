// The file sink over POSIX calls.
#include "foundation/detail/FileSink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/Stats.h"
#include "foundation/TemporaryFile.h"
#include "platform/Exception.h"
#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Puts bytes on disk in two ways. Appending opens an existing file directly, while a new file or a
// full replacement is first written completely to a temporary file in the target's folder, then
// linked or renamed into place, so a reader never finds it half written. Linking refuses a taken
// name, which lets an appender that loses the race fall back to plain appending; renaming replaces
// whatever is there. Temporary names carry the writer's process id, by which a later cleanup
// recognises leftovers of ended processes.
void AppendToFile(const std::string& fileName, std::string_view data) {
  // Without O_CREAT a missing file is an error here; O_APPEND puts each write at the current end,
  // even with other writers.
  FileHandle fd(::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd.valid()) throw Exception("Cannot create file " + fileName + " " + SysErrorMessage(errno));
  if (!WriteAll(fd.get(), data) || !fd.close()) throw Exception("Cannot write file " + fileName);
}

// A new file with byte-order mark and text, linked into place only when the name is free;
// false when another writer created the file first.
bool CreateNewFile(const std::string& fileName, std::string_view data) {
  const std::string temp = WriteTemporaryBeside(fileName, data, false);
  // Unlike a rename, link fails with EEXIST when the name is taken, so another writer's file is
  // never replaced.
  const bool linked = ::link(temp.c_str(), fileName.c_str()) == 0;
  // Saved at once because the unlink below can change errno.
  const int code = errno;
  ::unlink(temp.c_str());
  if (linked) return true;
  if (code == EEXIST) return false;
  throw Exception("Cannot create file " + fileName + " " + SysErrorMessage(code));
}

}  // namespace

// The record is picked up once; when it is null, neither the constructor nor the destructor reads
// the clock.
SinkTiming::SinkTiming() noexcept
    : stats_(StatsEnabled.load(std::memory_order_relaxed) ? FileStats.load() : nullptr) {
  if (stats_) start_ = GetPerformanceCounter();
}

SinkTiming::~SinkTiming() {
  if (stats_) stats_->Record(PerfCounterElapsed(start_));
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileHandle::close() noexcept {
  const int fd = fd_;
  // Cleared before the call, so the destructor does not close the descriptor again, even when
  // close reports an error.
  fd_ = -1;
  return ::close(fd) == 0;
}

std::string SysErrorMessage(int code) {
  char buffer[256];
  // This form of strerror_r may return a fixed string and leave the buffer untouched, so only the
  // returned pointer is used.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
}

bool WriteAll(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: of 10 bytes with 4 written, the next round sends the remaining
    // 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "<folder>.<name>.~<pid>-<n>": the writer's process id and its sequence number.
std::string TemporaryNamePrefix(const std::string& fileName) { return "." + ExtractFileName(fileName) + ".~"; }

std::string TemporaryNameFor(const std::string& fileName) {
  // Shared by all threads, so two writers in one process get different names; the process id
  // separates processes.
  static std::atomic<unsigned> sequence{0};
  return ExtractFilePath(fileName) + TemporaryNamePrefix(fileName) + std::to_string(::getpid()) + "-" +
         std::to_string(sequence.fetch_add(1));
}

void RemoveStaleTemporaries(const std::string& fileName) {
  namespace fs = std::filesystem;
  const std::string prefix = TemporaryNamePrefix(fileName);
  const auto number = [](std::string_view s) {
    // At most nine digits, so the value fits a pid_t and stol cannot overflow.
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string folder = ExtractFilePath(fileName);
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    std::string_view name = entry;
    if (!name.starts_with(prefix)) continue;
    name.remove_prefix(prefix.size());
    // For "a.xml", the entry ".a.xml.~812-3" leaves "812-3": writer 812, sequence 3.
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !number(name.substr(0, dash)) || !number(name.substr(dash + 1))) continue;
    const pid_t writer = static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
    // A process that exists (another user's too) may still be writing.
    if (writer == ::getpid() || ::kill(writer, 0) == 0 || errno == EPERM) continue;
    std::error_code status;
    if (it->symlink_status(status).type() == fs::file_type::regular) ::unlink(it->path().c_str());
  }
}

// The temporary file gets the mode that `fileName` has (or the default for new files).
std::string WriteTemporaryBeside(const std::string& fileName, std::string_view data, bool withSystemMessage) {
  const std::string temp = TemporaryNameFor(fileName);
  // O_EXCL fails on an existing name, links included, instead of writing into it.
  FileHandle fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    const int code = errno;
    throw EOSError("Cannot create file " + fileName + " " + SysErrorMessage(code), code);
  }
  struct stat existing;
  // fchmod is not subject to the umask, so the existing mode carries over exactly.
  if (::stat(fileName.c_str(), &existing) == 0) ::fchmod(fd.get(), existing.st_mode & 07777);
  // The data is flushed before the caller gives the file its final name; the first step that fails
  // stops the chain and leaves its errno.
  if (!WriteAll(fd.get(), data) || ::fdatasync(fd.get()) != 0 || !fd.close()) {
    const int code = errno;
    ::unlink(temp.c_str());
    throw EOSError(withSystemMessage ? SysErrorMessage(code) : "Cannot write file " + fileName, code);
  }
  return temp;
}

void RenameOver(const std::string& temp, const std::string& fileName) {
  if (::rename(temp.c_str(), fileName.c_str()) == 0) return;
  const int code = errno;
  ::unlink(temp.c_str());
  throw EOSError("Cannot create file " + fileName + " " + SysErrorMessage(code), code);
}

void ForceFolders(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  // A failure is not reported here; it shows when the caller then creates its file.
  std::filesystem::create_directories(dir, ec);
}

std::string ToUtf16LE(std::string_view text, bool withBom) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2 + 2);
  if (withBom) bytes += "\xFF\xFE";
  for (const char16_t u : units) {
    // Low byte first: U+20AC is written as AC 20.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

void AppendUtf16ToFile(const std::string& fileName, std::string_view text) {
  struct stat st;
  if (::stat(fileName.c_str(), &st) == 0) {
    AppendToFile(fileName, ToUtf16LE(text, false));
    return;
  }
  ForceFolders(ExtractFilePath(fileName));
  // Another writer may create the file between the test and here: then append to it.
  if (!CreateNewFile(fileName, ToUtf16LE(text, true))) AppendToFile(fileName, ToUtf16LE(text, false));
}

void ReplaceFileContents(const std::string& fileName, std::string_view data, bool withSystemMessage) {
  ForceFolders(ExtractFilePath(fileName));
  // The temporary file is complete and closed before the rename starts, so a failed write leaves
  // the old contents in place.
  RenameOver(WriteTemporaryBeside(fileName, data, withSystemMessage), fileName);
}

}  // namespace voxa
