// TXMLSMTP: sends one mail message over SMTP on the framework's line socket, through a relay
// host or straight to the mail exchangers of each recipient domain, with AUTH LOGIN,
// and records every failed step in the message's "X-Error..." header items, which the
// send-and-retry thread and the mail handlers read.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WideStrings.h"
#include "net/XMLSocket.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

/// The SMTP client of one message.
class TXMLSMTP : public TXMLSocket {
 public:
  /// An unconnected client: Port "25", empty lists, traffic logged under "TXMLSMTP".
  TXMLSMTP();
  /// Disconnects (sending QUIT) when a connection is still open.
  ~TXMLSMTP() override;

  /// AUTH LOGIN succeeded on the current connection.
  bool Authenticated = false;
  /// Blind recipients (address=name); they get RCPT TO only.
  TWideStrings BccList;
  /// The message body.
  std::string Body;
  /// Copy recipients (address=name).
  TWideStrings CcList;
  /// Value of the Content-Type header; none when empty.
  std::string ContentType;
  /// Reply waits (ms) for DATA, the final ".", MAIL FROM and each RCPT TO; 0 keeps TimeOut.
  int DataTimeOut = 0;
  int EndTimeOut = 0;
  /// Deliver to the first recipient's mail exchangers instead of Host.
  bool DirectMail = false;
  /// DNS servers ("host" or "host:port", comma text) for DirectMail.
  std::string DNSServers;
  /// Extra message headers and the bookkeeping items (name=value).
  TWideStrings Headers;
  /// Sender address (MAIL FROM and From header) and display name.
  std::string FromAddress;
  std::string FromName;
  /// Name given with HELO; empty: the local host name.
  std::string HeloName;
  int MailTimeOut = 0;
  /// AUTH LOGIN credentials, as plain text; they are sent Base64-encoded and never logged.
  std::string Password;
  /// CA certificates (a PEM file) that a server's certificate is checked against after
  /// STARTTLS; empty: the system's trust store.
  std::string CAFile;
  /// Allows AUTH LOGIN on a connection without TLS (a server that offers no STARTTLS). Off by
  /// default: the credentials would cross the network readable.
  bool AllowClearTextAuth = false;
  int RcptTimeOut = 0;
  /// Subject header value.
  std::string Subject;
  /// Main recipients (address=name); the first one is the receiver named in messages and logs.
  TWideStrings ToList;
  std::string UserName;
  /// The recipients the last Send2 left undelivered, one item each: address=the message of
  /// its transaction's failure; the item's Data is that failure's level (4, 5, or 0 for none).
  TWideStrings RecipientErrors;

  /// Empties the message: body, lists, headers, sender and subject (not the settings).
  void Clear();
  /// Appends a main recipient; raises "TXMLSMTP.AddTo - Blank To" for an empty address.
  void AddTo(std::string_view Address, std::string_view Name);
  /// Appends a copy recipient; raises "TXMLSMTP.AddCc - Blank CC" for an empty address.
  void AddCc(std::string_view Address, std::string_view Name);
  /// Opens the connection to Host, reads the greeting and says EHLO (HELO when the server
  /// refuses EHLO); when the server offers STARTTLS, starts TLS, checking its certificate
  /// against CAFile and Host (with DirectMail, the exchanger's name when Host is the address
  /// the DNS reply gave for it), and says EHLO again. A failure of TLS is "STARTTLS_FAILED" (level
  /// 4): the message is never sent in clear text after the offer. Nothing when connected.
  void Connect();
  /// Sends QUIT, closes the connection and clears Authenticated. Never raises.
  void Disconnect() noexcept;
  /// AUTH LOGIN with UserName and Password; on a connection without TLS only with AllowClearTextAuth.
  void Authenticate();
  /// Send2(true).
  void Send();
  /// Sends the message: through Host in one transaction, or with DirectMail in one
  /// transaction per recipient domain to the first of its exchangers that takes it. Raises
  /// when a recipient is left undelivered (RecipientErrors), with the X-Error items of a
  /// failure a later attempt may cure when there is one; a later Send2 of the same message
  /// skips the recipients already delivered. SendHeaders false sends the body only.
  void Send2(bool SendHeaders);
  /// Records a failure in Headers; with Raise, raises Message.
  void SetError(std::string_view Message, std::string_view Code, std::string_view Level, std::string_view Context,
                bool Raise);
  /// Sends Command and checks that the reply code starts with Expected (empty: any reply);
  /// a failure is recorded under Context and raised when RaiseOnError.
  void SendAndCheck(std::string_view Command, std::string_view Expected, std::string_view Context,
                    bool RaiseOnError);

 protected:
  /// True when direct delivery may connect to Address: not loopback (127/8), not this
  /// network (0/8, the any-address among it) and not link-local (169.254/16).
  virtual bool AcceptsMXAddress(const in_addr& Address) const;
  /// With DirectMail, refuses the address Host resolved to unless AcceptsMXAddress.
  void CheckConnectAddress(const in_addr& Address) override;

 private:
  // SendAndCheck with a value that the traffic log shows as a placeholder.
  void SendSecretAndCheck(std::string_view Line, std::string_view Expected, std::string_view Context);
  // EHLO (or HELO), noting whether the server offers STARTTLS.
  void Hello(const std::string& Name);
  // The hosts to try for the recipients of Domain (any with a relay), in order.
  void BuildHostList(const std::string& Domain, TWideStrings& Hosts);
  // Sends the message to Recipients through the first host of the list that takes it.
  void Deliver(const std::string& Domain, const std::vector<std::string>& Recipients, bool SendHeaders,
               const std::string& who);
  // One mail transaction on the open connection.
  void Transact(const std::vector<std::string>& Recipients, bool SendHeaders, const std::string& who);
  // Writes the header block.
  void SendHeaderBlock();
  // Raises when an address would change the command it is put in.
  void CheckAddress(std::string_view Address, std::string_view Code, std::string_view Context);

  std::set<std::string> delivered_;  // recipients an earlier Send2 of this message delivered
  bool offersTLS_ = false;           // the last EHLO reply listed STARTTLS
  std::string exchangerAddress_;     // the host list's item tried last: address (Host) and the
  std::string exchangerName_;        // name the DNS gave for it (empty for a relay or a bare name)
};

/// "Tue, 5 Mar 2024 14:03:09 +0100": DateTime with the current zone offset.
std::string MailDate(TDateTime DateTime);
/// The lower-cased text after the first "@"; empty without "@".
std::string DomainOf(std::string_view Address);
/// The items of List (address=name) as mailboxes (FormatMailbox), joined by ", ".
std::string FormatAddressList(const TWideStrings& List);
/// Body as the text between DATA and the final ".": every line end (CR LF, a bare CR or a
/// bare LF) becomes CR LF, and lines starting with "." get one more "." in front.
std::string DotStuff(std::string_view Body);
/// True when Address can stand between "<" and ">" of a command: not empty, no blank,
/// control character, "<", ">" or ",".
bool IsValidMailAddress(std::string_view Address);

}  // namespace voxa
