// The scanner's exchanges with the dealer web application: fetching a URL into a local file
// with the time-out retries, the twelve-hour refresh of the parameters document, and the
// report of a new spool document. Stands in for the window's Indy HTTP client component and
// the form's routines around it; the window (or the headless driver) owns one TWebExchange.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/http/HttpClient.h"

namespace voxa {

/// True when an answer of the web application is its "try again" answer.
bool IsTimeOutAnswer(const std::string& Answer);

/// The HTTP client of the window with its fixed settings, and the exchanges that use it.
class TWebExchange {
 public:
  /// Request Accept header, User-Agent and content type that the client sends.
  static constexpr const char* Accept = "text/html, */*";
  static constexpr const char* UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
  static constexpr const char* RequestContentType = "text/html";
  /// Tries of one fetch while the answer is a time-out answer.
  static constexpr int MaxTries = 5;

  /// An exchange whose files live in `DataDir`.
  explicit TWebExchange(std::string DataDir);

  /// Folder of the kept files.
  std::string DataDir;
  /// Pause before tries 2 to 5.
  std::chrono::milliseconds RetryPause{250};
  /// Caption of the status label: "try", then "Exception : " and the failure on a failed exchange.
  std::string LbInfoIDHttp = "...";
  /// Fired after each change of LbInfoIDHttp.
  std::function<void(const std::string& Caption)> OnInfo;
  /// Asked by RefreshURLFile: true forces a fetch (the Ctrl key held down in the window).
  std::function<bool()> IsCtrlDown;
  /// Replaces the pause between tries when set (tests record it instead of waiting).
  std::function<void(std::chrono::milliseconds)> OnSleep;

  /// The client (time-outs, body cap and cookies are set through it).
  HttpClient& IdHTTP1() { return http_; }

  /// DataDir + "/MoviraParams.xml" and DataDir + "/MoviraResults.xml".
  std::string ParamsFileName() const;
  std::string ResultsFileName() const;

  /// Fetches URL into FileName with up to five tries on time-out answers; true when the
  /// file was written. A failed exchange only sets LbInfoIDHttp; a failure to write raises.
  bool GetURLToFile(const std::string& URL, const std::string& FileName);
  /// Fetches URL into FileName unless the file is younger than twelve hours (or Ctrl is
  /// down). The file is replaced only by an answer that is a parameters document.
  void RefreshURLFile(const std::string& URL, const std::string& FileName);
  /// The activation step: removes the stale temporary files of the kept files, then refreshes
  /// ParamsFileName() from Host + "ReportSPL?GetXml=1".
  void RefreshParams(const std::string& Host);
  /// Removes the temporary files that a replacement of a kept file left when its process ended
  /// before the rename (a kill, a crash): those whose process is gone.
  void RemoveStaleTemporaries();

  /// The report URL of the new spool document SpoolFileName (full path) for Site.
  static std::string NewDocumentURL(const std::string& Host, const std::string& SpoolFileName, const std::string& Site,
                                    bool SecondLayout);
  /// Reports the new spool document to the web application; the answer goes to
  /// ResultsFileName(). False when the exchange failed (shown in LbInfoIDHttp).
  bool ReportNewDocument(const std::string& Host, const std::string& SpoolFileName, const std::string& Site,
                         bool SecondLayout);

 private:
  enum class TAnswerRule { AnyAnswer, ParamsDocument };
  bool Fetch(const std::string& URL, const std::string& FileName, TAnswerRule Rule);
  bool TryGet(const std::string& URL, std::string& Answer);
  void SetInfo(const std::string& Caption);
  void Pause();

  HttpClient http_;
};

}  // namespace voxa
