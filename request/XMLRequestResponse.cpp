// Response sending: the request hands what it collected to the host's web response and sends
// it once. On the way it streams a file the service asked for (with its download headers),
// gzip-compresses the content when settings, context and client allow it, and strips the body
// of HEAD requests. Also the XML error body of the application's error handling.
#include "request/XMLRequestResponse.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "foundation/GZip.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/Stats.h"
#include "foundation/TextUtils.h"
#include "foundation/XMLText.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/web/WebResponse.h"
#include "request/XMLRequest.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLRequest";

void TraceDebug(TXMLRequest& request, std::string_view message) {
  if (LogDebugEnabled) WriteLog(Logger, &request, 4, kSource, message);
}

std::string Setting(TXMLRequest& request, const char* name) {
  const Ref<IXMLContext> params = request.GetParams();
  return params ? params->GetValues(name) : std::string();
}

std::string ContextValue(TXMLRequest& request, const char* name) { return request.GetContext()->GetValues(name); }

// A context value only the server may choose (how a download is served); a client's counts as absent.
std::string ServerContextValue(TXMLRequest& request, const char* name) {
  const Ref<IXMLContext2> context = Supports<IXMLContext2>(request.GetContext());
  return context ? context->GetServerValue(name) : request.GetContext()->GetValues(name);
}

// Gzip needs the settings to allow it, the request not to refuse it and the client to accept it.
bool UseGZipEncoding(TXMLRequest& request) {
  if (Setting(request, "VOXA_GZIP") != "1") return false;
  if (ContextValue(request, "VOXA_GZIP") == "0") return false;
  return UpperCase(ContextValue(request, "Request.AcceptEncoding")).find("GZIP") != std::string::npos;
}

// The web response owns the stream from here on.
void SendStream(TWebResponse& response, std::shared_ptr<TStream> stream) {
  stream->SetPosition(0);
  response.SendStream(std::move(stream));
}

std::int64_t TicksToMilliseconds(std::int64_t ticks) {
  const std::int64_t frequency = CounterFrequency.load();
  return frequency > 0 ? ticks * 1000 / frequency : 0;
}

// Compresses Stream as the response's body and marks the response as gzip-encoded.
void ProcessContentEncoding(TXMLRequest& request, TWebResponse& response, TStream& stream) {
  TraceDebug(request,
             "TXMLRequest.SendResponse.ProcessContentEncoding - GZIP Enabled and Suppoted by browser => Content "
             "returned with GZIP content-encoding");
  std::string level = Setting(request, "VOXA_GZIPCompression");
  if (level.empty()) level = "3";
  auto out = std::make_shared<TMemoryStream>();
  stream.SetPosition(0);
  TraceDebug(request, "TXMLRequest.SendResponse.ProcessContentEncoding - Before GZipCompressStream");
  TStats* stats = StatsEnabled ? GZipStats.load() : nullptr;
  const std::int64_t started = GetPerformanceCounter();
  try {
    GZipCompressStream(stream, *out, level.front());
  } catch (const std::exception&) {
    if (stats) UpdateStats(*stats, started);
    throw;
  }
  const std::int64_t elapsed = PerfCounterElapsed(started);
  if (stats) UpdateStats(*stats, started);
  TraceDebug(request, "TXMLRequest.SendResponse.ProcessContentEncoding - After GZipCompressStream");
  const std::int64_t original = stream.Size();
  const std::int64_t compressed = out->Size();
  SendStream(response, out);
  if (LogDebugEnabled) {
    const std::int64_t rate =
        original == 0 ? 0
                      : static_cast<std::int64_t>(std::trunc(100 - 100.0 * static_cast<double>(compressed) /
                                                                       static_cast<double>(original)));
    TraceDebug(request, Format("TXMLRequest.SendResponse.ProcessContentEncoding - GZIP - Original Size: %d "
                               "Compressed Size: %d Rate: %d %% in %sms",
                               {original, compressed, rate, IntToStr(TicksToMilliseconds(elapsed))}));
  }
  response.ContentEncoding = "gzip";
}

