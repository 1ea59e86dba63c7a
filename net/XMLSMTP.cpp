// The SMTP client: connection and HELO, AUTH LOGIN, the host list (relay or mail exchangers),
// the mail transaction with its header block and dot-stuffed body, and the failure items.
#include "net/XMLSMTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "net/MailHeaderText.h"
#include "net/ResolveMX.h"
#include "net/SocketAddress.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TXMLSMTP";
// What the traffic log shows in place of a credential line.
constexpr const char* kMaskedLine = "********";

// Value with every CR and LF taken out, so that it cannot end a command or header line early.
std::string OneLine(std::string_view value) {
  std::string line;
  line.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') line += c;
  return line;
}

// Puts a reply wait into the socket's TimeOut when it is not 0, and restores the old one.
class TimeOutScope {
 public:
  TimeOutScope(TXMLSocket& socket, int wait) : socket_(socket), saved_(socket.TimeOut) {
    if (wait != 0) socket_.TimeOut = wait;
  }
  // Runs on exceptions too, so a refused command does not leave its longer or shorter wait behind
  // for the next host.
  ~TimeOutScope() { socket_.TimeOut = saved_; }
  TimeOutScope(const TimeOutScope&) = delete;
  TimeOutScope& operator=(const TimeOutScope&) = delete;

 private:
  TXMLSocket& socket_;
  int saved_;
};

// The address of an "address=name" item (a recipient, an exchanger): the part before "=", or
// the whole item when it has no "=" (an item added straight to a list without a name).
std::string AddressOf(const TWideStrings& list, int index) {
  const std::string& item = list.Get(index);
  return item.find('=') == std::string::npos ? item : list.GetName(index);
}

std::string NameOf(const TWideStrings& list, int index) {
  return list.Get(index).find('=') == std::string::npos ? "" : list.GetValueFromIndex(index);
}

// An exchanger's address that direct delivery refuses.
VOXA_DECLARE_EXCEPTION(EInvalidMX, Exception);

std::string Receiver(const TXMLSMTP& smtp) { return smtp.ToList.GetCount() > 0 ? AddressOf(smtp.ToList, 0) : ""; }

}  // namespace

std::string DomainOf(std::string_view Address) {
  const std::size_t at = Address.find('@');
  if (at == std::string_view::npos) return "";
  // The domain is the key by which Send2 groups recipients; lower-casing puts "a@X" and "b@x" into
  // one transaction.
  return LowerCase(Address.substr(at + 1));
}

std::string FormatAddressList(const TWideStrings& List) {
  std::string text;
  for (int i = 0; i < List.GetCount(); ++i) {
    if (i > 0) text += ", ";
    text += FormatMailbox(OneLine(AddressOf(List, i)), OneLine(NameOf(List, i)));
  }
  return text;
}

std::string MailDate(TDateTime DateTime) {
  // The zone offset is the one in force now, whatever DateTime says, so DateTime should be close
  // to the present, as the Now() that SendHeaderBlock passes.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) throw Exception("FailedTimeZoneInfo");
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC, in force now
  int year, month, day, hour, minute, second, msec;
  DecodeDate(DateTime, year, month, day);
  DecodeTime(DateTime, hour, minute, second, msec);
  // Split without the sign, or both parts would be negative: an offset of -210 minutes gives 210,
  // then 3 and 30, printed as "-0330".
  const long absolute = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld%02ld", offset >= 0 ? '+' : '-', absolute / 60, absolute % 60);
  char text[96];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %s", EnglishShortDayNames[DayOfWeek(DateTime) - 1],
                day, EnglishShortMonthNames[month - 1], year, hour, minute, second, zone);
  return text;
}

