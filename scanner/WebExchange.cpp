// The scanner's exchanges with the dealer web application.
#include "scanner/WebExchange.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "foundation/TemporaryFile.h"
#include "platform/http/UrlEncoding.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/SysUtils.h"
#include "scanner/ParamsDocument.h"

namespace voxa {
namespace {

constexpr std::time_t kHalfDaySeconds = 12 * 60 * 60;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

}  // namespace

bool IsTimeOutAnswer(const std::string& Answer) {
  // The comparison ignores case. WAIT_TIMEOUT counts anywhere in the answer, but TIMEOUT only as
  // the whole content of a CDATA section.
  const std::string upper = UpperCase(Answer);
  return upper.find("WAIT_TIMEOUT") != std::string::npos || upper.find("<![CDATA[TIMEOUT]]>") != std::string::npos;
}

// The parameter hides the field of the same name and is moved from here, so code in the
// constructor body must not read DataDir without this->.
TWebExchange::TWebExchange(std::string DataDir) : DataDir(std::move(DataDir)) {
  http_.Options().UserAgent = UserAgent;
}

std::string TWebExchange::ParamsFileName() const { return DataDir + "/MoviraParams.xml"; }

std::string TWebExchange::ResultsFileName() const { return DataDir + "/MoviraResults.xml"; }

void TWebExchange::SetInfo(const std::string& Caption) {
  LbInfoIDHttp = Caption;
  if (OnInfo) OnInfo(LbInfoIDHttp);
}

void TWebExchange::Pause() {
  if (OnSleep) {
    OnSleep(RetryPause);
    return;
  }
  std::this_thread::sleep_for(RetryPause);
}

// Answer is assigned only on a 2xx status. A bad status or an Exception becomes the caption and
// false; exceptions of other types pass through to the caller.
bool TWebExchange::TryGet(const std::string& URL, std::string& Answer) {
  try {
    HttpResponse response = http_.Get(URL, {std::string("Accept: ") + Accept,
                                            std::string("Content-Type: ") + RequestContentType});
    // A status outside 2xx is a failed exchange whose message is the status line.
    if (response.StatusCode < 200 || response.StatusCode > 299) {
      SetInfo("Exception : " + (response.StatusLine.empty() ? "HTTP error " + std::to_string(response.StatusCode)
                                                            : response.StatusLine));
      return false;
    }
    Answer = std::move(response.Body);
    return true;
  } catch (const Exception& e) {
    SetInfo("Exception : " + e.Message());
    return false;
  }
}

bool TWebExchange::Fetch(const std::string& URL, const std::string& FileName, TAnswerRule Rule) {
  // None of the replacements contains a character that a later step looks for, so their order does
  // not matter. An unescaped "#" would start the fragment and cut the query short, and "+" is
  // commonly decoded as a blank.
  std::string url = ReplaceAll(ReplaceAll(ReplaceAll(URL, " ", "%20"), "#", "%23"), "+", "%2B");
  // What the client's forced parameter encoding did: no raw control or non-ASCII byte leaves.
  url = UrlEscapeUnsafe(url);

  std::string answer;
  bool timedOut = false;
  for (int attempt = 1; attempt <= MaxTries; ++attempt) {
    if (attempt > 1) Pause();
    SetInfo("try");
    // Only time-out answers are tried again; a failed exchange ends the fetch at once and leaves
    // the file as it was. With the default pause, five time-outs add 4 x 250 ms = 1 second of
    // waiting.
    if (!TryGet(url, answer)) return false;
    timedOut = IsTimeOutAnswer(answer);
    if (!timedOut) break;
  }

  if (Rule == TAnswerRule::AnyAnswer) {
    // The answer is written to a temporary file first and then renamed, so a reader finds either
    // the old file or the complete new one. Under this rule even a fifth time-out answer is stored
    // and counts as success.
    RenameOver(WriteTemporaryBeside(FileName, answer), FileName);
    return true;
  }
  // A time-out or an error page must not replace a good parameters file and look fresh.
  const std::string kept = ExtractFileName(FileName) + " kept";
  if (timedOut) {
    SetInfo("Exception : TForm1.GetURLToFile - WAIT_TIMEOUT after " + std::to_string(MaxTries) + " tries, " + kept);
    return false;
  }
  const std::string temp = WriteTemporaryBeside(FileName, answer);
  // The check reads the temporary file, before the rename, so a refused answer never touches the
  // kept file.
  if (!IsParamsDocumentFile(temp)) {
    unlink(temp.c_str());
    SetInfo("Exception : TForm1.GetURLToFile - the answer is not a parameters document, " + kept);
    return false;
  }
  RenameOver(temp, FileName);
  return true;
}

bool TWebExchange::GetURLToFile(const std::string& URL, const std::string& FileName) {
  return Fetch(URL, FileName, TAnswerRule::AnyAnswer);
}

void TWebExchange::RefreshURLFile(const std::string& URL, const std::string& FileName) {
  const bool forced = IsCtrlDown && IsCtrlDown();
  struct stat st {};
  // A missing file fails stat and is therefore fetched. One written at 08:00 is kept at 19:59 and
  // fetched again from 20:00 on. A failed fetch leaves the old time in place, so the next call
  // tries again.
  if (!forced && stat(FileName.c_str(), &st) == 0 && st.st_mtime > std::time(nullptr) - kHalfDaySeconds) return;
  Fetch(URL, FileName, TAnswerRule::ParamsDocument);
}

void TWebExchange::RefreshParams(const std::string& Host) {
  RemoveStaleTemporaries();
  RefreshURLFile(Host + "ReportSPL?GetXml=1", ParamsFileName());
}

void TWebExchange::RemoveStaleTemporaries() {
  // The voxa:: prefix is needed: the member function of the same name hides the free one that
  // takes a file name.
  voxa::RemoveStaleTemporaries(ParamsFileName());
  voxa::RemoveStaleTemporaries(ResultsFileName());
}

std::string TWebExchange::NewDocumentURL(const std::string& Host, const std::string& SpoolFileName,
                                         const std::string& Site, bool SecondLayout) {
  struct stat st {};
  if (stat(SpoolFileName.c_str(), &st) != 0) {
    // errno is saved first, because building the message may change it.
    const int code = errno;
    throw EOSError("TForm1.ProcessSpoolFile - " + SpoolFileName + ": " + std::strerror(code), code);
  }
  // The file's last modification time serves as the print date and time.
  const TDateTime printed = UnixToDateTime(st.st_mtime);
  // The second layout ignores Site and uses a fixed name; in the first layout an empty Site
  // becomes "..".
  std::string site = SecondLayout ? std::string("KORVALE-QX") : Site.empty() ? std::string("..") : Site;
  site = UpperCase(site);
  // Host is joined directly to the page name, so it must bring its own closing slash. The values
  // taken from the file and the site are encoded one by one, so an "&" in a file name cannot start
  // a new parameter.
  return Host + "ReportSPL?VOXA_OutputFormat=XML&sLocalFile=" + UrlEncodeValue(SpoolFileName) +
         "&FileName=" + UrlEncodeValue(ExtractFileName(SpoolFileName)) +
         "&PrintDate=" + UrlEncodeValue(FormatDateTime("dd/mm/yyyy", printed)) +
         "&PrintTime=" + UrlEncodeValue(FormatDateTime("hh:mm:ss", printed)) + "&Site=" + UrlEncodeValue(site);
}

bool TWebExchange::ReportNewDocument(const std::string& Host, const std::string& SpoolFileName,
                                     const std::string& Site, bool SecondLayout) {
  // True means that an answer was stored, not that the application accepted the document.
  return GetURLToFile(NewDocumentURL(Host, SpoolFileName, Site, SecondLayout), ResultsFileName());
}

}  // namespace voxa
