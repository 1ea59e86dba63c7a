// The process-wide trace log: level switches, the logger (filters per level and source, the
// daily file in UTF-16LE, the OnLog event) and the line writer. The host creates the logger
// (ProcessSetup); without it, or with the master switch off, no line is written. Writing a line
// never raises.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "interfaces/IXMLContext.h"
#include "platform/Interface.h"
#include "platform/Object.h"

namespace voxa {

/// Master switch, tested by WriteLog itself; off until the host turns it on.
inline std::atomic<bool> LogEnabled{false};
/// Level switches (1 error, 2 warning, 3 info, 4 debug), tested by callers before they build a message.
inline std::atomic<bool> LogErrorEnabled{false};
inline std::atomic<bool> LogWarningEnabled{false};
inline std::atomic<bool> LogInfoEnabled{false};
inline std::atomic<bool> LogDebugEnabled{false};

/// What a trace line needs of the request it belongs to; the request object implements it.
/// Called on the request's thread; the context comes as a shared reference.
class ITraceRequest : public virtual IInterface {
 public:
  /// The request's number.
  virtual std::int32_t GetRequestNo() = 0;
  /// The request context (its "Action" and the user identity are read from it).
  virtual Ref<IXMLContext> GetContext() = 0;
};

/// The logger: where lines go and which sources of each level are written.
class TXMLLogger : public TObject {
 public:
  /// Four empty filter stores, unbuffered, no default, no folder.
  TXMLLogger();

  /// True: lines go to BufferedFileWriter instead of straight to the file.
  std::atomic<bool> Buffered{false};
  /// The decision for a source that its level's filter names neither "1" nor "0".
  std::atomic<bool> DefaultEnabled{false};
  /// Source name -> "1" (write) or "0" (suppress), one store for each level 1 to 4.
  std::array<Ref<IXMLContext>, 4> Filters;
  /// Called with every line that passes the filters, before it is stored; set before logging starts.
  std::function<void(const std::string& line)> OnLog;

  /// Date format of the file name; empty means "yyyymmdd".
  std::string FileNameFormat() const;
  void SetFileNameFormat(std::string format);
  /// Folder of the log files.
  std::string LogDir() const;
  void SetLogDir(std::string dir);

  /// Serialises the unbuffered appends of this process, so that no line is lost or split.
  std::mutex& FileLock() noexcept { return fileLock_; }

 private:
  mutable std::mutex settingsLock_;
  std::string fileNameFormat_;
  std::string logDir_;
  std::mutex fileLock_;
};

/// The process-wide logger; the host creates it, nothing in the system does.
inline std::atomic<TXMLLogger*> Logger{nullptr};

/// Writes one trace line when the master switch is on and the source passes its level's filter.
void WriteLog(TXMLLogger* logger, ITraceRequest* request, int level, std::string_view source,
              std::string_view message) noexcept;
/// WriteLog with level 1, 2, 3 and 4.
void LogError(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept;
void LogWarning(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept;
void LogInfo(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept;
void LogDebug(TXMLLogger* logger, ITraceRequest* request, std::string_view source, std::string_view message) noexcept;
/// The filter decision for `source` at `level` (1 to 4).
bool LogLevelEnabled(TXMLLogger* logger, std::string_view source, int level);
/// The day's file name without folder: now in the logger's FileNameFormat, then ".log".
std::string LogFileName(const TXMLLogger* logger = Logger);

}  // namespace voxa