std::string DotStuff(std::string_view Body) {
  std::string out;
  out.reserve(Body.size() + Body.size() / 32 + 2);
  bool lineStart = true;
  for (std::size_t i = 0; i < Body.size(); ++i) {
    const char c = Body[i];
    // CR LF, a bare CR and a bare LF each end a line: a server may take any of them for one,
    // so a "." after a bare one would end the data early.
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < Body.size() && Body[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    // A line with nothing but "." ends the mail data, and the server takes one leading dot off
    // again. "a\n.b" becomes "a\r\n..b\r\n".
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  // A result that is not empty therefore ends in CR LF, and Transact relies on that when it cuts
  // the last two characters.
  if (!lineStart) out += "\r\n";
  return out;
}

bool IsValidMailAddress(std::string_view Address) {
  if (Address.empty()) return false;
  // Refuses what would end the "<...>" of a MAIL or RCPT command or split an address list. It is
  // no syntax check: "bob" passes, and Deliver handles the missing domain. Bytes are unsigned
  // here, so that those above 0x7F are not taken for control characters.
  for (unsigned char c : Address)
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == ',') return false;
  return true;
}

TXMLSMTP::TXMLSMTP() {
  Port = "25";
  LogCategory = kSource;
}

TXMLSMTP::~TXMLSMTP() {
  if (Connected || Active) Disconnect();
}

void TXMLSMTP::Clear() {
  RecipientErrors.Clear();
  // Without this a recipient who got the previous message would be skipped for the next one. The
  // connection, the login and ContentType stay as they are.
  delivered_.clear();
  Body.clear();
  BccList.Clear();
  CcList.Clear();
  Headers.Clear();
  FromName.clear();
  FromAddress.clear();
  Subject.clear();
  ToList.Clear();
}

void TXMLSMTP::AddTo(std::string_view Address, std::string_view Name) {
  if (Address.empty()) throw Exception("TXMLSMTP.AddTo - Blank To");
  if (!IsValidMailAddress(Address)) throw Exception("TXMLSMTP.AddTo - Invalid To: " + OneLine(Address));
  // Stored as "address=name", which AddressOf and NameOf take apart. The name is not checked here;
  // FormatAddressList takes line breaks out when the header is written.
  ToList.Add(std::string(Address) + "=" + std::string(Name));
}

void TXMLSMTP::AddCc(std::string_view Address, std::string_view Name) {
  if (Address.empty()) throw Exception("TXMLSMTP.AddCc - Blank CC");
  if (!IsValidMailAddress(Address)) throw Exception("TXMLSMTP.AddCc - Invalid CC: " + OneLine(Address));
  CcList.Add(std::string(Address) + "=" + std::string(Name));
}

void TXMLSMTP::SetError(std::string_view Message, std::string_view Code, std::string_view Level,
                        std::string_view Context, bool Raise) {
  // Without a level the first digit of the code serves: "550" gives "5", a failure for good, and
  // "450" gives "4", one worth another try. With neither the level is empty.
  std::string level(Level.empty() ? Code : Level);
  if (level.size() > 1) level.resize(1);
  Headers.SetValue("X-ErrorCode", Code);
  Headers.SetValue("X-ErrorLevel", level);
  // The retry level remembers a "4" across later errors: 450 followed by 550 leaves X-ErrorLevel
  // at "5" and X-ErrorLevelRetry at "4". Send2 clears both when it starts.
  if (level == "4") Headers.SetValue("X-ErrorLevelRetry", "4");
  if (level == "5" && Headers.GetValue("X-ErrorLevelRetry").empty()) Headers.SetValue("X-ErrorLevelRetry", "5");
  Headers.SetValue("X-ErrorContext", Context);
  Headers.SetValue("X-ErrorMessage", Message);
  if (Raise) throw Exception(std::string(Message));
}

void TXMLSMTP::SendAndCheck(std::string_view Command, std::string_view Expected, std::string_view Context,
                            bool RaiseOnError) {
  std::string reply, code, prefix;
  try {
    SendCommand(Command, reply, code);
    // Only the length of Expected is compared: "2" accepts 250 as well as 251, "354" nothing else,
    // and "" any reply.
    prefix = code.substr(0, std::min(code.size(), Expected.size()));
    if (prefix != Expected) throw Exception(Trim(reply));
  } catch (const Exception& e) {
    SetError(e.Message(), code, prefix, Context, false);
    if (RaiseOnError) throw;
  }
}

void TXMLSMTP::SendSecretAndCheck(std::string_view Line, std::string_view Expected, std::string_view Context) {
  std::string reply, code, prefix;
  try {
    // The mask is logged in place of the line, and SendLn is told not to log it, so the credential
    // stays out of the traffic log.
    LogTraffic(sdWrite, LogInfoEnabled, kMaskedLine, 3);
    SendLn(Line, false, 3);
    ReadReply("", false, reply, code);
    prefix = code.substr(0, std::min(code.size(), Expected.size()));
    if (prefix != Expected) throw Exception(Trim(reply));
  } catch (const Exception& e) {
    SetError(e.Message(), code, prefix, Context, true);
  }
}

void TXMLSMTP::Connect() {
  if (Connected) return;
  try {
    if (!TXMLSocket::Connect()) throw Exception("Not connected to remote host: " + Host);
    if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, "Connected to RemoteHost[" + Host + "]");
  } catch (const EInvalidMX& e) {
    // This handler has to stand before the general one, which would also match EInvalidMX and
    // record CONNECT_FAILED in its place. Level "4" lets Deliver go on to the next exchanger.
    TXMLSocket::Close();
    SetError(e.Message(), "400", "4", "INVALID_MX", true);
  } catch (const Exception& e) {
    // A handle whose connect failed is not reused for the next host.
    TXMLSocket::Close();
    SetError(e.Message(), "400", "4", "CONNECT_FAILED", true);
  }
  std::string reply, code;
  try {
    ReadReply("220", true, reply, code);
  } catch (const Exception& e) {
    SetError(e.Message(), code, "", "CONNECT_FAILED", true);
  }
  std::string name = OneLine(HeloName);
  if (name.empty()) name = OneLine(GetLocalHostName());
  if (name.empty()) name = OneLine(DomainOf(FromAddress));
  if (name.empty()) name = "localhost";
  Hello(name);
  // Without STARTTLS the session goes on unencrypted; Authenticate then decides whether the
  // credentials may be sent.
  if (!offersTLS_) return;
  SendAndCheck("STARTTLS", "220", "STARTTLS_FAILED", true);
  try {
    // A certificate is issued for a name: an exchanger dialled by its address is checked by its name.
    const bool named = DirectMail && !exchangerName_.empty() && Host == exchangerAddress_;
    StartTLS(named ? exchangerName_ : Host, CAFile);
  } catch (const Exception& e) {
    SetError(e.Message(), "400", "4", "STARTTLS_FAILED", true);
  }
  // RFC 3207: what the server said before TLS is forgotten, and it is greeted again.
  Hello(name);
}

