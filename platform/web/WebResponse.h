// Stand-in for the web response object of the VCL's web broker (HTTPApp's TWebResponse) that
// the host supplies for each request: status, reason, content or content stream, content type
// and encoding, the Date, Expires and Last-Modified dates, custom headers, cookies, the sent
// flag and the send, redirect and stream operations. Sending writes the HTTP/1.1 message through
// Write (the connection) — the head first, then the body in chunks straight from the content
// stream, so a file is never held in memory — or, without a writer, into SentText; a host that
// frames the message itself takes it over whole through Deliver. Every text
// that goes into a header is checked: a CR, LF or NUL would let a value start a header of its
// own, so such a value is refused; the response alone writes Content-Length and
// Transfer-Encoding, and redirects go to http, https or a relative target only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"

namespace voxa {

/// A header or cookie text with a CR, LF or NUL in it.
VOXA_DECLARE_EXCEPTION(EHeaderInjection, Exception);

/// A date field that was never set.
inline constexpr TDateTime NoHeaderDate = -1;

/// True when Text may stand in a header line: no CR, LF or NUL.
bool IsSafeHeaderText(std::string_view Text) noexcept;
/// Raises EHeaderInjection "Invalid character in <What>" when Text may not stand in a header line.
void CheckHeaderText(std::string_view Text, std::string_view What);
/// Raises EHeaderInjection "Invalid character in <What>" when Text holds any control character
/// (stricter than CheckHeaderText: for values that stand inside a header, such as a parameter).
void CheckHeaderParameter(std::string_view Text, std::string_view What);
/// Text as the inside of a quoted header parameter (filename="..."): control characters become
/// "_", quotes and backslashes are escaped.
std::string QuotedParameterText(std::string_view Text);
/// A local date-time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string HTTPDate(TDateTime LocalTime);

/// A redirect target: an http or https address, or a relative one (no other scheme, no control
/// characters or blanks around it); EHeaderInjection otherwise.
void CheckRedirectTarget(std::string_view URL);

/// One response cookie.
struct TCookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  /// Expiry as local date-time; NoHeaderDate for a session cookie.
  TDateTime Expires = NoHeaderDate;
  bool Secure = false;
  bool HttpOnly = false;
  /// The SameSite attribute ("Strict", "Lax", "None"); none when empty.
  std::string SameSite;

  /// The Set-Cookie header value.
  std::string HeaderValue() const;
};

/// A response as a host that writes the HTTP framing itself takes it over (TWebResponse::Deliver).
struct TResponseMessage {
  int StatusCode = 200;
  std::string Reason;
  /// The header lines in order, without Content-Length and Transfer-Encoding (the host's).
  std::vector<std::pair<std::string, std::string>> Headers;
  /// The entity's length; for the answer to HEAD the body is empty all the same.
  std::int64_t Length = 0;
  /// The body: Length bytes of Stream from its start when set, else Content.
  std::string Content;
  std::shared_ptr<TStream> Stream;
};

/// The response under construction for one request.
class TWebResponse {
 public:
  /// Status code; 200 until set.
  int StatusCode = 200;
  /// Text content; sent when no content stream is set.
  std::string Content;
  /// Content stream; sent in place of Content when set, from its start.
  std::shared_ptr<TStream> ContentStream;
  /// The entity's length for a response that goes out without a body (the answer to HEAD);
  /// -1: the length of the body sent.
  std::int64_t ContentLength = -1;
  /// Content-Encoding; none when empty.
  std::string ContentEncoding;
  /// The Date, Expires and Last-Modified header dates; NoHeaderDate leaves the header out.
  TDateTime Date = NoHeaderDate;
  TDateTime Expires = NoHeaderDate;
  TDateTime LastModified = NoHeaderDate;
  /// True once the response went out.
  bool Sent = false;
  /// The connection: receives the message piece by piece (the head, then body chunks of at most
  /// 64 KiB). Without it the message is kept in SentText.
  std::function<void(std::string_view piece)> Write;
  /// The message as sent when there is no writer (status line, headers, blank line, body).
  std::string SentText;
  /// Called once the message has gone out.
  std::function<void()> OnSent;
  /// When set, SendResponse hands the message over here in place of writing it through Write.
  std::function<void(TResponseMessage)> Deliver;

  /// Content-Type; "text/html" until set.
  const std::string& ContentType() const noexcept { return contentType_; }
  void SetContentType(std::string_view Value);
  /// The reason phrase; the standard one for the status code when empty.
  std::string ReasonString() const;
  void SetReasonString(std::string_view Value);
  /// Custom headers (name, value), one entry per name.
  const std::vector<std::pair<std::string, std::string>>& CustomHeaders() const noexcept { return customHeaders_; }
  /// Sets custom header Name to Value, replacing an earlier value of that name (case ignored);
  /// EHeaderInjection for Content-Length and Transfer-Encoding, which the response writes itself.
  void SetCustomHeader(std::string_view Name, std::string_view Value);
  /// The value of custom header Name; empty when absent.
  std::string GetCustomHeader(std::string_view Name) const;
  /// The response cookies in the order added.
  const std::vector<TCookie>& Cookies() const noexcept { return cookies_; }
  /// Adds a response cookie.
  void AddCookie(TCookie Cookie);

  /// Sends the response once; later calls do nothing.
  void SendResponse();
  /// Turns the response into a redirect (302, Location) to URL and sends it (CheckRedirectTarget).
  void SendRedirect(std::string_view URL);
  /// Takes Stream as the content stream.
  void SendStream(std::shared_ptr<TStream> Stream);

 private:
  void Emit(std::string_view piece);
  // The header lines of the message, Content-Type first, without Content-Length.
  std::vector<std::pair<std::string, std::string>> HeaderLines() const;

  std::string contentType_ = "text/html";
  std::string reasonString_;
  std::vector<std::pair<std::string, std::string>> customHeaders_;
  std::vector<TCookie> cookies_;
};

}  // namespace voxa
