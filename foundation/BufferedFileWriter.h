// The buffered file store: texts waiting to be appended to files (the trace log's lines) and
// whole contents waiting to be written (debugger and profiler documents), keyed by full file
// name, and the background writer that moves them to disk.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Object.h"

namespace voxa {

/// Pending file texts under one lock, flushed by a background thread or on demand.
class TBufferedFileWriter : public TObject {
 public:
  /// A store whose background writer (once started) flushes every `interval`.
  explicit TBufferedFileWriter(std::chrono::milliseconds interval = std::chrono::milliseconds(500));
  /// Stops the background writer and flushes what is pending.
  ~TBufferedFileWriter() override;

  /// Adds `text` and CR LF to the text pending for appending to `fileName`.
  void Append(std::string_view fileName, std::string_view text);
  /// Makes `text` the whole content pending for `fileName`, replacing earlier pending content.
  void Write(std::string_view fileName, std::string_view text);
  /// The text pending for appending to `fileName` (empty when none).
  std::string PendingAppend(std::string_view fileName) const;
  /// The whole content pending for `fileName` (empty when none).
  std::string PendingWrite(std::string_view fileName) const;

  /// Moves every pending text to disk now: appends as UTF-16LE (a new file starts with the
  /// byte-order mark FF FE), whole contents as their bytes, replacing the file.
  void Flush();
  /// Starts the background writer (no effect when it runs).
  void Start();
  /// Stops the background writer after a last flush.
  void Stop();

 private:
  void Run();

  const std::chrono::milliseconds interval_;
  mutable std::mutex lock_;                         // guards both stores
  std::map<std::string, std::string, std::less<>> appendFiles_;
  std::map<std::string, std::string, std::less<>> writeFiles_;
  std::mutex flushLock_;                            // one flush at a time keeps appends in order
  std::mutex threadLock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread worker_;
};

/// The process-wide store; the host creates it.
inline std::atomic<TBufferedFileWriter*> BufferedFileWriter{nullptr};

/// Under the writer's lock, appends `text` and CR LF to the text pending for `fileName`.
void BufferedFileAppend(TBufferedFileWriter* writer, std::string_view fileName, std::string_view text);
/// Under the writer's lock, stores `text` as the whole content pending for `fileName`.
void BufferedFileWrite(TBufferedFileWriter* writer, std::string_view fileName, std::string_view text);

}  // namespace voxa