void TXMLSMTP::Hello(const std::string& Name) {
  // Cleared for each greeting, so that the second one, after StartTLS, does not inherit the first
  // one's offer.
  offersTLS_ = false;
  std::string reply, code;
  try {
    SendCommand("EHLO " + Name, reply, code);
  } catch (const Exception& e) {
    SetError(e.Message(), code, "", "HELO_FAILED", true);
  }
  // A server that does not know EHLO refuses it; it gets HELO.
  if (code.starts_with('5')) {
    SendAndCheck("HELO " + Name, "2", "HELO_FAILED", true);
    return;
  }
  if (!code.starts_with('2')) SetError(Trim(reply), code, "", "HELO_FAILED", true);
  // The lines after the first name the extensions, a keyword first.
  std::size_t line = reply.find("\r\n");
  while (line != std::string::npos) {
    const std::size_t start = line + 2;
    line = reply.find("\r\n", start);
    const std::string text = reply.substr(start, line == std::string::npos ? std::string::npos : line - start);
    // For "250-STARTTLS" the keyword begins at index 4, after the code and its separator. Shorter
    // pieces, such as the empty one after a final line break, are passed over, since substr beyond
    // the end would throw.
    if (text.size() < 4) continue;
    const std::string keyword = UpperCase(Trim(text.substr(4)));
    if (keyword == "STARTTLS" && !TLSActive()) offersTLS_ = true;
  }
}

void TXMLSMTP::Disconnect() noexcept {
  try {
    // The reply to QUIT is not awaited, and a failure is just logged: the socket is closed either
    // way.
    SendLn("QUIT", LogInfoEnabled, 3);
  } catch (const std::exception& e) {
    if (LogWarningEnabled)
      LogWarning(Logger, nullptr, kSource,
                 "Disconnect - RemoteHost[" + Host + "] Error while sending QUIT: " + std::string(e.what()));
  }
  if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, "Disconnecting from RemoteHost[" + Host + "]");
  TXMLSocket::Disconnect();
  if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, "Disconnected from RemoteHost[" + Host + "]");
  // The login belongs to the connection; Transact has to log in again on the next one.
  Authenticated = false;
  offersTLS_ = false;
}

