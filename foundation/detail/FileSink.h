// The file sink: the plain POSIX writes beneath the trace log, its buffered store and the file
// routines. Nothing here traces, so the log writes through it without ever calling back into
// itself. Names are taken as they are ("/"-separated); failures raise Exception with the
// system's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voxa {

class TStats;

/// Times the enclosing write into FileStats (when StatsEnabled and the record exists) without
/// the debug trace of UpdateStats: the log's own writes count as file work, as every file
/// routine's do, and never lead to another line.
class SinkTiming {
 public:
  SinkTiming() noexcept;
  ~SinkTiming();
  SinkTiming(const SinkTiming&) = delete;
  SinkTiming& operator=(const SinkTiming&) = delete;

 private:
  TStats* stats_;
  std::int64_t start_ = 0;
};

/// Closes a file descriptor on scope exit.
class FileHandle {
 public:
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  /// Closes now; false (errno set) when the close reports a failed write-back.
  bool close() noexcept;

 private:
  int fd_;
};

/// The system's text for an errno value (thread-safe).
std::string SysErrorMessage(int code);
/// Writes all of `data`; false with errno set on failure.
bool WriteAll(int fd, std::string_view data) noexcept;
/// A name for a temporary file beside `fileName`, unique within the process and, with the
/// process id, on the machine; it is created with O_EXCL, so it never replaces anything.
std::string TemporaryNameFor(const std::string& fileName);
/// Creates `dir` and its missing parents; failures are not reported.
void ForceFolders(const std::string& dir);
/// `text` as UTF-16LE bytes, after the byte-order mark FF FE when `withBom`.
std::string ToUtf16LE(std::string_view text, bool withBom);

/// Appends `text` as UTF-16LE to the file. A new file (and its folder) is created with the
/// byte-order mark and linked into place already holding it, so a concurrent appender never
/// writes before the mark.
void AppendUtf16ToFile(const std::string& fileName, std::string_view text);
/// Replaces the file (creating its folder) with `data` as one step for every reader: a
/// temporary file beside it, synced, then renamed over it. A failed write raises the system's
/// text when `withSystemMessage`, else "Cannot write file <name>".
void ReplaceFileContents(const std::string& fileName, std::string_view data, bool withSystemMessage);

}  // namespace voxa
