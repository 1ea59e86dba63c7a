// Authentication and authorization on the road of a request: the by-pass decision, the user
// check against the security document by security level (with the on-the-fly login), guests,
// and the check of an action's service against the users and groups allowed to run it.
//
// Identities are server values: authentication first resets them, so that a value the client
// sent under one of their names (VOXA_UserID, VOXA_Authenticated, a group field) counts for
// nothing. Users are found by comparing values in code; no request text reaches an XPath.
#include <string>

#include "foundation/MD5.h"
#include "foundation/TextUtils.h"
#include "foundation/TraceLog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "server/CollectionEventsFiring.h"
#include "server/XMLApplication.h"
#include "server/detail/RequestContext.h"
#include "server/XMLCollection.h"
#include "server/XMLComponent.h"
#include "ziruzud/VOXAGenerator.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLApplication";
constexpr const char* kAuthenticationRequired = "VOXA_AUTHENTICATION_REQUIRED";
constexpr const char* kUnknownUser = "VOXA_UNKNOWN_USER";
constexpr const char* kAccessDenied = "VOXA_ACCESS_DENIED";
constexpr const char* kCheckAuthentication = "TXMLApplication.CheckAuthentication";
// The generator that supplies guests' and unauthenticated users' identifiers.
constexpr const char* kGeneralGenerator = "GENERAL";

// The identity values a user check writes, beside the group fields.
constexpr const char* kIdentityNames[] = {"VOXA_UserID", "VOXA_UserFullName", "VOXA_UserMessenger", "VOXA_Guest"};

ITraceRequest* Traced(const Ref<IXMLRequest>& Request) { return dynamic_cast<ITraceRequest*>(Request.get()); }

// Every group field of Groups set to Value (the context's own, server values).
void SetGroupFields(IXMLContext2& Context, const Ref<IXMLContext>& Groups, const std::string& Value) {
  if (!Groups) return;
  for (int i = 0; i < Groups->GetCount(); ++i)
    if (const std::string field = Groups->GetValueAt(i); !field.empty()) Context.SetValue(field, Value);
}

// The User element of Document whose Name_ is Key (upper-cased); none when none.
Ref<IXMLCursor> FindUser(const Ref<IXMLCursor>& Document, const std::string& Key) {
  if (!Document) return nullptr;
  for (Ref<IXMLCursor> user = Document->Select("Users/User"); !user->GetEOF(); user->Next())
    if (WideUpperCase(user->GetValue("Name_")) == Key) return user->Select(".");
  return nullptr;
}

// Whether a user of Document has the identifier ID.
bool IsUserID(const Ref<IXMLCursor>& Document, const std::string& ID) {
  if (!Document) return false;
  for (Ref<IXMLCursor> user = Document->Select("Users/User"); !user->GetEOF(); user->Next())
    if (user->GetValue("ID") == ID) return true;
  return false;
}

// An account is enabled unless its Enabled is "0".
bool Enabled(const Ref<IXMLCursor>& User) { return User->GetValue("Enabled") != "0"; }

// The upper-case hexadecimal MD5 digest, the stored form of passwords.
std::string PasswordDigest(const std::string& Password) { return WideUpperCase(MD5Hex(Password)); }

// The on-the-fly login with VOXA_Password: the given password, always hashed, against the
// user's stored digest. An absent or disabled user, or an empty stored password, never logs in.
bool AutoLogin(const Ref<IXMLCursor>& User, IXMLContext2& Context) {
  if (!User || !Enabled(User)) return false;
  const std::string stored = WideUpperCase(User->GetValue("Password"));
  if (stored.empty()) return false;
  if (!ConstantTimeEquals(PasswordDigest(Context.GetValue("VOXA_Password")), stored)) return false;
  Context.SetValue("VOXA_Session", User->GetValue("Session"));
  return true;
}

// The check of the request's user against the security document. A failure stops silently when
// not Strict; when Strict it is logged as a warning and raised as the request error Code.
class TUserCheck {
 public:
  TUserCheck(const Ref<IXMLRequest>& Request, IXMLContext2& Context, const TSecuritySnapshot& Security, bool Strict)
      : request_(Request), context_(Context), security_(Security), strict_(Strict) {}

