// TXMLSMTPThread: sends one prepared mail message in the background: after a temporary failure
// it waits RetryDelay and tries again until the client's "X-MaxRetries" attempts are used up; a
// permanent (level 5) failure ends the attempts at once. It reports each failure and the
// success through its events, and frees itself, the client and the caller's object when it ends.
#pragma once

#include <exception>
#include <functional>

#include "net/XMLSMTP.h"
#include "platform/Exception.h"
#include "platform/Object.h"
#include "request/XMLThread.h"

namespace voxa {

class TXMLSMTPThread;

/// Fired after each failed attempt with the attempt's exception; "X-MaxRetries" then holds the
/// attempts left (0 after a permanent failure).
using TXMLSMTPErrorEvent = std::function<void(TXMLSMTPThread* Sender, const Exception& E)>;
/// Fired once when the message was accepted.
using TXMLSMTPNotifyEvent = std::function<void(TXMLSMTPThread* Sender)>;

/// The send-and-retry thread of one message; created suspended and freeing itself.
class TXMLSMTPThread : public TXMLThread {
 public:
  /// A suspended, self-freeing thread that owns its client.
  TXMLSMTPThread();
  /// Frees SMTP when OwnsSMTP and Data when OwnsData.
  ~TXMLSMTPThread() override;

  /// An object of the caller's, kept for the handlers.
  TObject* Data = nullptr;
  /// The thread frees Data when it is destroyed.
  bool OwnsData = false;
  /// The thread frees SMTP when it is destroyed.
  bool OwnsSMTP = true;
  /// Fired after each failed attempt; its exceptions are ignored.
  TXMLSMTPErrorEvent OnError;
  /// The client whose message is sent.
  TXMLSMTP* SMTP = nullptr;
  /// Fired once when the message was accepted.
  TXMLSMTPNotifyEvent OnSent;
  /// The argument of Send2: write the header block.
  bool SendHeaders = true;
  /// Milliseconds to wait after a temporary failure before the next attempt; Terminate ends the wait.
  int RetryDelay = 60000;

 protected:
  /// Sends with retries.
  void Execute() override;

 private:
  // Waits RetryDelay, or until the thread is terminated.
  void Pause();
};

}  // namespace voxa
