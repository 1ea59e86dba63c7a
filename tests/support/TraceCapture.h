// TraceCapture: turns the trace log on at every level while it lives and collects the lines
// written meanwhile (from any thread). Needs the request runtime (HostSetup).
#pragma once

#include <mutex>
#include <string>

#include "foundation/TraceLog.h"
#include "request/HostSetup.h"

namespace voxa::testing {

class TraceCapture {
 public:
  TraceCapture() {
    HostSetup();
    Logger.load()->DefaultEnabled = true;
    Logger.load()->OnLog = [this](const std::string& line) {
      std::lock_guard lock(lock_);
      text_ += line + "\n";
    };
    LogEnabled = LogErrorEnabled = LogWarningEnabled = LogInfoEnabled = LogDebugEnabled = true;
  }
  ~TraceCapture() {
    LogEnabled = LogErrorEnabled = LogWarningEnabled = LogInfoEnabled = LogDebugEnabled = false;
    Logger.load()->OnLog = nullptr;
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  /// The lines written so far, each followed by a line feed.
  std::string Text() {
    std::lock_guard lock(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::string text_;
};

}  // namespace voxa::testing