  void Run() {
    context_.SetValue("VOXA_Authenticated", "0");
    SetGroupFields(context_, security_.GroupsMap, "0");
    const std::string name = context_.GetValue("VOXA_UserName");
    if (name.empty()) return Fail(kAuthenticationRequired, kCheckAuthentication, " - VOXA_UserName is blank");
    const std::string head = std::string(kCheckAuthentication) + " - ";
    const Ref<IXMLCursor> user = FindUser(security_.Document, WideUpperCase(name));
    const bool autoLogin = !context_.GetValue("VOXA_Password").empty();
    if (autoLogin && !AutoLogin(user, context_))
      return Fail(kAuthenticationRequired, head + "AutoLogin failed VOXA_UserName[" + name + "]");
    if (!user) return Fail(kUnknownUser, head + "Cannot find user VOXA_UserName[" + name + "] in Security.xml");
    // The session is checked before any identity is written: a failed check leaves none.
    if (!autoLogin) {
      if (!Enabled(user)) return Fail(kAuthenticationRequired, head + "Account disabled VOXA_UserName[" + name + "]");
      const std::string session = context_.GetValue("VOXA_Session");
      const std::string stored = user->GetValue("Session");
      // An empty stored session is no session: it never matches an absent one.
      if (stored.empty() || !ConstantTimeEquals(stored, session))
        return Fail(kAuthenticationRequired, head + "Session mismatch VOXA_Session[" + session + "]");
      if (const std::string expiration = user->GetValue("SessionExpiration"); !expiration.empty()) {
        const TDateTime now = Now();
        double end = 0;
        // An expiry that does not read as a date-time ends the session too.
        if (!TryStrToFloat(expiration, end) || now > end)
          return Fail(kAuthenticationRequired,
                      head + "Session expired Now[" + FloatToStr(now) + "] > SessionExpiration[" + expiration + "]");
      }
    }
    WriteIdentity(user, name);
    context_.SetValue("VOXA_Authenticated", "1");
  }

 private:
  void Fail(const char* Code, const std::string& Text, const std::string& WarningTail = "") {
    if (!strict_) return;
    LogWarning(Logger, Traced(request_), kSource, Text + WarningTail);
    request_->RaiseError(Code, Text);
  }

  void WriteIdentity(const Ref<IXMLCursor>& User, const std::string& Name) {
    const auto orName = [&](const char* Field) {
      const std::string value = User->GetValue(Field);
      return value.empty() ? Name : value;
    };
    context_.SetValue("VOXA_UserName", Name);
    context_.SetValue("VOXA_UserID", User->GetValue("ID"));
    context_.SetValue("VOXA_UserFullName", orName("FullName"));
    context_.SetValue("VOXA_UserMessenger", orName("Messenger"));
    if (!security_.GroupsMap) return;
    for (Ref<IXMLCursor> group = User->Select("Groups/Group"); !group->GetEOF(); group->Next()) {
      const Ref<IXMLContext>& groups = security_.GroupsMap;
      if (const int at = groups->IndexOf(group->GetValue(".")); at >= 0)
        if (const std::string field = groups->GetValueAt(at); !field.empty()) context_.SetValue(field, "1");
    }
  }

  const Ref<IXMLRequest>& request_;
  IXMLContext2& context_;
  const TSecuritySnapshot& security_;
  const bool strict_;
};

// Whether Address names this machine (the loopback network, or "localhost").
bool IsLoopback(const std::string& Address) {
  return Address.rfind("127.", 0) == 0 || Address == "::1" || Address.rfind("::ffff:127.", 0) == 0 ||
         WideCompareText(Address, "localhost") == 0;
}

// Whether the request's client may run Action without authentication by the by-pass file. The
// server's own requests (local and asynchronous) are known by their mark: a client from the
// network whose address is the loopback's is no local request, so loopback entries do not
// match it.
bool ByPassFileAllows(TXMLApplication& Application, const Ref<IXMLRequest>& Request, IXMLContext2& Context,
                      const std::string& Action) {
  std::string address = Context.GetServerValue("Request.RemoteAddr");
  std::string host = Context.GetServerValue("Request.RemoteHost");
  auto* request = dynamic_cast<IXMLRequest2*>(Request.get());
  if (!request || !request->GetLocal()) {
    if (IsLoopback(address)) address.clear();
    if (IsLoopback(host)) host.clear();
  }
  return Application.CheckByPassFile().Allow(Action, address, host);
}

// Who the user is, once the by-pass let the request through: OnAuthenticate, then the user
// check by security level; guests get an identifier.
void AuthenticateUser(TXMLApplication& Application, TXMLCollection& Collection, const Ref<IXMLRequest>& Request,
                      IXMLContext2& Context) {
  bool handled = false;
  DoAuthenticate(Collection, Request, handled);
  if (handled) return;
  const TSecurityLevel level = Application.SecurityLevel();
  const bool design = Application.InitParams->GetServerValue("VOXA_Design") == "1";
  Application.CheckSecurityFile();
  const TSecuritySnapshot security = Application.SecuritySnapshot();
  TUserCheck(Request, Context, security, level == TSecurityLevel::Global && !design).Run();
  if (Context.GetServerValue("VOXA_Authenticated") == "1") return;
  if (level == TSecurityLevel::Guest) {
    // A guest keeps the identifier its cookie brings back, unless it is a registered user's.
    std::string id = Request->GetCookie("VOXA_UserID");
    if (id.empty() || IsUserID(security.Document, id)) {
      id = NewIdentifier(kGeneralGenerator);
      Request->SetPermanentCookie("VOXA_UserID", id);
      Request->SetPermanentCookie("VOXA_Guest", "1");
    }
    Context.SetValue("VOXA_UserID", id);
    Context.SetValue("VOXA_Guest", "1");
  } else if (level == TSecurityLevel::Global) {
    // Design mode: the request goes on unauthenticated with an identifier of its own.
    Context.SetValue("VOXA_UserID", NewIdentifier(kGeneralGenerator));
  }
}

}  // namespace

