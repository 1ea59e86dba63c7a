// The send-and-retry thread: attempts counted in the client's "X-MaxRetries" item.
#include "net/XMLSMTPThread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "foundation/TraceLog.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLSMTP";

// The counter lives in the message's header items, where handlers can read and change it. Text
// that is no number, or one outside the range of int, gives the caller's default: 1 before the
// first attempt, so a message without the item is tried once, and 0 after a failure, so removing
// the item ends the retries.
int Retries(const TXMLSMTP& smtp, int missing) {
  const std::string text = Trim(smtp.Headers.GetValue("X-MaxRetries"));
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value) || value < INT32_MIN || value > INT32_MAX) return missing;
  return static_cast<int>(value);
}

}  // namespace

TXMLSMTPThread::TXMLSMTPThread() : TXMLThread(true) { FreeOnTerminate = true; }

TXMLSMTPThread::~TXMLSMTPThread() {
  // An exception must not leave a destructor, so a failing delete is only logged.
  try {
    if (OwnsSMTP) {
      delete SMTP;
      SMTP = nullptr;
    }
    if (OwnsData) {
      delete Data;
      Data = nullptr;
    }
  } catch (const std::exception& e) {
    if (LogWarningEnabled)
      LogWarning(Logger, nullptr, "TXMLSMTPThread",
                 std::string("Destroy - Exception while releasing field members: ") + e.what());
  }
}

void TXMLSMTPThread::Execute() {
  if (!SMTP) return;
  TXMLSMTP& smtp = *SMTP;
  int retries = Retries(smtp, 1);
  // Written back so that handlers find a number even when the item was absent or unreadable. A
  // count of 0 or less skips the loop and nothing is sent.
  smtp.Headers.SetValue("X-MaxRetries", std::to_string(retries));
  if (LogDebugEnabled)
    LogDebug(Logger, nullptr, kSource,
             "TXMLSMTPThread.Execute - Will send MaxRetries[" + std::to_string(retries) + "] Sender[" +
                 smtp.FromAddress + "]");
  while (retries > 0 && !Terminated()) {
    try {
      smtp.Send2(SendHeaders);
    } catch (const Exception& e) {
      // A permanent failure would fail again: no attempt is left, and the handler sees so.
      const bool permanent = smtp.Headers.GetValue("X-ErrorLevel") == "5";
      const int left = Retries(smtp, 0);
      // The item is lowered before OnError runs, so the handler sees what is left: 3 becomes 2
      // after the first failure. A value that is already 0 or negative stays as it is.
      smtp.Headers.SetValue("X-MaxRetries", std::to_string(permanent ? 0 : left > 0 ? left - 1 : left));
      try {
        if (OnError) OnError(this, e);
      } catch (const std::exception&) {
        // A failing handler must not end the retries.
      }
      // Read again because the handler may have changed the item, to grant more attempts or to
      // stop them. After a permanent failure its change has no effect.
      retries = permanent ? 0 : Retries(smtp, 0);
      if (retries == 0 && LogWarningEnabled)
        LogWarning(Logger, nullptr, "TXMLSMTPThread",
                   "Send2 Sender[" + smtp.FromAddress + "] MaxRetries=0 -> will exit. Mail not sent.");
      if (LogDebugEnabled)
        LogDebug(Logger, nullptr, kSource,
                 "TXMLSMTPThread.Execute - Handling exception ErrorCode[" + smtp.Headers.GetValue("X-ErrorContext") +
                     "] Sender[" + smtp.FromAddress + "] MaxRetries[" + std::to_string(retries) + "]");
      // Cleared only now, after the handler and the log line have used it.
      smtp.Headers.SetValue("X-ErrorContext", "");
      // No wait follows the last attempt, since the loop ends anyway.
      if (retries > 0) Pause();
      continue;
    }
    // The message is delivered: a failing OnSent must not have it sent again.
    try {
      if (OnSent) OnSent(this);
    } catch (const std::exception& e) {
      if (LogWarningEnabled)
        LogWarning(Logger, nullptr, "TXMLSMTPThread", std::string("OnSent - Exception after the mail was sent: ") + e.what());
    }
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, kSource,
               "TXMLSMTPThread.Execute - Mail relayed sucessfully Sender[" + smtp.FromAddress + "]");
    return;
  }
}

void TXMLSMTPThread::Pause() {
  // The steady clock keeps the wait right when the system time is changed. A negative RetryDelay
  // counts as 0. A delay of 120 ms is slept as 50, 50 and about 20 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(RetryDelay, 0));
  // In short steps, so that Terminate ends the wait soon.
  for (auto now = std::chrono::steady_clock::now(); now < until && !Terminated(); now = std::chrono::steady_clock::now())
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
}

}  // namespace voxa
