// The trace log's line writer. Each call tests the master switch first and the source filter
// before it formats anything; every failure inside it is discarded, so logging never changes
// what the caller does. Lines go to the file sink (or the buffered store, which writes through
// it): nothing on the way traces, so a line never leads to another line.
#include "foundation/TraceLog.h"

#include <cmath>

#include "foundation/BufferedFileWriter.h"
#include "foundation/Clock.h"
#include "foundation/ContextUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/XMLHashMap.h"
#include "foundation/detail/FileSink.h"
#include "interfaces/IXMLContext.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"

namespace voxa {

namespace {

// "hh:nn:ss mmm.uuu" of the clock base's time of day.
std::string TimeOfDayStamp() {
  // The exception ends in WriteLog's catch, so until the clock base is set a line is dropped
  // rather than stamped wrongly.
  if (CounterFrequency.load(std::memory_order_relaxed) <= 0) throw Exception("Clock base is not set");
  // StartTime counts in days, so the elapsed seconds are divided down to days before they are
  // added.
  const double t = StartTime.load() + PerfCounterSeconds(StartCounter.load()) / 3600.0 / 24.0;
  // Dropping the whole days leaves the time of day in seconds: 45000.5 gives 0.5, hence 43200,
  // which is noon.
  return FormatElapsed((t - std::trunc(t)) * 24.0 * 3600.0);
}

std::string FormatLine(ITraceRequest* request, int level, std::string_view source, std::string_view message) {
  std::int32_t number = 0;
  // These stand in for a missing request or an empty action, so the columns after them keep their
  // place.
  std::string action = "-", user = "0";
  if (request) {
    number = request->GetRequestNo();
    if (const Ref<IXMLContext> context = request->GetContext()) {
      if (std::string value = context->GetValues("Action"); !value.empty()) action = std::move(value);
      user = GetUserIdentity(context);
    }
  }
  std::string line = TimeOfDayStamp();
  // The 24 covers the six spaces, a request number of up to 11 characters, the level digit and a
  // "-" for an empty source.
  line.reserve(line.size() + action.size() + user.size() + source.size() + message.size() + 24);
  line.append(" ").append(std::to_string(number)).append(" ").append(action).append(" ").append(user).append(" ");
  line.append(source.empty() ? std::string_view("-") : source);
  line.append(" ").append(std::to_string(level)).append(" ").append(message);
  return line;
}

}  // namespace

TXMLLogger::TXMLLogger() {
  // LogLevelEnabled throws on an unassigned store, so each level gets an empty one here.
  for (auto& filter : Filters) filter = MakeRef<TXMLHashMap>();
}

std::string TXMLLogger::FileNameFormat() const {
  // The text is copied out under the lock, so a setter on another thread cannot change it midway.
  std::lock_guard guard(settingsLock_);
  return fileNameFormat_;
}

void TXMLLogger::SetFileNameFormat(std::string format) {
  std::lock_guard guard(settingsLock_);
  fileNameFormat_ = std::move(format);
}

std::string TXMLLogger::LogDir() const {
  std::lock_guard guard(settingsLock_);
  return logDir_;
}

void TXMLLogger::SetLogDir(std::string dir) {
  std::lock_guard guard(settingsLock_);
  logDir_ = std::move(dir);
}

bool LogLevelEnabled(TXMLLogger* logger, std::string_view source, int level) {
  if (!logger) throw Exception("Logger is not assigned");
  if (level < 1 || level > 4) throw Exception("Invalid log level " + std::to_string(level));
  // Levels start at 1 and the array at 0: level 4 uses Filters[3].
  const Ref<IXMLContext>& filter = logger->Filters[static_cast<std::size_t>(level - 1)];
  if (!filter) throw Exception("Log filter is not assigned");
  const std::string value = filter->GetValue(std::string(source));
  // Only these two exact values decide; an empty or different one leaves it to DefaultEnabled.
  if (value == "0") return false;
  if (value == "1") return true;
  return logger->DefaultEnabled.load(std::memory_order_relaxed);
}

std::string LogFileName(const TXMLLogger* logger) {
  if (!logger) throw Exception("Logger is not assigned");
  // One copy serves both the empty test and the formatting, so a change in between cannot split
  // them.
  const std::string format = logger->FileNameFormat();
  return FormatDateTime(format.empty() ? "yyyymmdd" : format, Now()) + ".log";
}

void WriteLog(TXMLLogger* logger, ITraceRequest* request, int level, std::string_view source,
              std::string_view message) noexcept {
  // The log never lets its own failures reach the caller: any exception ends the call.
  try {
    if (!LogEnabled.load(std::memory_order_relaxed)) return;
    // This also stops a null logger: it throws here, before the lines below use the pointer.
    if (!LogLevelEnabled(logger, source, level)) return;
    // Built anew for every line, so with a date in the format the file changes when the day does.
    const std::string path = PathCombine(logger->LogDir(), LogFileName(logger), false);
    const std::string line = FormatLine(request, level, source, message);
    // The handler runs outside the file lock; if it throws, the line is not stored.
    if (logger->OnLog) logger->OnLog(line);
    if (logger->Buffered.load(std::memory_order_relaxed)) {
      // The line goes over without its line break, which the direct path below adds itself.
      BufferedFileAppend(BufferedFileWriter, path, line);
      return;
    }
    std::lock_guard guard(logger->FileLock());
    SinkTiming timing;
    AppendUtf16ToFile(path, line + "\r\n");
  } catch (const std::exception&) {
  } catch (...) {
  }
}

void LogError(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept {
  WriteLog(logger, request, 1, source, message);
}

void LogWarning(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept {
  WriteLog(logger, request, 2, source, message);
}

void LogInfo(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept {
  WriteLog(logger, request, 3, source, message);
}

void LogDebug(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept {
  WriteLog(logger, request, 4, source, message);
}

}  // namespace voxa
