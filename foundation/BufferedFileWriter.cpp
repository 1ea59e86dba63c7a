// The buffered file store and its background writer. It writes through the file sink, which
// never traces, so a flush never comes back into the trace log that fills the store.
#include "foundation/BufferedFileWriter.h"

#include "foundation/PathUtils.h"
#include "foundation/detail/FileSink.h"
#include "platform/Exception.h"

namespace voxa {

namespace {

// The caller holds lock_. The result is a copy, so it stays valid after the lock is released and a
// flush empties the store.
std::string PendingText(const std::map<std::string, std::string, std::less<>>& store, std::string_view fileName) {
  const auto it = store.find(fileName);
  return it == store.end() ? std::string() : it->second;
}

TBufferedFileWriter& Required(TBufferedFileWriter* writer) {
  if (!writer) throw Exception("BufferedFileWriter is not assigned");
  return *writer;
}

}  // namespace

TBufferedFileWriter::TBufferedFileWriter(std::chrono::milliseconds interval) : interval_(interval) {}

TBufferedFileWriter::~TBufferedFileWriter() { Stop(); }

void TBufferedFileWriter::Append(std::string_view fileName, std::string_view text) {
  std::lock_guard guard(lock_);
  auto it = appendFiles_.find(fileName);
  // The first text for a file creates an empty entry, so the line below can append in both cases.
  if (it == appendFiles_.end()) it = appendFiles_.emplace(std::string(fileName), std::string()).first;
  it->second.append(text).append("\r\n");
}

void TBufferedFileWriter::Write(std::string_view fileName, std::string_view text) {
  std::lock_guard guard(lock_);
  auto it = writeFiles_.find(fileName);
  if (it == writeFiles_.end())
    writeFiles_.emplace(std::string(fileName), std::string(text));
  else
    it->second.assign(text);
}

std::string TBufferedFileWriter::PendingAppend(std::string_view fileName) const {
  std::lock_guard guard(lock_);
  return PendingText(appendFiles_, fileName);
}

std::string TBufferedFileWriter::PendingWrite(std::string_view fileName) const {
  std::lock_guard guard(lock_);
  return PendingText(writeFiles_, fileName);
}

void TBufferedFileWriter::Flush() {
  // Taken before lock_ and held until the disk work ends. Otherwise a second flush could swap out
  // newer lines and write them ahead of the older batch.
  std::lock_guard flushing(flushLock_);
  std::map<std::string, std::string, std::less<>> appends, writes;
  {
    std::lock_guard guard(lock_);
    // The local maps are empty, so the swap leaves both stores empty. Callers of Append and Write
    // wait only for the swap, not for the disk.
    appends.swap(appendFiles_);
    writes.swap(writeFiles_);
  }
  // A file that cannot be written loses its pending text, as an unbuffered line would.
  for (const auto& [fileName, text] : appends) {
    SinkTiming timing;
    // The try sits inside the loop, so an Exception from one file does not keep the remaining
    // files from being written.
    try {
      AppendUtf16ToFile(BackslashToSlash(fileName), text);
    } catch (const Exception&) {
    }
  }
  for (const auto& [fileName, text] : writes) {
    SinkTiming timing;
    try {
      ReplaceFileContents(BackslashToSlash(fileName), text, true);
    } catch (const Exception&) {
    }
  }
}

void TBufferedFileWriter::Start() {
  std::lock_guard guard(threadLock_);
  if (worker_.joinable()) return;
  // Without this reset, a writer started again after Stop would leave its loop at once.
  stopping_ = false;
  worker_ = std::thread([this] { Run(); });
}

void TBufferedFileWriter::Stop() {
  bool running;
  {
    // The lock covers only the flag and must be released before join: Run needs it to leave its
    // wait, so joining while holding it would deadlock.
    std::lock_guard guard(threadLock_);
    running = worker_.joinable();
    stopping_ = true;
  }
  if (running) {
    wake_.notify_all();
    worker_.join();
  }
  // Catches text added after the worker's last flush, and does all the writing when no worker was
  // started.
  Flush();
}

void TBufferedFileWriter::Run() {
  std::unique_lock guard(threadLock_);
  while (!stopping_) {
    // Ends after interval_, or early once stopping_ is set. The flush below follows in both cases,
    // without threadLock_, so Stop can set its flag during slow disk work.
    wake_.wait_for(guard, interval_, [this] { return stopping_; });
    guard.unlock();
    Flush();
    guard.lock();
  }
}

void BufferedFileAppend(TBufferedFileWriter* writer, std::string_view fileName, std::string_view text) {
  Required(writer).Append(fileName, text);
}

void BufferedFileWrite(TBufferedFileWriter* writer, std::string_view fileName, std::string_view text) {
  Required(writer).Write(fileName, text);
}

}  // namespace voxa
