// The web response stand-in: header checks, HTTP dates, cookies and the message it sends.
#include "platform/web/WebResponse.h"

#include <cstdio>
#include <ctime>

#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

const char* StandardReason(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// A cookie part may not hold ";" either: it would start an attribute of its own.
void CheckCookieText(std::string_view text, std::string_view what) {
  CheckHeaderText(text, what);
  if (text.find(';') != std::string_view::npos) throw EHeaderInjection("Invalid character in " + std::string(what));
}

}  // namespace

bool IsSafeHeaderText(std::string_view Text) noexcept {
  return Text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void CheckHeaderText(std::string_view Text, std::string_view What) {
  if (!IsSafeHeaderText(Text)) throw EHeaderInjection("Invalid character in " + std::string(What));
}

std::string HTTPDate(TDateTime LocalTime) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnix(LocalTime));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string TCookie::HeaderValue() const {
  std::string value = Name + "=" + Value;
  if (!Domain.empty()) value += "; domain=" + Domain;
  if (!Path.empty()) value += "; path=" + Path;
  if (Expires != NoHeaderDate) value += "; expires=" + HTTPDate(Expires);
  if (Secure) value += "; secure";
  if (HttpOnly) value += "; HttpOnly";
  return value;
}

void TWebResponse::SetContentType(std::string_view Value) {
  CheckHeaderText(Value, "Content-Type");
  contentType_ = Value;
}

std::string TWebResponse::ReasonString() const {
  return reasonString_.empty() ? StandardReason(StatusCode) : reasonString_;
}

void TWebResponse::SetReasonString(std::string_view Value) {
  CheckHeaderText(Value, "reason string");
  reasonString_ = Value;
}

void TWebResponse::SetCustomHeader(std::string_view Name, std::string_view Value) {
  CheckHeaderText(Name, "header name");
  CheckHeaderText(Value, "header value");
  if (Name.empty() || Name.find(':') != std::string_view::npos) throw EHeaderInjection("Invalid header name");
  for (auto& [name, value] : customHeaders_)
    if (SameText(name, Name)) {
      value = Value;
      return;
    }
  customHeaders_.emplace_back(Name, Value);
}

std::string TWebResponse::GetCustomHeader(std::string_view Name) const {
  for (const auto& [name, value] : customHeaders_)
    if (SameText(name, Name)) return value;
  return {};
}

void TWebResponse::AddCookie(TCookie Cookie) {
  CheckCookieText(Cookie.Name, "cookie name");
  CheckCookieText(Cookie.Value, "cookie value");
  CheckCookieText(Cookie.Domain, "cookie domain");
  CheckCookieText(Cookie.Path, "cookie path");
  if (Cookie.Name.empty() || Cookie.Name.find('=') != std::string::npos) throw EHeaderInjection("Invalid cookie name");
  cookies_.push_back(std::move(Cookie));
}

std::string TWebResponse::Body() {
  if (!ContentStream) return Content;
  std::string body(static_cast<std::size_t>(ContentStream->Size()), '\0');
  ContentStream->SetPosition(0);
  if (!body.empty()) ContentStream->ReadBuffer(body.data(), static_cast<std::int64_t>(body.size()));
  return body;
}

void TWebResponse::SendResponse() {
  if (Sent) return;
  const std::string body = Body();
  std::string message = "HTTP/1.1 " + std::to_string(StatusCode) + " " + ReasonString() + "\r\n";
  auto header = [&](std::string_view name, std::string_view value) {
    message.append(name).append(": ").append(value).append("\r\n");
  };
  header("Content-Type", contentType_);
  header("Content-Length", std::to_string(body.size()));
  if (!ContentEncoding.empty()) header("Content-Encoding", ContentEncoding);
  if (Date != NoHeaderDate) header("Date", HTTPDate(Date));
  if (Expires != NoHeaderDate) header("Expires", HTTPDate(Expires));
  if (LastModified != NoHeaderDate) header("Last-Modified", HTTPDate(LastModified));
  for (const auto& [name, value] : customHeaders_) header(name, value);
  for (const TCookie& cookie : cookies_) header("Set-Cookie", cookie.HeaderValue());
  message.append("\r\n").append(body);
  Sent = true;
  SentText = message;
  if (OnSend) OnSend(SentText);
}

void TWebResponse::SendRedirect(std::string_view URL) {
  CheckHeaderText(URL, "redirect location");
  StatusCode = 302;
  SetCustomHeader("Location", URL);
  SendResponse();
}

void TWebResponse::SendStream(std::shared_ptr<TStream> Stream) { ContentStream = std::move(Stream); }

}  // namespace voxa