void TXMLSMTP::Authenticate() {
  try {
    // AUTH LOGIN sends name and password in Base64, which anyone on the way can decode, so without
    // TLS it takes AllowClearTextAuth to go on.
    if (!TLSActive() && !AllowClearTextAuth)
      SetError("RemoteHost[" + Host + "] offers no STARTTLS: the credentials are not sent in clear text", "400", "4",
               "LOGIN_REJECTED", true);
    SendAndCheck("AUTH LOGIN", "334", "LOGIN_REJECTED", true);
    SendSecretAndCheck(Base64(UserName), "334", "LOGIN_REJECTED");
    SendSecretAndCheck(Base64(Password), "235", "LOGIN_REJECTED");
    Authenticated = true;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLSMTP.Authenticate - ");
  }
}

bool TXMLSMTP::AcceptsMXAddress(const in_addr& Address) const {
  const std::uint32_t address = ntohl(Address.s_addr);
  const std::uint32_t first = address >> 24;
  return first != 127 && first != 0 && (address >> 16) != 0xA9FE;
}

void TXMLSMTP::CheckConnectAddress(const in_addr& Address) {
  // The test applies to direct delivery only, where the address comes from the recipient's domain;
  // a relay on the local host stays usable.
  if (!DirectMail || AcceptsMXAddress(Address)) return;
  const std::string address = FormatIPAddress(Address);
  throw EInvalidMX((Host == address ? address : Host + " (" + address + ")") + " is invalid for MX address");
}

void TXMLSMTP::BuildHostList(const std::string& domain, TWideStrings& Hosts) {
  Hosts.Clear();
  if (!DirectMail) {
    Hosts.Add(Host);
    return;
  }
  if (IsIPAddress(domain)) {
    Hosts.Add(domain);
  } else {
    if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Resolving MX for Domain[" + domain + "]");
    std::string status;
    try {
      ResolveMX(DNSServers, domain, TimeOut, Hosts, status);
    } catch (const Exception& e) {
      // Recorded but not raised, so that the status below can decide. If the list stays empty,
      // Deliver tries no host and ends with its own exception, with this "400" and "4" left in
      // Headers.
      SetError(e.Message(), "400", "4", "DNS_FAILED", false);
    }
    if (status == "DNS_FAILED") SetError("DNS resolution failed for Domain " + domain, "500", "5", "MX_FAILED", true);
    // RFC 7505: the null MX says the domain takes no mail; 556 is the reply its senders give.
    if (status == "DNS_NULL_MX") SetError("Domain " + domain + " accepts no mail", "556", "5", "MX_FAILED", true);
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, kSource,
               "Resolving MX for Domain[" + domain + "] resolved to RemoteHost[" + Hosts.GetCommaText() + "]");
  }
}

void TXMLSMTP::CheckAddress(std::string_view Address, std::string_view Code, std::string_view Context) {
  // AddTo and AddCc check on entry, but the lists and FromAddress can be filled directly, so
  // Transact checks each address before it goes into a command.
  if (IsValidMailAddress(Address)) return;
  SetError("Invalid mail address: " + OneLine(Address), Code, "5", Context, true);
}

void TXMLSMTP::SendHeaderBlock() {
  try {
    SendLn("From: " + FormatMailbox(OneLine(FromAddress), OneLine(FromName)));
    SendLn("Subject: " + EncodeHeaderText(OneLine(Subject)));
    const std::string to = FormatAddressList(ToList);
    // An empty list gets no header line. BccList has none at all: its recipients appear in RCPT
    // commands only.
    if (!to.empty()) SendLn("To: " + to);
    const std::string cc = FormatAddressList(CcList);
    if (!cc.empty()) SendLn("Cc: " + cc);
    if (!ContentType.empty()) SendLn("Content-Type: " + OneLine(ContentType));
    SendLn("Date: " + MailDate(Now()));
    for (int i = 0; i < Headers.GetCount(); ++i) {
      const std::string item = Headers.GetName(i);
      // A failure's message is a server's reply that may name other recipients, Bcc ones among them.
      if (SameText(item, "X-ErrorContext") || SameText(item, "X-MaxRetries") || SameText(item, "X-ErrorMessage"))
        continue;
      SendLn(OneLine(item) + ": " + OneLine(Headers.GetValueFromIndex(i)));
    }
  } catch (const Exception& e) {
    SetError(e.Message(), "400", "4", "HEADER_FAILED", true);
  }
}

void TXMLSMTP::Send() { Send2(true); }