// The file's modification time as a local date-time.
TDateTime FileDate(const TFileStream& file) {
  struct stat info {};
  if (fstat(file.Handle(), &info) != 0) throw EOSError("Cannot read the date of \"" + file.FileName() + "\"", errno);
  return UnixToDateTime(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9 / 86400;
}

// Opens FileName as the stream to send (copied into memory when asked, so the file may go
// before the response does) and sets its download headers. A failure is reported to the
// client as text and raised again.
std::shared_ptr<TStream> OutputFile(TXMLRequest& request, const std::string& FileName, bool CopyToMemory) {
  try {
    const std::string path = BackslashToSlash(FileName);
    auto file = std::make_shared<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    TDateTime date = 0;
    std::int64_t size = 0;
    try {
      date = FileDate(*file);
      size = file->Size();
    } catch (const Exception& e) {
      RaiseWithContext(e, "ERR_LOADING_FILE");
    }
    std::shared_ptr<TStream> stream = file;
    if (CopyToMemory) {
      auto memory = std::make_shared<TMemoryStream>();
      if (size > 0) memory->CopyFrom(*file, 0);
      stream = memory;
      file.reset();
    }

    std::string name = ServerContextValue(request, "VOXA_OutputFileName");
    if (name.empty()) name = ExtractFileName(path);
    const std::string agent = ContextValue(request, "VOXA_UserAgent");
    if (!agent.empty() && agent.find("MSIE") == std::string::npos) name = AnsiToUTF8W(name);

    std::string type = ServerContextValue(request, "VOXA_OutputContentType");
    if (UpperCase(ExtractFileExt(name)) == ".EML") {
      if (Setting(request, "VOXA_EMLtoMHT") == "1" || ContextValue(request, "VOXA_EMLtoMHT") == "1")
        name = name.substr(0, name.size() - 4) + ".mht";
      if (type.empty()) type = "message/rfc822";
    } else if (type.empty()) {
      type = "application/octet-stream";
    }

    std::string disposition = ServerContextValue(request, "VOXA_OutputContentDisposition");
    if (disposition.empty())
      disposition = Format("%s; filename=\"%s\"; size=%s;",
                           {type == "application/force-download" ? "attachment" : "inline",
                            QuotedParameterText(name), IntToStr(size)});

    request.SetDate(Now());
    request.SetContentType(type);
    request.SetExpires(0);
    request.SetLastModified(date);
    request.SetCustomHeader("Content-Disposition", disposition);
    return stream;
  } catch (const Exception& e) {
    // The client learns which file failed, not where the server keeps it nor what the system said.
    if (LogErrorEnabled)
      WriteLog(Logger, &request, 1, kSource, "OutputFile - Error while streaming file " + FileName + " - " + e.Message());
    const auto held = request.LockWebExchange();
    if (TWebResponse* response = request.GetWebResponse()) {
      // Plain text: the file name must not be read as markup.
      response->SetContentType("text/plain");
      response->ContentStream.reset();
      response->Content = "Error while streaming file " + ExtractFileName(BackslashToSlash(FileName));
      response->SendResponse();
    }
    throw;
  }
}

bool IsExistingFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Only files inside the configured download folder may be streamed; without one, none may.
void CheckDownloadFolder(TXMLRequest& request, const std::string& path) {
  const Ref<IXMLContext> params = request.GetParams();
  const Ref<IXMLContext2> settings = Supports<IXMLContext2>(params);
  const std::string dir = settings ? settings->GetServerValue(kDownloadDirSetting)
                                   : params ? params->GetValues(kDownloadDirSetting) : std::string();
  if (dir.empty()) throw Exception(std::string("No download folder is configured (") + kDownloadDirSetting + ")");
  if (!IsPathInside(dir, path)) throw Exception("Path outside of its folder: " + path);
}

// The size of a file that a HEAD request does not open; 0 when it cannot be had.
std::int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

void TXMLRequest::SendFileImpl(const std::string& FileName, bool Immediately) {
  const std::string path = BackslashToSlash(FileName);
  CheckDownloadFolder(*this, path);
  if (!IsExistingFile(path)) throw Exception("There is no file to be streamed for this attachment/URL.");
  if (Immediately) {
    OwnContentStream(OutputFile(*this, path, true));
    return;
  }
  PendingFile = path;
}

void TXMLRequest::SendResponseImpl() {
  // The web objects stay in place while the response goes out.
  const TWebUse web = UseWeb();
  TWebResponse* const response = web.Response;
  auto send = [&] {
    if (NoResponse(web) || Context->GetValue("VOXA_SkipSendResponse") == "1") return;
    const bool head = IsHead;
    // A HEAD answer carries the length of the entity it leaves out.
    std::int64_t headLength = -1;
    if (!PendingFile.empty()) {
      // Consumed before it is opened: a failure is reported once, not again on the next call.
      const std::string pending = std::move(PendingFile);
      PendingFile.clear();
      if (head)
        headLength = FileSize(pending);  // a file gone meanwhile has no entity: 0
      else
        OwnContentStream(OutputFile(*this, pending, false));
    }
    if (std::shared_ptr<TStream> stream = TakeContentStream()) {
      if (head) {
        if (headLength < 0) headLength = stream->Size();
      } else if (UseGZipEncoding(*this)) {
        ProcessContentEncoding(*this, *response, *stream);
      } else {
        SendStream(*response, std::move(stream));
      }
    } else if (!head && !response->Content.empty() && UseGZipEncoding(*this)) {
      TStringStream content(response->Content);
      ProcessContentEncoding(*this, *response, content);
    }
    if (head) {
      TraceDebug(*this, "SendResponse - HEAD request -> removing Content");
      if (headLength < 0 && response->ContentStream) headLength = response->ContentStream->Size();
      if (headLength < 0) headLength = static_cast<std::int64_t>(response->Content.size());
      response->Content.clear();
      response->ContentStream.reset();
      response->ContentLength = headLength;
    }
    if (response->Sent) return;
    TraceDebug(*this, "SendResponse - Sending response to client");
    response->SendResponse();
    TraceDebug(*this, "SendResponse - Response sent and received by client");
  };
  // Pop exactly what this call pushed: the switch may be turned while the response goes out,
  // and popping then would take away an entry of the caller's.
  const bool pushed = StackTraceEnabled.load();
  if (pushed) PushCallStack("TXMLRequest.SendResponse");
  try {
    send();
  } catch (const std::exception&) {
    if (pushed) PopCallStack();
    throw;
  }
  if (pushed) PopCallStack();
}

void SendErrorResponse(const Ref<IXMLRequest>& Request, const std::exception& E) {
  if (!Request) return;
  std::string code = Request->GetErrorCode();
  if (code.empty()) code = "Server";
  std::string message = E.what();
  if (const Ref<IXMLRequest2> request = Supports<IXMLRequest2>(Request))
    if (const TWideStrings* errors = request->GetLogErrors(); errors && errors->GetCount() > 0) message = errors->Get(0);
  const std::string body = Format("<Error><Code>%s</Code><Message><![CDATA[%s]]></Message></Error>",
                                  {XMLTextSafe(code), CDataSafe(message)});
  Request->SetContentType("text/xml");
  Request->SetContent(body);
}

}  // namespace voxa