// ---- by-pass ----

bool TXMLApplication::IsByPass(TXMLCollection& Collection, const Ref<IXMLRequest>& Request) {
  IXMLContext2& context = Context2(Request);
  bool byPass = false;
  try {
    DoByPass(Collection, Request, byPass);
    if (!byPass) byPass = ByPassFileAllows(*this, Request, context, context.GetServerValue("ACTION"));
  } catch (const Exception&) {
    context.SetValue("VOXA_ByPass", "0");
    Request->LogError("TXMLApplication.IsByPass");
    throw;
  }
  context.SetValue("VOXA_ByPass", byPass ? "1" : "0");
  return byPass;
}

// ---- authentication ----

void TXMLApplication::CheckAuthentication(TXMLCollection& Collection, const Ref<IXMLRequest>& Request) {
  try {
    IXMLContext2& context = Context2(Request);
    context.SetValue("VOXA_Authenticated", "0");
    for (const char* name : kIdentityNames) context.SetValue(name, "");
    SetGroupFields(context, SecuritySnapshot().GroupsMap, "0");
    if (IsByPass(Collection, Request)) return;
    AuthenticateUser(*this, Collection, Request, context);
  } catch (const Exception&) {
    Request->LogError(kCheckAuthentication);
    throw;
  }
}

// ---- authorization ----

void TXMLApplication::CheckAuthorization(TXMLCollection& Collection, TComponent& Component, const std::string& Action,
                                         const Ref<IXMLRequest>& Request) {
  try {
    IXMLContext2& context = Context2(Request);
    // The request's by-pass decision holds for the action it was made for; every next action is
    // decided by the by-pass file for itself.
    const bool requestByPassed = context.GetServerValue("VOXA_ByPass") == "1";
    if (WideCompareText(Action, context.GetServerValue("Action")) == 0) {
      if (requestByPassed) return;
    } else if (ByPassFileAllows(*this, Request, context, Action)) {
      return;
    } else if (requestByPassed) {
      // The first action needed no user; this one does: authenticated now, as the request
      // would have been without the by-pass.
      context.SetValue("VOXA_ByPass", "0");
      try {
        AuthenticateUser(*this, Collection, Request, context);
      } catch (const Exception&) {
        Request->LogError(kCheckAuthentication);
        throw;
      }
    }
    auto* component = dynamic_cast<TCustomXMLComponent*>(&Component);
    if (!component) return;
    bool handled = false;
    DoAuthorize(Collection, Request, Component.GetName(), handled);
    if (handled) return;
    CheckSecurityFile();

    // CheckXMLServiceSecurity. Without a security document the list still holds: only a user
    // authenticated otherwise (OnAuthenticate) and named in it passes.
    TWideStrings& allowed = component->GetXMLService().GetSecurity();
    if (allowed.GetCount() == 0) return;
    const bool authenticated = context.GetServerValue("VOXA_Authenticated") == "1";
    const std::string userID = context.GetServerValue("VOXA_UserID");
    if (authenticated && !userID.empty() && allowed.IndexOf(WideUpperCase(userID)) >= 0) return;
    if (!authenticated) {
      const std::string where = "TXMLApplication.CheckAuthorization.CheckXMLServiceSecurity";
      LogWarning(Logger, Traced(Request), kSource, where + " - VOXA_Authenticated <> 1");
      Request->RaiseError(kAuthenticationRequired, where);
    }
    if (const Ref<IXMLContext> groups = SecuritySnapshot().GroupsMap)
      for (int i = 0; i < groups->GetCount(); ++i) {
        const std::string field = groups->GetValueAt(i);
        if (!field.empty() && context.GetServerValue(field) == "1" &&
            allowed.IndexOf(WideUpperCase(groups->GetName(i))) >= 0)
          return;
      }
    Request->RaiseError(kAccessDenied, "TXMLApplication.CheckAuthorization");
  } catch (const Exception&) {
    Request->LogError("TXMLApplication.CheckAuthorization");
    throw;
  }
}

}  // namespace voxa
