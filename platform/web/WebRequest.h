// Stand-in for the web request object of the VCL's web broker (HTTPApp's TWebRequest) that the
// host supplies for each request: the method, the header fields, the body and the body writer
// that sends text straight to the client. The host (or a test) fills it directly.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voxa {

/// One incoming HTTP request as the host received it.
class TWebRequest {
 public:
  /// The request method as sent ("GET", "HEAD", "POST", ...).
  std::string Method = "GET";
  /// True when the request came over TLS (HTTPS); the host sets it.
  bool Secure = false;
  /// The header fields in the order received (name, value).
  std::vector<std::pair<std::string, std::string>> Fields;
  /// The request body.
  std::string Content;
  /// What WriteString sent to the client, ahead of and outside the normal response (when no
  /// Writer takes it).
  std::string Written;
  /// The connection's writer for WriteString, when the host streams direct writes.
  std::function<void(std::string_view)> Writer;

  /// The value of header field Name (case ignored); empty when absent.
  std::string GetFieldByName(std::string_view Name) const;
  /// Sets header field Name, replacing an earlier value of that name.
  void SetField(std::string_view Name, std::string_view Value);
  /// Writes Text straight to the client.
  void WriteString(std::string_view Text);
};

}  // namespace voxa
