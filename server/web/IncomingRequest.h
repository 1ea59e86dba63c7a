// What the HTTP front-end read off a connection for one request, and how it becomes the
// TXMLRequest that the dispatch runs. The host's conventions: the URL is
// "/<script name>/<Action>?query"; the query's fields, then the form's fields in their order,
// then the cookies enter the request context as client values; the server's own values come
// last, so a client value of the same name never stands in for them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/WideStrings.h"
#include "request/XMLRequest.h"
#include "server/web/HostSettings.h"

namespace voxa {

class TXMLApplication;

using TNameValues = std::vector<std::pair<std::string, std::string>>;

/// One HTTP request as received.
struct TIncomingRequest {
  std::string Method;
  /// The request target as sent (path and query, still percent-encoded).
  std::string Target;
  /// The path, percent-decoded.
  std::string Path;
  std::string Version;
  /// The header fields, the query's fields, the form's fields and the cookies, each in order.
  TNameValues Headers;
  TNameValues QueryFields;
  TNameValues FormFields;
  TNameValues Cookies;
  /// Uploaded files as form field=path (the request deletes them when it goes).
  TWideStrings Files;
  /// A body that is not a form (a form's body is read into FormFields and Files).
  std::string Body;
  /// The client's address (numeric) and port.
  std::string RemoteAddr;
  std::string RemotePort;
  bool Secure = false;
  /// The local port the request arrived on.
  std::string ServerPort;

  /// The first header field Name (case ignored); empty when absent.
  std::string Header(const std::string& Name) const;
};

/// The action that a path names: the text after "/<ScriptName>/" (no trailing "/"); the
/// default action for "/<ScriptName>" and "/<ScriptName>/". False when the path lies outside
/// the script name.
bool ActionFromPath(const std::string& Path, const THostSettings& Settings, std::string& Action);

/// A new request for In over the host's web objects: web request filled from In, the client
/// values, the cookies, header fields and files, the settings and application-wide values of
/// Application (when given), then the server values (Action, Request.*, VOXA_UserAgent,
/// VOXA_Host, VOXA_ScriptName, VOXA_HTTPS). Never marked local.
Ref<TXMLRequest> BuildXMLRequest(TIncomingRequest& In, const std::string& Action, const THostSettings& Settings,
                                 TXMLApplication* Application, TWebRequest& WebRequest, TWebResponse& WebResponse);

}  // namespace voxa