void TXMLSMTP::Send2(bool SendHeaders) {
  const std::string receiver = Receiver(*this);
  const std::string who = "Sender[" + FromAddress + "] Receiver[" + receiver + "]";
  if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Send2 " + who);
  struct ExitLine {
    const std::string& who;
    ~ExitLine() {
      if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Send2 Exiting - " + who);
    }
  } exitLine{who};

  Headers.SetValue("X-ErrorLevel", "");
  Headers.SetValue("X-ErrorLevelRetry", "");
  RecipientErrors.Clear();
  // One transaction through the relay; with direct delivery one per recipient domain.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const TWideStrings* list : {&ToList, &CcList, &BccList})
    for (int i = 0; i < list->GetCount(); ++i) {
      const std::string address = AddressOf(*list, i);
      // Filled by an earlier call that failed for other recipients: a repeat goes to those still
      // waiting.
      if (delivered_.contains(address)) continue;
      const std::string domain = DirectMail ? DomainOf(address) : "";
      auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == domain; });
      if (group == groups.end()) group = groups.insert(groups.end(), {domain, {}});
      // Each address goes into its group once, compared with its exact case. With To "a@x", Cc
      // "b@y" and Bcc "a@x", direct delivery gets two groups of one recipient, a relay one group
      // of two.
      if (std::find(group->second.begin(), group->second.end(), address) == group->second.end())
        group->second.push_back(address);
    }
  // Without recipients the server is still asked, and refuses.
  if (groups.empty() && delivered_.empty()) groups.push_back({DirectMail ? DomainOf(receiver) : "", {}});

  struct Failure {
    std::string exception, code, level, context, message;
  };
  // A "4" replaces a "5" and is not replaced by one; between equals the later failure stays.
  std::optional<Failure> shown;
  for (const auto& [domain, recipients] : groups) {
    // A failed domain does not keep the others from being served. Recipients count as delivered as
    // a whole group, once Deliver has returned.
    try {
      Deliver(domain, recipients, SendHeaders, who);
      delivered_.insert(recipients.begin(), recipients.end());
    } catch (const Exception& e) {
      Failure failure{e.Message(), Headers.GetValue("X-ErrorCode"), Headers.GetValue("X-ErrorLevel"),
                      Headers.GetValue("X-ErrorContext"), Headers.GetValue("X-ErrorMessage")};
      for (const std::string& address : recipients)
        RecipientErrors.AddData(address + "=" + failure.message, StrToIntDef(failure.level, 0));
      // The failure reported is one that a later attempt may cure, when there is one.
      if (!shown || shown->level == "5" || failure.level != "5") shown = std::move(failure);
    }
  }
  if (!shown) {
    delivered_.clear();  // the message is done: sending it again sends it to everyone
    return;
  }
  // Later groups may have changed these items, so the chosen failure is written back before the
  // throw. X-ErrorLevelRetry is left as gathered over all groups.
  Headers.SetValue("X-ErrorCode", shown->code);
  Headers.SetValue("X-ErrorLevel", shown->level);
  Headers.SetValue("X-ErrorContext", shown->context);
  Headers.SetValue("X-ErrorMessage", shown->message);
  throw Exception(shown->exception);
}

