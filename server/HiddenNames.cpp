// Which values are never shown: the application's HiddenNames, the secret names and a built-in
// set of credentials that no setting can take away. The error dumps, the request error files and
// the request log line all ask here.
#include <array>
#include <string>

#include "foundation/SecretNames.h"
#include "foundation/TextUtils.h"
#include "platform/Unicode.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

// Upper-cased wildcard patterns, matched on the whole name and on what follows each of its dots.
constexpr std::array<const char*, 14> kAlwaysHidden = {
    "*PASSWORD*", "*PASSWD*",     "*PWD*",          "*SECRET*",       "*TOKEN*",  "*SESSIONID*",
    "*SESSION_ID*", "*CREDENTIAL*", "*AUTHORIZATION*", "COOKIE",        "SET-COOKIE", "HTTP_COOKIE",
    "HTTP_SET_COOKIE", "*PRIVATE*KEY*"};

bool AlwaysHidden(const std::string& Upper) {
  for (std::size_t from = 0;;) {
    const std::string_view part = std::string_view(Upper).substr(from);
    for (const char* pattern : kAlwaysHidden)
      if (WildcardMatch(part, pattern)) return true;
    const std::size_t dot = Upper.find('.', from);
    if (dot == std::string::npos) return false;
    from = dot + 1;
  }
}

}  // namespace

bool TXMLApplication::IsHiddenName(std::string_view Name) const {
  return HiddenNames.IndexOf(Name) >= 0 || IsSecretName(Name) || AlwaysHidden(UnicodeUpperCase(Name));
}

}  // namespace voxa
