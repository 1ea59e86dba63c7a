// The web response stand-in: header checks, HTTP dates, cookies and the message it sends.
#include "platform/web/WebResponse.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Codes outside this table, 418 for example, read "Unknown" unless SetReasonString supplied a
// phrase.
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
  // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the view
  // would end before it.
  return Text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void CheckHeaderText(std::string_view Text, std::string_view What) {
  if (!IsSafeHeaderText(Text)) throw EHeaderInjection("Invalid character in " + std::string(What));
}

void CheckHeaderParameter(std::string_view Text, std::string_view What) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
  // be negative and count as control characters. A tab is refused too.
  for (const char c : Text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) throw EHeaderInjection("Invalid character in " + std::string(What));
}

// Never raises, unlike the Check functions: the text is altered instead. For example, a"b becomes
// a\"b, and a line break becomes "_", so the value cannot end its quotes early.
std::string QuotedParameterText(std::string_view Text) {
  std::string text;
  text.reserve(Text.size());
  for (const char c : Text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      text += '_';
      continue;
    }
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

void CheckRedirectTarget(std::string_view URL) {
  CheckHeaderParameter(URL, "redirect location");
  if (!URL.empty() && (URL.front() == ' ' || URL.back() == ' ')) throw EHeaderInjection("Invalid redirect location");
  // A scheme is what stands before the first ":" when no "/", "?" or "#" comes first.
  const std::size_t colon = URL.find(':');
  // In "/a:b" the slash at 0 comes before the colon at 2, so the target is relative and passes. In
  // "mailto:x" none of the three characters occurs, npos is not below the colon's position, and
  // the scheme is checked. An empty URL has no colon and passes.
  if (colon == std::string_view::npos || URL.find_first_of("/?#") < colon) return;
  const std::string scheme = LowerCase(URL.substr(0, colon));
  if (scheme != "http" && scheme != "https")
    throw EHeaderInjection("Redirects go to http, https or a relative target: " + std::string(URL));
}

std::string HTTPDate(TDateTime LocalTime) {
  const std::time_t seconds = static_cast<std::time_t>(DateTimeToUnix(LocalTime));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  // Day and month names come from fixed English tables, as HTTP demands, whatever the locale.
  // tm_mon counts from 0 and tm_year from 1900, hence the plain index and the added 1900.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", EnglishShortDayNames[utc.tm_wday],
                utc.tm_mday, EnglishShortMonthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Joins the parts without checking them; AddCookie has done that for cookies held by a response.
// Unset attributes are left out, so a cookie may come out as "id=7; path=/; HttpOnly".
std::string TCookie::HeaderValue() const {
  std::string value = Name + "=" + Value;
  if (!Domain.empty()) value += "; domain=" + Domain;
  if (!Path.empty()) value += "; path=" + Path;
  if (Expires != NoHeaderDate) value += "; expires=" + HTTPDate(Expires);
  if (Secure) value += "; secure";
  if (HttpOnly) value += "; HttpOnly";
  if (!SameSite.empty()) value += "; SameSite=" + SameSite;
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
  // These two fields tell the receiver where the body ends. A second, differing value would make
  // it misread the message's end, so neither can be set from outside.
  if (SameText(Name, "Content-Length") || SameText(Name, "Transfer-Encoding"))
    throw EHeaderInjection(std::string(Name) + " is written by the response itself");
  for (auto& [name, value] : customHeaders_)
    if (SameText(name, Name)) {
      // An existing entry keeps its place and the spelling of its first name; only the value
      // changes.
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

// All the checks come before the push, so a refused cookie leaves the list unchanged. Cookies of
// the same name are not merged: each gets its own Set-Cookie line.
void TWebResponse::AddCookie(TCookie Cookie) {
  CheckCookieText(Cookie.Name, "cookie name");
  CheckCookieText(Cookie.Value, "cookie value");
  CheckCookieText(Cookie.Domain, "cookie domain");
  CheckCookieText(Cookie.Path, "cookie path");
  CheckCookieText(Cookie.SameSite, "cookie SameSite");
  // A "=" in the name would move the border between name and value: name "a=b" with value "c"
  // would be read as name "a" with value "b=c". In the value it does no harm.
  if (Cookie.Name.empty() || Cookie.Name.find('=') != std::string::npos) throw EHeaderInjection("Invalid cookie name");
  cookies_.push_back(std::move(Cookie));
}

void TWebResponse::Emit(std::string_view piece) {
  if (Write)
    Write(piece);
  else
    SentText.append(piece);
}

std::vector<std::pair<std::string, std::string>> TWebResponse::HeaderLines() const {
  std::vector<std::pair<std::string, std::string>> lines;
  // Must stay the first entry and unconditional: SendResponse takes the front line without a test
  // and puts Content-Length right after it.
  lines.emplace_back("Content-Type", contentType_);
  if (!ContentEncoding.empty()) lines.emplace_back("Content-Encoding", ContentEncoding);
  if (Date != NoHeaderDate) lines.emplace_back("Date", HTTPDate(Date));
  if (Expires != NoHeaderDate) lines.emplace_back("Expires", HTTPDate(Expires));
  if (LastModified != NoHeaderDate) lines.emplace_back("Last-Modified", HTTPDate(LastModified));
  for (const auto& line : customHeaders_) lines.push_back(line);
  for (const TCookie& cookie : cookies_) lines.emplace_back("Set-Cookie", cookie.HeaderValue());
  return lines;
}

void TWebResponse::SendResponse() {
  if (Sent) return;
  std::int64_t length = ContentStream ? ContentStream->Size() : static_cast<std::int64_t>(Content.size());
  // ContentLength counts only when there is no body at all. With empty Content and ContentLength
  // 5000 the head announces 5000 bytes and none follow, as an answer to HEAD needs; with a stream
  // or text set, the real size is used.
  if (!ContentStream && Content.empty() && ContentLength >= 0) length = ContentLength;
  std::vector<std::pair<std::string, std::string>> lines = HeaderLines();
  // Set before anything goes out, so a callback that calls SendResponse again does nothing. If a
  // writer throws midway, the response still counts as sent and no second head can follow the
  // first.
  Sent = true;
  SentText.clear();
  if (Deliver) {
    TResponseMessage message;
    message.StatusCode = StatusCode;
    message.Reason = ReasonString();
    message.Headers = std::move(lines);
    message.Length = length;
    // The stream is shared, not read or rewound here; the receiver of the message reads Length
    // bytes from its start.
    message.Stream = ContentStream;
    if (!ContentStream) message.Content = Content;
    Deliver(std::move(message));
    if (OnSent) OnSent();
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(StatusCode) + " " + ReasonString() + "\r\n";
  auto header = [&](std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
  };
  header(lines.front().first, lines.front().second);
  header("Content-Length", std::to_string(length));
  for (std::size_t i = 1; i < lines.size(); ++i) header(lines[i].first, lines[i].second);
  head.append("\r\n");
  Emit(head);
  if (ContentStream) {
    // The body goes out chunk by chunk; the stream may be a file of any size.
    constexpr std::int64_t kChunk = 64 * 1024;
    // The buffer is no larger than the body needs. A stream of 150000 bytes goes out as 65536,
    // 65536 and 18928; an empty one skips the loop, leaving only the head.
    std::string chunk(static_cast<std::size_t>(std::min(length, kChunk)), '\0');
    // The stream may stand anywhere after earlier use, while the announced length counts from its
    // start.
    ContentStream->SetPosition(0);
    for (std::int64_t left = length; left > 0;) {
      const std::int64_t n = std::min(left, kChunk);
      ContentStream->ReadBuffer(chunk.data(), n);
      Emit(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      left -= n;
    }
  } else if (!Content.empty()) {
    Emit(Content);
  }
  if (OnSent) OnSent();
}

void TWebResponse::SendRedirect(std::string_view URL) {
  CheckHeaderText(URL, "redirect location");
  // Both checks run before any change, so a refused URL leaves status and headers as they were and
  // nothing is sent. Content set earlier is not cleared and goes out with the redirect.
  CheckRedirectTarget(URL);
  StatusCode = 302;
  SetCustomHeader("Location", URL);
  SendResponse();
}

// Only stores the stream; nothing goes out until SendResponse. A null Stream makes the response
// fall back to Content.
void TWebResponse::SendStream(std::shared_ptr<TStream> Stream) { ContentStream = std::move(Stream); }

}  // namespace voxa