void TXMLSMTP::Deliver(const std::string& Domain, const std::vector<std::string>& Recipients, bool SendHeaders,
                       const std::string& who) {
  const std::string receiver = Recipients.empty() ? Receiver(*this) : Recipients.front();
  // An address without a domain names no exchanger (a lookup would ask for the root's).
  if (DirectMail && Domain.empty())
    SetError("No domain to deliver to in the address " + OneLine(receiver), "501", "5", "MX_FAILED", true);
  TWideStrings hosts;
  BuildHostList(Domain, hosts);
  for (int h = 0; h < hosts.GetCount(); ++h) {
    // An exchanger the DNS reply gave an address for is "address=name".
    Host = exchangerAddress_ = AddressOf(hosts, h);
    exchangerName_ = NameOf(hosts, h);
    // A connection that was open before is left open at the end; one opened here is closed again,
    // after success and failure alike.
    const bool wasConnected = Connected;
    bool sent = false;
    try {
      Headers.SetValue("X-ErrorContext", "");
      Headers.SetValue("X-RemoteHost", Host);
      try {
        if (!Connected) {
          if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Try to connect to RemoteHost[" + Host + "]");
          Connect();
        }
        if (!Connected) throw Exception("TXMLSMTP.Send - Not connected to remote host: " + Host);
        Transact(Recipients, SendHeaders, who);
        sent = true;
      } catch (const Exception&) {
        // Connect returns at once while Connected is set, so a failed host has to be left before
        // the next can be dialled.
        if (!wasConnected && Connected) Disconnect();
        throw;
      }
      if (!wasConnected && Connected) {
        if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Disconnecting from RemoteHost[" + Host + "]");
        Disconnect();
        if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Disconnected from RemoteHost[" + Host + "]");
      }
      return;
    } catch (const Exception& e) {
      if (LogWarningEnabled)
        LogWarning(Logger, nullptr, kSource,
                   "Send2 Exception RemoteHost[" + Host + "] ErrorContext[" + Headers.GetValue("X-ErrorContext") +
                       "] ErrorCode[" + Headers.GetValue("X-ErrorCode") + "] ErrorLevel[" +
                       Headers.GetValue("X-ErrorLevel") + "] MaxRetries[" + Headers.GetValue("X-MaxRetries") + "] " +
                       who + " - " + e.Message());
      // A "5" ends the search, since the refusal is final; after another level the loop goes on to
      // the next host.
      if (Headers.GetValue("X-ErrorLevel") == "5") throw;
      // Once the message was accepted, an error in the closing steps must not lead to another
      // host, which would deliver a second copy.
      if (sent) return;
    }
  }
  if (DirectMail) {
    if (LogWarningEnabled) LogWarning(Logger, nullptr, kSource, "Send2 " + who + " All MX tried unsuccessfully");
    throw Exception("TXMLSMTP.Send - " + FromAddress + " -> " + receiver + " All MX tried unsuccessfully");
  }
  throw Exception("TXMLSMTP.Send - " + FromAddress + " -> " + receiver + " Unsuccessfull");
}

void TXMLSMTP::Transact(const std::vector<std::string>& Recipients, bool SendHeaders, const std::string& who) {
  // Clears what an earlier transaction on an open connection left. With "" expected any reply will
  // do, and a failure is recorded, not raised.
  SendAndCheck("RSET", "", "RSET_FAILED", false);
  if (!Authenticated && !UserName.empty() && !Password.empty()) Authenticate();
  // An empty sender is the null reverse-path of notices.
  if (!FromAddress.empty()) CheckAddress(FromAddress, "501", "MAIL_REJECTED");
  {
    TimeOutScope wait(*this, MailTimeOut);
    SendAndCheck("MAIL FROM:<" + FromAddress + ">", "2", "MAIL_REJECTED", true);
  }
  {
    TimeOutScope wait(*this, RcptTimeOut);
    // One refused recipient ends the transaction before DATA, so nobody in the group has the
    // message yet, which fits Send2 marking a group as a whole.
    for (const std::string& address : Recipients) {
      CheckAddress(address, "501", "RCPT_REJECTED");
      SendAndCheck("RCPT TO:<" + address + ">", "2", "RCPT_REJECTED", true);
    }
  }
  {
    TimeOutScope wait(*this, DataTimeOut);
    SendAndCheck("DATA", "354", "DATA_FAILED", true);
  }
  if (SendHeaders) {
    SendHeaderBlock();
    try {
      // The blank line separates the headers from the body. When SendHeaders is false, Body has to
      // bring its own headers and that line.
      SendLn("");
    } catch (const Exception& e) {
      SetError(e.Message(), "400", "4", "HEADER_FAILED", true);
    }
  }
  try {
    // DotStuff ends every line with CR LF; SendLn adds the line end of the last one.
    std::string text = DotStuff(Body + "\r\n");
    // Body "Hi" becomes "Hi\r\n", is cut to "Hi", and SendLn ends it again. The line end added to
    // Body means there are two characters to cut even when Body is empty.
    text.resize(text.size() - 2);
    SendLn(text);
  } catch (const Exception& e) {
    SetError(e.Message(), "400", "4", "BODY_FAILED", true);
  }
  try {
    TimeOutScope wait(*this, EndTimeOut);
    SendAndCheck(".", "2", "END_FAILED", true);
    if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "Mail relayed successfully " + who);
  } catch (const Exception& e) {
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, kSource, "Mail body sent but final 250 expected not obtained " + who + " -> raise exception");
    // This one refusal counts as success: the exception goes no further, so Send2 marks the
    // recipients as delivered.
    if (LowerCase(e.Message()).find("circular relaying detected") == std::string::npos) throw;
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, kSource,
               who + " \"circular relaying detected\" pattern found in exception message -> catch exception and "
                     "consider mail relayed successfully");
  }
}

}  // namespace voxa
