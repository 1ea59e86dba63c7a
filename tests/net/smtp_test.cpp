// The SMTP client and its send-and-retry thread against a private OpenSMTPD server, a STARTTLS
// server (aiosmtpd) with certificates of a test authority, the test DNS server (dnsmasq) for
// mail exchangers, and a scripted peer where a real server cannot give the reply (AUTH LOGIN
// without TLS, "circular relaying", a refusal on the first connection only, a dropped connection).
// Servers: smtp smtp-tls dns
// Labels: threads
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "foundation/TraceLog.h"
#include "net/MailHeaderText.h"
#include "net/XMLSMTP.h"
#include "net/XMLSMTPThread.h"
#include "request/HostSetup.h"
#include "tests/net/DnsServer.h"
#include "tests/net/LoopbackPeers.h"
#include "tests/net/ScriptedSmtpPeer.h"
#include "tests/net/SmtpServer.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::MessageOf;
using testing::ScriptedSmtpPeer;

// A client that may deliver to exchangers on this machine, where the test servers run.
class LoopbackMXSMTP : public TXMLSMTP {
 protected:
  bool AcceptsMXAddress(const in_addr&) const override { return true; }
};

// Collects the trace lines written while it lives.
class LogCapture {
 public:
  // The handler is installed before the four switches go on, so the lines they let through find a
  // receiver. Logger and the switches are global: a second LogCapture alive at the same time would
  // take over OnLog, and whichever ended first would silence both.
  LogCapture() {
    HostSetup();
    Logger.load()->DefaultEnabled = true;
    Logger.load()->OnLog = [this](const std::string& line) {
      // Trace lines may come from the mail thread while the test's own thread reads, so writing
      // and reading share this lock.
      std::lock_guard lock(lock_);
      lines_.push_back(line);
    };
    LogEnabled = LogWarningEnabled = LogInfoEnabled = LogDebugEnabled = true;
  }
  // The steps of the constructor in reverse. OnLog holds a plain pointer to this object and must
  // be gone before lock_ and lines_ are destroyed. The switches are turned off, not put back to
  // earlier values.
  ~LogCapture() {
    LogEnabled = LogWarningEnabled = LogInfoEnabled = LogDebugEnabled = false;
    Logger.load()->OnLog = nullptr;
  }
  std::string Text() {
    std::lock_guard lock(lock_);
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
  }
  // Counts lines, not occurrences: a line that holds the text twice adds 1.
  int Count(const std::string& part) {
    std::lock_guard lock(lock_);
    int n = 0;
    for (const std::string& line : lines_) n += line.find(part) != std::string::npos;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Adds the recipient to whatever the To list already holds, so a client used for a second message
// needs Clear() first. Subject and Body are overwritten, which is why callers with a body of their
// own set it after this call. The HELO name is what the scripted tests look for in "EHLO
// client.test".
void Fill(TXMLSMTP& smtp, const std::string& from, const std::string& to) {
  smtp.HeloName = "client.test";
  smtp.FromAddress = from;
  smtp.AddTo(to, "");
  smtp.Subject = "Invoice";
  smtp.Body = "Hello";
}

// A client of the scripted peer on 127.0.0.1 with the message of Fill.
void AtPeer(TXMLSMTP& smtp, const ScriptedSmtpPeer& peer, const std::string& to = "joe@example.test") {
  smtp.Host = "127.0.0.1";
  smtp.Port = peer.Port();
  Fill(smtp, "sales@dealer.test", to);
}

// A client that delivers to the exchangers `dns` names, all of them the scripted peer.
void DirectAt(TXMLSMTP& smtp, const ScriptedSmtpPeer& peer, const testing::DnsServer& dns, const std::string& to) {
  // The Host that AtPeer sets does not choose the target here: with DirectMail the client replaces
  // it by the address of the exchanger it found. The port stays in force, so each exchanger is
  // dialled at the peer's port.
  AtPeer(smtp, peer, to);
  smtp.DirectMail = true;
  smtp.DNSServers = dns.Address();
}

// Returns the first line that starts with the name, without its line end, or "" when there is
// none. The search needs a line break before the name, so a header on the very first line of the
// message is not found, and only the first line of a folded header comes back. A CR is cut, so LF
// and CRLF texts give the same result.
std::string HeaderLine(const std::string& message, const std::string& name) {
  const std::size_t at = message.find("\n" + name + ": ");
  if (at == std::string::npos) return "";
  // Searching from at + 1 steps over the line break that begins the match; from at itself the
  // search would find that same break again.
  const std::size_t end = message.find('\n', at + 1);
  std::string line = message.substr(at + 1, end - at - 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// ---------------------------------------------------------------- texts and lists

TEST(SMTPText, DotStuffingAndLineEnds) {
  // Each line must leave with CRLF, a dot at its start doubled, and a last line without an end
  // given one; an empty body stays empty. In the last case "\r\r\n" is a bare CR followed by a
  // CRLF pair: it ends the line "y" and then an empty line, which makes two line ends and not
  // three.
  const struct {
    std::string body, sent;
  } cases[] = {
      {"a\r\n.\r\nb", "a\r\n..\r\nb\r\n"},
      {".start\nmid\n..two", "..start\r\nmid\r\n...two\r\n"},
      {"end\r\n", "end\r\n"},
      {"", ""},
      // A bare CR or LF ends a line too, so the dot after it is doubled.
      {"a\r.\r\nb\r", "a\r\n..\r\nb\r\n"},
      {"x\n.\ry\r\r\n", "x\r\n..\r\ny\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DotStuff(c.body), c.sent) << c.body;
}

TEST(SMTPText, AddressesAndLists) {
  // The domain comes back in lower case, and an address without "@" gives an empty one. Direct
  // delivery depends on the latter to report that there is no domain to deliver to.
  EXPECT_EQ(DomainOf("Joe@Example.TEST"), "example.test");
  EXPECT_EQ(DomainOf("postmaster"), "");
  TWideStrings list;
  // Items have the form address=display name. An empty name and a missing "=" both print as the
  // bare address, without quotes or angle brackets.
  list.Add("a@x.test=Ann Lee");
  list.Add("b@x.test=");
  list.Add("c@x.test");
  EXPECT_EQ(FormatAddressList(list), "\"Ann Lee\" <a@x.test>, b@x.test, c@x.test");
  // A blank, a line break, an angle bracket or a comma would end the address early or add a second
  // one, either in an SMTP command or in a header list.
  for (const char* bad : {"a b@x.test", "a@x.test>\r\nRCPT TO:<c@y.test", "<a@x.test>", "a@x.test,b@x.test"})
    EXPECT_FALSE(IsValidMailAddress(bad)) << bad;
  EXPECT_TRUE(IsValidMailAddress("first.last+tag@x.test"));
}

TEST(SMTPText, AddToAddCcAndClear) {
  TXMLSMTP smtp;
  EXPECT_EQ(smtp.Port, "25");
  // A try block instead of EXPECT_THROW, because the text of the exception matters. FAIL() returns
  // from the test, so it is reached only when the call did not throw.
  try {
    smtp.AddTo("", "Nobody");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TXMLSMTP.AddTo - Blank To");
  }
  try {
    smtp.AddCc("", "");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TXMLSMTP.AddCc - Blank CC");
  }
  EXPECT_THROW(smtp.AddTo("a@x.test\r\nDATA", ""), Exception);
  // Zero items also shows that a refused call leaves the list as it was: the address is checked
  // before it is added.
  EXPECT_EQ(smtp.ToList.GetCount(), 0);
  smtp.AddTo("a@x.test", "Ann");
  smtp.AddCc("c@x.test", "");
  smtp.ContentType = "text/plain";
  smtp.Headers.SetValue("X-MaxRetries", "2");
  // Clear() drops what belongs to one message, the recipients and header items, and keeps
  // ContentType. The sum below is zero only if each count is, as counts cannot be negative.
  smtp.Clear();
  EXPECT_EQ(smtp.ToList.GetCount() + smtp.CcList.GetCount() + smtp.Headers.GetCount(), 0);
  EXPECT_EQ(smtp.ContentType, "text/plain");
}

TEST(SMTPText, MailDateUsesTheZoneInForce) {
  // The text is copied at once because the setenv calls below may invalidate the pointer getenv
  // returned. Afterwards the pointer serves only to tell a variable that was set from one that was
  // not.
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  // One wall-clock time is printed under four zones, so only the offset may change. POSIX zone
  // texts count hours west of UTC: "CET-1" lies one hour east and must give +0100, "EST5" gives
  // -0500. The day 5 is printed without a leading zero.
  const TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 3, 9, 0);
  const struct {
    const char* zone;
    const char* date;
  } cases[] = {{"CET-1", "Tue, 5 Mar 2024 14:03:09 +0100"},
               {"EST5", "Tue, 5 Mar 2024 14:03:09 -0500"},
               {"IST-5:30", "Tue, 5 Mar 2024 14:03:09 +0530"},
               {"UTC0", "Tue, 5 Mar 2024 14:03:09 +0000"}};
  for (const auto& c : cases) {
    // The C library takes up a changed TZ for certain only after tzset, so both calls are needed
    // for each zone.
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(MailDate(when), c.date) << c.zone;
  }
  // An unset variable is removed again and not set to "", since glibc reads an empty TZ as UTC and
  // later tests in this process would no longer see the machine's own zone.
  if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// With the level argument left blank, the level follows the first digit of the code: "450" gives 4
// and "550" gives 5. X-ErrorLevel describes the latest failure, while X-ErrorLevelRetry holds on
// to a 4 seen earlier, so one permanent refusal does not hide that another attempt may help.
TEST(SMTPText, SetErrorLevels) {
  TXMLSMTP smtp;
  smtp.SetError("450 busy", "450", "", "MAIL_REJECTED", false);
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "4");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevelRetry"), "4");
  smtp.SetError("550 no", "550", "", "RCPT_REJECTED", false);
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "5");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevelRetry"), "4") << "a level-4 failure stays retryable";
  // A transport failure has no code, so no level.
  smtp.SetError("ERR_TIMEOUT", "", "", "DATA_FAILED", false);
  // The item is removed altogether, so the 5 of the call before cannot be taken for the level of
  // this failure.
  EXPECT_EQ(smtp.Headers.IndexOfName("X-ErrorLevel"), -1);
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "DATA_FAILED");
  // The last argument decides whether SetError raises after recording. The calls above pass false
  // and only fill the header items.
  EXPECT_THROW(smtp.SetError("boom", "400", "4", "BODY_FAILED", true), Exception);
}

// ---------------------------------------------------------------- a real server

class SMTPServerTest : public ::testing::Test {
 protected:
  // One server serves a whole suite, and the suites derived from this fixture each start and stop
  // their own. Its messages pile up from test to test, so tests that share it look for a body text
  // of their own, compare with an earlier count, or ask for "at least".
  static void SetUpTestSuite() { server_ = new testing::SmtpServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { REQUIRE_SMTP_SERVER(*server_); }
  // Points the client at the suite's server. Host is only a default: the direct-delivery test
  // overwrites it afterwards and keeps the port.
  void Relay(TXMLSMTP& smtp) {
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(server_->Port());
    smtp.TimeOut = 5000;
  }
  static inline testing::SmtpServer* server_ = nullptr;
};

TEST_F(SMTPServerTest, RelaySendWithHeadersBodyAndAllRecipients) {
  TXMLSMTP smtp;
  Relay(smtp);
  smtp.FromAddress = "sales@dealer.test";
  smtp.FromName = "Sales Desk";
  smtp.AddTo("joe@example.test", "Joe Doe");
  smtp.AddCc("ann@example.test", "");
  smtp.BccList.Add("boss@example.test");  // an item without a name is the bare address
  smtp.Subject = "Invoice 42\r\nBcc: victim@other.test";
  smtp.ContentType = "text/plain; charset=utf-8";
  smtp.Headers.SetValue("X-Dealer", "North\r\nX-Injected: yes");
  // This item steers the retry thread and is not part of the mail; the check further down expects
  // it to be missing from the delivered text.
  smtp.Headers.SetValue("X-MaxRetries", "3");
  smtp.Body = "Line one\r\n.\r\n.hidden\nLast";
  smtp.Send();
  // Send() opened the connection itself and so closes it again. A connection the caller opened
  // with Connect() stays open, as CallersConnectionStaysOpenAcrossMessages shows.
  EXPECT_FALSE(smtp.Connected);

  const auto messages = server_->Messages(3);
  ASSERT_EQ(messages.size(), 3u) << "To, Cc and Bcc each get the message";
  const std::string& m = messages[0];
  EXPECT_EQ(HeaderLine(m, "From"), "From: \"Sales Desk\" <sales@dealer.test>");
  EXPECT_EQ(HeaderLine(m, "Subject"), "Subject: Invoice 42Bcc: victim@other.test");
  EXPECT_EQ(HeaderLine(m, "To"), "To: \"Joe Doe\" <joe@example.test>");
  EXPECT_EQ(HeaderLine(m, "Cc"), "Cc: ann@example.test");
  // The Bcc recipient is counted among the three deliveries above, yet no header names it. The
  // empty result also proves that the text behind the subject's line break did not become a
  // header.
  EXPECT_EQ(HeaderLine(m, "Bcc"), "");
  EXPECT_EQ(HeaderLine(m, "Content-Type"), "Content-Type: text/plain; charset=utf-8");
  EXPECT_EQ(HeaderLine(m, "X-Dealer"), "X-Dealer: NorthX-Injected: yes");
  EXPECT_EQ(HeaderLine(m, "X-Injected"), "");
  EXPECT_EQ(HeaderLine(m, "X-RemoteHost"), "X-RemoteHost: 127.0.0.1");
  EXPECT_EQ(HeaderLine(m, "X-MaxRetries"), "");
  EXPECT_TRUE(std::regex_search(HeaderLine(m, "Date"),
                                std::regex(R"(^Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d{1,2} [A-Z][a-z]{2} \d{4} )"
                                           R"(\d\d:\d\d:\d\d [+-]\d{4}$)")))
      << HeaderLine(m, "Date");
  // The maildir stores LF line ends; the lone "." line arrives intact.
  EXPECT_TRUE(m.ends_with("\n\nLine one\n.\n.hidden\nLast\n")) << m;
}

// The From, To and Cc mailboxes (display name|address) and the Subject of a stored message, as
// Python's mail parser (policy default, RFC 2047 decoding) reads them.
std::string ParsedHeaders(const std::string& message) {
  testing::TempDir dir("voxa-mail-");
  const std::string file = (dir.Path() / "message").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Python opens it. Binary mode keeps the line ends as they were stored.
  std::ofstream(file, std::ios::binary) << message;
  const std::string script =
      "import email, email.policy, sys\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
      "for h in ('From', 'To', 'Cc'):\n"
      "  print(h, ' + '.join(a.display_name + '|' + a.addr_spec for a in m[h].addresses))\n"
      "print('Subject', m['Subject'])\n";
  std::string out, err;
  testing::RunProgram({"/usr/bin/python3", "-c", script, file}, out, err);
  // Anything Python writes to its error output is appended, so a failing script shows up in the
  // comparison with its reason instead of as a bare mismatch. On success that part is empty.
  return out + err;
}

// The names hold quotes, commas, a backslash and text that looks like an address. An independent
// parser has to find exactly one mailbox per header, with all of this inside the display name, so
// both quoting and encoding are put to the test.
TEST_F(SMTPServerTest, DisplayNamesAndSubjectsReadBackAsSent) {
  TXMLSMTP smtp;
  Relay(smtp);
  smtp.FromAddress = "sales@dealer.test";
  smtp.FromName = "M\u00fcller, \"Sales\" \\ Desk";
  smtp.AddTo("victim@example.test", "Victim\" <attacker@evil.test>, \"v");
  smtp.AddCc("zoe@example.test", "Zo\u00eb <z@evil.test>");
  // The subject takes 163 bytes in UTF-8: 22 for the opening words, 60 for the x, one blank, and
  // 80 for the forty two-byte letters. The pattern below allows 60 base64 characters per
  // encoded-word, which carry 45 bytes, so at least four words are needed. With the 10 characters
  // before and 2 after, such a word is 72 long, within the limit of 75.
  const std::string longSubject = "Rechnung \u00fcber 42 \u20ac " + std::string(60, 'x') + " " + [] {
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\u00e4";
    return umlauts;
  }();
  smtp.Subject = longSubject;
  smtp.Body = "names";
  // Earlier tests of the suite may have left messages, so the wait is for two more than there are
  // now, one for To and one for Cc. The loop then picks a message by its body text.
  const std::size_t before = server_->Messages(0).size();
  smtp.Send();
  std::string message;
  for (const std::string& m : server_->Messages(before + 2))
    if (m.find("\n\nnames") != std::string::npos) message = m;
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(ParsedHeaders(message), "From M\u00fcller, \"Sales\" \\ Desk|sales@dealer.test\n"
                                    "To Victim\" <attacker@evil.test>, \"v|victim@example.test\n"
                                    "Cc Zo\u00eb <z@evil.test>|zoe@example.test\n"
                                    "Subject " + longSubject + "\n");
  // Encoded-words stay within 75 characters, on folded lines.
  EXPECT_TRUE(std::regex_search(message, std::regex("\nSubject: =\\?UTF-8\\?B\\?[A-Za-z0-9+/=]{1,60}\\?=\r?\n =\\?UTF-8")))
      << message;
  // The text is plain ASCII, but "=?" would make a reader take it for the start of an
  // encoded-word, so it is encoded too. A tab alone is no reason to encode.
  EXPECT_EQ(EncodeHeaderText("plain =?no"), "=?UTF-8?B?cGxhaW4gPT9ubw==?=");
  EXPECT_EQ(EncodeHeaderText("Invoice\t42"), "Invoice\t42");
}

// A temporary refusal raises the general "Unsuccessfull" text and leaves the details in the header
// items; a permanent one raises the server's own reply. The third case shows that one refused
// recipient fails the message as a whole, although the first recipient is acceptable.
TEST_F(SMTPServerTest, RefusalsAreRecordedWithLevelAndContext) {
  const struct {
    std::string from, secondTo, message, code, level, retry, context;
  } cases[] = {
      {"tempfail@dealer.test", "", "TXMLSMTP.Send - tempfail@dealer.test -> joe@example.test Unsuccessfull", "421",
       "4", "4", "MAIL_REJECTED"},
      {"refused@dealer.test", "", "550 Sender refused", "550", "5", "5", "MAIL_REJECTED"},
      {"sales@dealer.test", "x@other.test", "550 Invalid recipient: <x@other.test>", "550", "5", "5",
       "RCPT_REJECTED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " " + c.secondTo);
    TXMLSMTP smtp;
    Relay(smtp);
    Fill(smtp, c.from, "joe@example.test");
    if (!c.secondTo.empty()) smtp.AddTo(c.secondTo, "");
    try {
      smtp.Send();
      // ADD_FAILURE records the fault and goes on, so the cases that follow still run; FAIL()
      // would leave the test here.
      ADD_FAILURE() << "sent";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorCode"), c.code);
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), c.level);
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevelRetry"), c.retry);
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), c.context);
    EXPECT_EQ(smtp.Headers.GetValue("X-RemoteHost"), "127.0.0.1");
    EXPECT_FALSE(smtp.Connected);
  }
}

TEST_F(SMTPServerTest, CallersConnectionStaysOpenAcrossMessages) {
  TXMLSMTP smtp;
  Relay(smtp);
  smtp.Connect();
  ASSERT_TRUE(smtp.Connected);
  for (const char* to : {"one@example.test", "two@example.test"}) {
    // Without this the second message would go to the first recipient as well, since Fill only
    // adds to the list. Clear() leaves the open connection alone.
    smtp.Clear();
    Fill(smtp, "sales@dealer.test", to);
    smtp.Send();
    EXPECT_TRUE(smtp.Connected);
  }
  smtp.Disconnect();
  EXPECT_FALSE(smtp.Connected);
  EXPECT_GE(server_->Messages(2).size(), 2u);
}

// ---------------------------------------------------------------- STARTTLS

// A client of the STARTTLS server that trusts caFile and logs in as the server's user.
void AtTLSServer(TXMLSMTP& smtp, const testing::SmtpServer& server, const std::string& caFile, const std::string& to) {
  // Host is left to the caller: one test varies the name the certificate is checked against, the
  // other lets the DNS lookup choose it. The body has to be set after Fill, which writes its own.
  smtp.Port = std::to_string(server.Port());
  smtp.TimeOut = 5000;
  smtp.CAFile = caFile;
  smtp.UserName = "dealer";
  smtp.Password = "s3cr3t!";
  Fill(smtp, "sales@dealer.test", to);
  smtp.Body = "over TLS";
}

TEST(SMTPTLS, StartsTLSAndAuthenticatesOnlyWithATrustedCertificate) {
  testing::TempDir authority("voxa-test-ca");  // made once by the first server
  const std::string caFile = (authority.Path() / "ca.pem").string();
  const std::string untrusted = "the server's certificate is not trusted: ";
  // An empty error means that the message must arrive. The cases change one thing at a time: host
  // name or address, the authority the client trusts, the issuer, the name in the certificate, and
  // a CA file that cannot be loaded. Each needs a server of its own, as the certificate is given
  // at its start.
  const struct {
    std::string cert, host, caFile, error;
  } cases[] = {
      {"server", "127.0.0.1", caFile, ""},
      {"server", "localhost", caFile, ""},
      {"server", "127.0.0.1", "", untrusted + "unable to get local issuer certificate"},  // the system's store
      {"rogue", "localhost", caFile, untrusted + "unable to get local issuer certificate"},
      {"wrongname", "localhost", caFile, untrusted + "hostname mismatch"},
      {"server", "localhost", "/nonexistent/ca.pem", "cannot load the CA certificates /nonexistent/ca.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert + " " + c.host + " " + c.caFile);
    testing::SmtpServer server("smtp-tls", {authority.Path().string(), c.cert, "dealer", "s3cr3t!"});
    REQUIRE_SMTP_SERVER(server);
    TXMLSMTP smtp;
    smtp.Host = c.host;
    AtTLSServer(smtp, server, c.caFile, "joe@example.test");
    if (c.error.empty()) {
      smtp.Send();
      const auto messages = server.Messages(1);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("over TLS"), std::string::npos);
      continue;
    }
    EXPECT_THROW(smtp.Send(), Exception);
    // The precise reason is in the header item, prefixed with the host that was checked. Only its
    // beginning is compared, so further text may follow.
    EXPECT_TRUE(smtp.Headers.GetValue("X-ErrorMessage").starts_with("TLS with " + c.host + ": " + c.error))
        << smtp.Headers.GetValue("X-ErrorMessage");
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "STARTTLS_FAILED");
    // A certificate problem counts as temporary, so the retry level allows another attempt. No
    // message may have reached the server, and the connection is closed.
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "4");
    EXPECT_FALSE(smtp.Connected);
    EXPECT_TRUE(server.Messages(0).empty());
  }
}

TEST(SMTPTLS, DirectDeliveryChecksTheCertificateAgainstTheExchangersName) {
  // The replies carry the exchangers' addresses: the client dials 127.0.0.1 either way.
  testing::DnsServer dns({"--mx-host=tls.test,localhost,10", "--host-record=localhost,127.0.0.1",
                          "--mx-host=other.test,mx.other.test,10", "--host-record=mx.other.test,127.0.0.1"});
  REQUIRE_DNS_SERVER(dns);
  testing::TempDir authority("voxa-test-ca");
  const std::string mismatch = ": the server's certificate is not trusted: hostname mismatch";
  const struct {
    std::string to, cert, error;
  } cases[] = {
      {"joe@tls.test", "nameonly", ""},  // issued for localhost, not for its address
      {"joe@tls.test", "wrongname", "TLS with localhost" + mismatch},
      {"joe@other.test", "server", "TLS with mx.other.test" + mismatch},  // good for the address only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to + " " + c.cert);
    testing::SmtpServer server("smtp-tls", {authority.Path().string(), c.cert, "dealer", "s3cr3t!"});
    REQUIRE_SMTP_SERVER(server);
    LoopbackMXSMTP smtp;
    smtp.DirectMail = true;
    smtp.DNSServers = dns.Address();
    AtTLSServer(smtp, server, (authority.Path() / "ca.pem").string(), c.to);
    if (c.error.empty()) {
      smtp.Send();
      // Host ends up as the address that was dialled, although the certificate was checked against
      // "localhost", the exchanger's name. The "nameonly" certificate passes for just that reason.
      EXPECT_EQ(smtp.Host, "127.0.0.1");
      EXPECT_EQ(server.Messages(1).size(), 1u);
      continue;
    }
    EXPECT_THROW(smtp.Send(), Exception);
    EXPECT_TRUE(smtp.Headers.GetValue("X-ErrorMessage").starts_with(c.error)) << smtp.Headers.GetValue("X-ErrorMessage");
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "STARTTLS_FAILED");
    EXPECT_TRUE(server.Messages(0).empty());
  }
}

// No server reply exists here, so the client records the code 400 itself, which gives level 4 and
// makes the failure one to retry. The exception carries the general text; the cause stands in
// X-ErrorMessage.
TEST(SMTPClient, ConnectionRefusedIsATemporaryFailure) {
  TXMLSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = testing::ClosedPort();
  Fill(smtp, "sales@dealer.test", "joe@example.test");
  try {
    smtp.Send();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TXMLSMTP.Send - sales@dealer.test -> joe@example.test Unsuccessfull");
  }
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorCode"), "400");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "4");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "CONNECT_FAILED");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorMessage"), "WSAECONNREFUSED");
}

// ---------------------------------------------------------------- direct delivery

class SMTPDirectTest : public SMTPServerTest {};

TEST_F(SMTPDirectTest, DeliversToTheDomainsExchanger) {
  testing::DnsServer dns({"--mx-host=example.test,mx.example.test,10", "--host-record=mx.example.test,127.0.0.1"});
  REQUIRE_DNS_SERVER(dns);
  LoopbackMXSMTP smtp;
  Relay(smtp);
  // The name cannot be resolved, as the .invalid domain is reserved for that. The message can
  // therefore arrive only if the client asks for the exchanger of example.test and ignores this
  // Host.
  smtp.Host = "relay.invalid";
  smtp.DirectMail = true;
  smtp.DNSServers = dns.Address();
  Fill(smtp, "sales@dealer.test", "direct@example.test");
  smtp.Body = "direct delivery";
  smtp.Send();
  EXPECT_EQ(smtp.Host, "127.0.0.1");
  // Any of the suite's messages may be in the store, so the delivery is recognised by its body
  // text.
  bool found = false;
  for (const std::string& m : server_->Messages(1)) found = found || m.find("direct delivery") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(SMTPDirect, ExchangersOnThisMachineAndLookupFailuresAreRefused) {
  testing::DnsServer dns({"--mx-host=self.test,mx.self.test,10", "--host-record=mx.self.test,127.0.0.1",
                          "--mx-host=loop.test,mx.loop.test,10", "--host-record=mx.loop.test,127.0.0.2",
                          "--mx-host=any.test,mx.any.test,10", "--host-record=mx.any.test,0.0.0.0",
                          "--mx-host=ll.test,mx.ll.test,10", "--host-record=mx.ll.test,169.254.7.7",
                          "--mx-host=named.test,localhost,10", "--dns-rr=nomail.test,15,000000",
                          "--auth-zone=known.test", "--auth-server=ns.known.test"});
  REQUIRE_DNS_SERVER(dns);
  testing::DnsServer refusing({});  // knows no zone: refuses every query
  REQUIRE_DNS_SERVER(refusing);
  // This text doubles as a marker in the table: where a case names it as its message, the check
  // below puts the sender and recipient in front; other messages are compared as they stand.
  const std::string allTried = " All MX tried unsuccessfully";
  const struct {
    std::string to, message, error, code, level, context;
    bool refusingServer = false;
  } cases[] = {
      // The address the exchanger resolves to decides, at connect, whatever its name says.
      {"a@self.test", allTried, "127.0.0.1 is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@loop.test", allTried, "127.0.0.2 is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@any.test", allTried, "0.0.0.0 is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@ll.test", allTried, "169.254.7.7 is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@named.test", allTried, "localhost (127.0.0.1) is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@127.0.0.9", allTried, "127.0.0.9 is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@0.0.0.0", allTried, "0.0.0.0 is invalid for MX address", "400", "4", "INVALID_MX"},
      {"a@nomail.test", "Domain nomail.test accepts no mail", "Domain nomail.test accepts no mail", "556", "5",
       "MX_FAILED"},
      {"a@missing.known.test", "DNS resolution failed for Domain missing.known.test",
       "DNS resolution failed for Domain missing.known.test", "500", "5", "MX_FAILED"},
      {"postmaster", "No domain to deliver to in the address postmaster",
       "No domain to deliver to in the address postmaster", "501", "5", "MX_FAILED"},
      // Numeric forms of this machine are names to look up, not addresses.
      {"a@2130706433", allTried, "All DNS tried unsuccessfully", "400", "4", "DNS_FAILED"},
      {"a@0x7f.1", allTried, "All DNS tried unsuccessfully", "400", "4", "DNS_FAILED"},
      // A server that refuses the query fails the lookup for now, not for good.
      {"a@known.test", allTried, "All DNS tried unsuccessfully", "400", "4", "DNS_FAILED", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    // Deliberately not LoopbackMXSMTP, so the check of exchanger addresses is in force.
    TXMLSMTP smtp;
    smtp.DirectMail = true;
    smtp.DNSServers = c.refusingServer ? refusing.Address() : dns.Address();
    smtp.Port = testing::ClosedPort();  // a connection would fail with WSAECONNREFUSED
    Fill(smtp, "sales@dealer.test", c.to);
    try {
      smtp.Send();
      ADD_FAILURE() << "sent";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message == allTried ? "TXMLSMTP.Send - sales@dealer.test -> " + c.to + allTried : c.message);
    }
    // The table separates two outcomes. An unusable exchanger or a failed DNS query gives 400 and
    // level 4. A domain that takes no mail, does not exist or is missing from the address gives
    // 556, 500 or 501, all of level 5.
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorMessage"), c.error);
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorCode"), c.code);
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), c.level);
    EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), c.context);
  }
}

TEST(SMTPDirect, DottedDomainIsTheHostWithoutALookup) {
  ScriptedSmtpPeer peer([](int, const std::string& line) { return ScriptedSmtpPeer::Accepting(line); });
  LoopbackMXSMTP smtp;
  smtp.Port = peer.Port();
  smtp.DirectMail = true;  // no DNSServers: a lookup would fail with "DNS is empty"
  Fill(smtp, "sales@dealer.test", "joe@127.0.0.1");
  smtp.Send();
  EXPECT_EQ(smtp.Host, "127.0.0.1");
}

TEST(SMTPDirect, TemporaryRefusalMovesOnToTheNextExchanger) {
  testing::DnsServer dns({"--mx-host=two.test,mx1.two.test,10", "--mx-host=two.test,mx2.two.test,20",
                          "--host-record=mx1.two.test,127.0.0.1", "--host-record=mx2.two.test,127.0.0.1"});
  REQUIRE_DNS_SERVER(dns);
  ScriptedSmtpPeer peer(
      [](int connection, const std::string& line) {
        // Both exchangers are the same peer, so the connection number tells them apart: 0 is mx1
        // with preference 10, tried first, and 1 is mx2 with preference 20. Only the first turns
        // the sender away.
        if (connection == 0 && line.starts_with("MAIL FROM")) return std::string("421 busy, try later");
        return ScriptedSmtpPeer::Accepting(line);
      },
      2);
  LoopbackMXSMTP smtp;
  DirectAt(smtp, peer, dns, "joe@two.test");
  smtp.Send();
  // The delivery succeeded, but the items of the failed first attempt are kept. Its code travels
  // in the message that mx2 accepted, while the context item stays out of it. One data block in
  // all shows that the first connection never got as far as the text.
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevelRetry"), "4");
  ASSERT_EQ(peer.Data().size(), 1u);
  EXPECT_NE(peer.Data()[0].find("\r\nX-ErrorCode: 421\r\n"), std::string::npos) << peer.Data()[0];
  EXPECT_EQ(peer.Data()[0].find("X-ErrorContext"), std::string::npos);
}

TEST(SMTPDirect, OneTransactionPerRecipientDomainAndRetriesOnlyTheUndelivered) {
  testing::DnsServer dns({"--mx-host=one.test,mx.one.test,10", "--host-record=mx.one.test,127.0.0.1",
                          "--mx-host=two.test,mx.two.test,10", "--host-record=mx.two.test,127.0.0.1"});
  REQUIRE_DNS_SERVER(dns);
  // The first connection is one.test's: it turns its Bcc recipient away for now.
  ScriptedSmtpPeer peer(
      [](int connection, const std::string& line) {
        // Only connection 0 refuses, and only for this recipient. The retry arrives as connection
        // 2 and gets the normal answer.
        if (connection == 0 && line == "RCPT TO:<secret@one.test>") return std::string("450 <secret@one.test> busy");
        return ScriptedSmtpPeer::Accepting(line);
      },
      3);
  LoopbackMXSMTP smtp;
  DirectAt(smtp, peer, dns, "joe@one.test");
  smtp.AddTo("bob@two.test", "Bob");
  smtp.BccList.Add("secret@one.test");
  // Send() goes on with two.test after one.test has failed and raises only at the end, naming the
  // first recipient of the failed domain.
  EXPECT_EQ(MessageOf([&] { smtp.Send(); }), "TXMLSMTP.Send - sales@dealer.test -> joe@one.test All MX tried unsuccessfully");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "4");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "RCPT_REJECTED");
  // The transaction of one.test failed as a whole, so joe is listed with the same reply although
  // his own RCPT was accepted. Each entry also carries its level, the 4 read by GetData.
  EXPECT_EQ(smtp.RecipientErrors.GetTextStr(),
            "joe@one.test=450 <secret@one.test> busy\r\nsecret@one.test=450 <secret@one.test> busy\r\n");
  EXPECT_EQ(smtp.RecipientErrors.GetData(0), 4);
  ASSERT_EQ(peer.Data().size(), 1u) << "two.test took its message";
  // The error items of one.test travel in two.test's message, but not the reply naming the Bcc recipient.
  EXPECT_NE(peer.Data()[0].find("X-ErrorCode: 450"), std::string::npos) << peer.Data()[0];
  EXPECT_EQ(peer.Data()[0].find("secret"), std::string::npos) << peer.Data()[0];

  // The entries left in RecipientErrors limit this second call to the recipients still without the
  // message; bob would otherwise get it twice. Success empties the list.
  smtp.Send();  // the retry goes to one.test only
  EXPECT_EQ(smtp.RecipientErrors.GetCount(), 0);
  std::vector<std::string> rcpts;
  for (const std::string& command : peer.Commands())
    if (command.starts_with("RCPT") || command == "DATA") rcpts.push_back(command);
  // In order of connections: one.test takes two RCPT and no DATA because of the refusal, two.test
  // takes bob and the text, and the retry takes both one.test recipients and the text. That makes
  // two data blocks.
  EXPECT_EQ(rcpts, (std::vector<std::string>{"RCPT TO:<joe@one.test>", "RCPT TO:<secret@one.test>",
                                             "RCPT TO:<bob@two.test>", "DATA", "RCPT TO:<joe@one.test>",
                                             "RCPT TO:<secret@one.test>", "DATA"}));
  EXPECT_EQ(peer.Data().size(), 2u);
}

// ---------------------------------------------------------------- scripted exchanges

TEST(SMTPScripted, AuthLoginSendsBase64AndMasksTheLog) {
  LogCapture log;
  // The login moves forward only when the client sends exactly the expected line at each step;
  // other lines get the peer's standard answer.
  ScriptedSmtpPeer peer([](int, const std::string& line) -> std::string {
    if (line == "AUTH LOGIN") return "334 VXNlcm5hbWU6";
    if (line == "ZGVhbGVy") return "334 UGFzc3dvcmQ6";
    if (line == "czNjcjN0IQ==") return "235 2.7.0 Authentication successful";
    return ScriptedSmtpPeer::Accepting(line);
  });
  TXMLSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = peer.Port();
  smtp.UserName = "dealer";
  smtp.Password = "s3cr3t!";
  smtp.AllowClearTextAuth = true;  // the scripted peer offers no STARTTLS
  Fill(smtp, "sales@dealer.test", "joe@example.test");
  // Connecting first keeps the connection, and with it the login, beyond Send(), so Authenticated
  // can be checked both before and after Disconnect().
  smtp.Connect();
  smtp.Send();
  EXPECT_TRUE(smtp.Authenticated);
  smtp.Disconnect();
  EXPECT_FALSE(smtp.Authenticated);
  const auto commands = peer.Commands();
  ASSERT_GE(commands.size(), 5u);
  EXPECT_EQ(commands[0], "EHLO client.test");
  EXPECT_EQ(commands[1], "RSET");
  EXPECT_EQ(commands[2], "AUTH LOGIN");
  EXPECT_EQ(commands[5], "MAIL FROM:<sales@dealer.test>");
  const std::string text = log.Text();
  // Neither the encoded nor the plain credentials may show up in the trace. The two masked lines
  // stand for the user name and the password, so the exchange is still visible in the log.
  EXPECT_EQ(text.find("ZGVhbGVy"), std::string::npos);
  EXPECT_EQ(text.find("czNjcjN0IQ=="), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_EQ(log.Count("Write to: 127.0.0.1 ********"), 2) << text;
}

TEST(SMTPScripted, RejectedLoginIsAPermanentFailureWithContext) {
  ScriptedSmtpPeer peer([](int, const std::string& line) -> std::string {
    if (line == "AUTH LOGIN") return "334 VXNlcm5hbWU6";
    if (line == "ZGVhbGVy") return "334 UGFzc3dvcmQ6";
    if (line == "d3Jvbmc=") return "535 5.7.8 Authentication failed";
    return ScriptedSmtpPeer::Accepting(line);
  });
  TXMLSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = peer.Port();
  smtp.UserName = "dealer";
  smtp.Password = "wrong";
  smtp.AllowClearTextAuth = true;
  Fill(smtp, "sales@dealer.test", "joe@example.test");
  try {
    smtp.Send();
    FAIL();
  } catch (const Exception& e) {
    // Unlike a temporary failure, the rejected login passes the server's reply on in the
    // exception, on a line after the method's name. Its code 535 gives level 5.
    EXPECT_EQ(e.Message(), "TXMLSMTP.Authenticate - \r\n535 5.7.8 Authentication failed");
  }
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "LOGIN_REJECTED");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "5");
  EXPECT_FALSE(smtp.Authenticated);
}

TEST(SMTPScripted, NoCredentialsInClearTextUnlessAllowed) {
  ScriptedSmtpPeer peer([](int, const std::string& line) -> std::string {
    // The peer does offer AUTH LOGIN, so nothing on its side prevents the login. The refusal is
    // the client's own decision, as AllowClearTextAuth keeps its default here.
    if (line.starts_with("EHLO")) return "250-peer\r\n250 AUTH LOGIN";  // no STARTTLS
    return ScriptedSmtpPeer::Accepting(line);
  });
  TXMLSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = peer.Port();
  smtp.UserName = "dealer";
  smtp.Password = "s3cr3t!";
  Fill(smtp, "sales@dealer.test", "joe@example.test");
  EXPECT_EQ(MessageOf([&] { smtp.Send(); }), "TXMLSMTP.Send - sales@dealer.test -> joe@example.test Unsuccessfull");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorMessage"),
            "RemoteHost[127.0.0.1] offers no STARTTLS: the credentials are not sent in clear text");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "LOGIN_REJECTED");
  // Every command the client sent before its failure was recorded (each waited for its reply).
  const auto commands = peer.Commands();
  ASSERT_GE(commands.size(), 2u);
  // The greeting and RSET went through, so the client stopped at the login step and not because of
  // the connection. No command beginning with AUTH may follow.
  EXPECT_EQ(commands[1], "RSET");
  for (const std::string& command : commands) EXPECT_FALSE(command.starts_with("AUTH")) << command;
}

// A refused EHLO is no failure: the client falls back to HELO with the same name on the same
// connection and delivers as usual.
TEST(SMTPScripted, HeloForAServerThatRefusesEhlo) {
  ScriptedSmtpPeer peer([](int, const std::string& line) {
    if (line.starts_with("EHLO")) return std::string("502 5.5.2 command not recognized");
    return ScriptedSmtpPeer::Accepting(line);
  });
  TXMLSMTP smtp;
  AtPeer(smtp, peer);
  smtp.Send();
  const auto commands = peer.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "EHLO client.test");
  EXPECT_EQ(commands[1], "HELO client.test");
  EXPECT_EQ(peer.Data().size(), 1u);
}

TEST(SMTPScripted, CircularRelayingAtTheEndCountsAsSent) {
  ScriptedSmtpPeer peer([](int, const std::string& line) {
    if (line == ".") return std::string("554 5.4.6 Circular Relaying Detected");
    return ScriptedSmtpPeer::Accepting(line);
  });
  TXMLSMTP smtp;
  AtPeer(smtp, peer);
  EXPECT_NO_THROW(smtp.Send());
  // The reply to the final dot is recorded although Send() returns normally. Code that asks
  // whether a message was sent must therefore go by the exception and not by the presence of
  // X-ErrorContext.
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "END_FAILED");
}

TEST(SMTPScripted, BodyOnlyAndDotStuffedOnTheWire) {
  ScriptedSmtpPeer peer([](int, const std::string& line) { return ScriptedSmtpPeer::Accepting(line); });
  TXMLSMTP smtp;
  AtPeer(smtp, peer);
  // Send2(false) sends the body alone, so it brings its own header line and the client adds none.
  // Dots are still doubled: "text\r.\rend" becomes the three lines "text", ".." and "end", each
  // ending in CRLF.
  smtp.Body = "Subject: raw\r\n\r\n.\r\ntext\r.\rend";
  smtp.Send2(false);
  ASSERT_EQ(peer.Data().size(), 1u);
  EXPECT_EQ(peer.Data()[0], "Subject: raw\r\n\r\n..\r\ntext\r\n..\r\nend\r\n");
}

TEST(SMTPScripted, UnsafeRecipientIsRefusedBeforeAnyRcpt) {
  ScriptedSmtpPeer peer([](int, const std::string& line) { return ScriptedSmtpPeer::Accepting(line); });
  TXMLSMTP smtp;
  AtPeer(smtp, peer);
  // Adding to the list directly goes around the check in AddTo, so Send() has to check again
  // before the first RCPT. The trailing "=" makes everything before it the address of the item.
  smtp.BccList.Add("x@y.test>\r\nRCPT TO:<spam@z.test=");
  EXPECT_THROW(smtp.Send(), Exception);
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "RCPT_REJECTED");
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorLevel"), "5");
  for (const std::string& command : peer.Commands()) EXPECT_EQ(command.find("spam"), std::string::npos);
}

TEST(SMTPScripted, DroppedConnectionHasNoLevel) {
  ScriptedSmtpPeer peer([](int, const std::string& line) {
    if (line == "DATA") return std::string();  // hang up
    return ScriptedSmtpPeer::Accepting(line);
  });
  TXMLSMTP smtp;
  AtPeer(smtp, peer);
  // This limit applies to the reply to DATA alone: the client puts it in place of TimeOut for that
  // wait. The check for 1000 makes sure the former value returns even when the wait ends in a
  // failure.
  smtp.DataTimeOut = 3000;
  EXPECT_THROW(smtp.Send(), Exception);
  EXPECT_EQ(smtp.TimeOut, 1000) << "the reply wait of DATA is restored after the failure";
  EXPECT_EQ(smtp.Headers.GetValue("X-ErrorContext"), "DATA_FAILED");
  // A connection lost in the middle brings no reply code, hence no level. A refused connection
  // differs, as the client gives that one the code 400.
  EXPECT_EQ(smtp.Headers.IndexOfName("X-ErrorLevel"), -1);
  EXPECT_FALSE(smtp.Connected);
}

// ---------------------------------------------------------------- the retry thread

// The caller's object: its destruction tells the test that the thread has ended.
class Finished : public TObject {
 public:
  // The promise is held by reference and must outlive this object. It is fulfilled in the
  // destructor, so it can be fulfilled only once.
  explicit Finished(std::promise<void>& done) : done_(done) {}
  ~Finished() override { done_.set_value(); }

 private:
  std::promise<void>& done_;
};

// The handlers fill this in on the mail thread. Tests read it without the lock after RunThread has
// returned, when the thread has freed its Data and no handler runs any more.
struct ThreadRun {
  std::mutex lock;
  std::vector<std::string> retriesSeen;
  int sent = 0;
};

// Starts a thread for smtp, waiting 10 ms between attempts, and waits until it has freed
// itself (and its Data).
void RunThread(TXMLSMTP* smtp, ThreadRun& run, const std::function<void(TXMLSMTPThread*)>& onError = nullptr,
               const std::function<void(TXMLSMTPThread*)>& onSent = nullptr) {
  // Callers create smtp with new, leave it to the thread and do not touch it afterwards. The end
  // of the thread is observed through Data: OwnsData makes the thread delete the Finished object,
  // whose destructor fulfils the promise. Without OwnsData the wait below would run into its
  // limit.
  std::promise<void> done;
  auto* thread = TXMLThread::Create<TXMLSMTPThread>();
  thread->RetryDelay = 10;
  thread->SMTP = smtp;
  thread->Data = new Finished(done);
  thread->OwnsData = true;
  thread->OnError = [&run, onError](TXMLSMTPThread* sender, const Exception&) {
    {
      // The lock is held only for the note. The test's own handler runs after the inner block,
      // without the lock, and may throw. The recorded value is the number of attempts left,
      // already reduced for the failure being reported.
      std::lock_guard lock(run.lock);
      run.retriesSeen.push_back(sender->SMTP->Headers.GetValue("X-MaxRetries"));
    }
    if (onError) onError(sender);
  };
  thread->OnSent = [&run, onSent](TXMLSMTPThread* sender) {
    {
      std::lock_guard lock(run.lock);
      ++run.sent;
    }
    if (onSent) onSent(sender);
  };
  thread->SetInfos("mail to joe");
  thread->Start();
  // The limit turns a thread that never ends into a failed test instead of a test run that hangs.
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

class SMTPThreadTest : public SMTPServerTest {};

TEST_F(SMTPThreadTest, TemporaryFailuresAreRetriedUntilTheAttemptsAreUsedUp) {
  LogCapture log;
  auto* smtp = new TXMLSMTP;
  Relay(*smtp);
  Fill(*smtp, "tempfail@dealer.test", "joe@example.test");
  smtp->Headers.SetValue("X-MaxRetries", "3");
  ThreadRun run;
  RunThread(smtp, run);
  // X-MaxRetries counts attempts in total, not repeats after the first. Starting from 3, the
  // failures leave 2, then 1, then 0, and at 0 the thread gives up. That makes three attempts and
  // three events.
  EXPECT_EQ(run.retriesSeen, (std::vector<std::string>{"2", "1", "0"}));
  EXPECT_EQ(run.sent, 0);
  EXPECT_EQ(log.Count("Send2 Sender[tempfail@dealer.test] MaxRetries=0 -> will exit. Mail not sent."), 1);
}

TEST_F(SMTPThreadTest, APermanentFailureEndsTheAttemptsAtOnce) {
  LogCapture log;
  auto* smtp = new TXMLSMTP;
  Relay(*smtp);
  Fill(*smtp, "refused@dealer.test", "joe@example.test");
  smtp->Headers.SetValue("X-MaxRetries", "3");
  ThreadRun run;
  // A handler that asks for more attempts does not get them.
  RunThread(smtp, run, [](TXMLSMTPThread* sender) { sender->SMTP->Headers.SetValue("X-MaxRetries", "5"); });
  // The thread sets the count to 0 before it calls the handler, and the 5 written there does not
  // bring back a message that was refused for good.
  EXPECT_EQ(run.retriesSeen, (std::vector<std::string>{"0"})) << "one failure event, no attempt left";
  EXPECT_EQ(run.sent, 0);
  EXPECT_EQ(log.Count("Send2 Sender[refused@dealer.test] MaxRetries=0 -> will exit. Mail not sent."), 1);
}

TEST_F(SMTPThreadTest, TerminateEndsTheWaitBetweenAttempts) {
  auto* smtp = new TXMLSMTP;
  Relay(*smtp);
  Fill(*smtp, "tempfail@dealer.test", "joe@example.test");
  smtp->Headers.SetValue("X-MaxRetries", "3");
  std::promise<void> done, failed;
  std::vector<std::string> seen;  // written by the thread before `failed` is set, read after `done`
  auto* thread = TXMLThread::Create<TXMLSMTPThread>();
  // An hour between attempts is far beyond the limits of this test, so the thread can end in time
  // only if Terminate() interrupts the wait.
  thread->RetryDelay = 3600 * 1000;
  thread->SMTP = smtp;
  thread->Data = new Finished(done);
  thread->OwnsData = true;
  thread->OnError = [&](TXMLSMTPThread* sender, const Exception&) {
    seen.push_back(sender->SMTP->Headers.GetValue("X-MaxRetries"));
    // A promise may be fulfilled only once; a second set_value would throw inside the handler. The
    // condition keeps an unexpected second failure visible in `seen` instead.
    if (seen.size() == 1) failed.set_value();
  };
  thread->Start();
  ASSERT_EQ(failed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  thread->Terminate();  // waiting an hour: still alive
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // One entry shows that ending the wait neither starts another attempt nor reports a further
  // failure.
  EXPECT_EQ(seen, (std::vector<std::string>{"2"}));
}

TEST_F(SMTPThreadTest, AttemptCountsAndHandlerStop) {
  // A missing item and one that is no number both mean a single attempt, which reports 0 left.
  // With 0 or a negative count nothing is sent and no event comes. In the last case the first
  // failure leaves 4, and the handler ends the attempts by writing 0.
  const struct {
    const char* retries;  // nullptr: no item
    bool stopInHandler;
    std::vector<std::string> seen;
  } cases[] = {
      {nullptr, false, {"0"}},
      {"0", false, {}},
      {"-2", false, {}},
      {"junk", false, {"0"}},
      {"5", true, {"4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retries ? c.retries : "(none)");
    auto* smtp = new TXMLSMTP;
    Relay(*smtp);
    Fill(*smtp, "tempfail@dealer.test", "joe@example.test");
    if (c.retries) smtp->Headers.SetValue("X-MaxRetries", c.retries);
    ThreadRun run;
    RunThread(smtp, run, [&](TXMLSMTPThread* sender) {
      // The count has to be written before the throw. The exception itself must change nothing, so
      // each case runs with a handler that fails.
      if (c.stopInHandler) sender->SMTP->Headers.SetValue("X-MaxRetries", "0");
      throw Exception("handler failures are ignored");
    });
    EXPECT_EQ(run.retriesSeen, c.seen);
    EXPECT_EQ(run.sent, 0);
  }
}

TEST(SMTPThread, SuccessOnTheSecondAttempt) {
  ScriptedSmtpPeer peer(
      [](int connection, const std::string& line) {
        // A 451 for the recipient on the first connection is temporary. The thread reports it with
        // 2 of 3 attempts left and connects again, where the message goes through. The first
        // connection never reached DATA, so the peer holds one copy.
        if (connection == 0 && line.starts_with("RCPT")) return std::string("451 try again");
        return ScriptedSmtpPeer::Accepting(line);
      },
      2);
  auto* smtp = new TXMLSMTP;
  smtp->Host = "127.0.0.1";
  smtp->Port = peer.Port();
  Fill(*smtp, "sales@dealer.test", "joe@example.test");
  smtp->Headers.SetValue("X-MaxRetries", "3");
  ThreadRun run;
  RunThread(smtp, run);
  EXPECT_EQ(run.retriesSeen, (std::vector<std::string>{"2"}));
  EXPECT_EQ(run.sent, 1);
  EXPECT_EQ(peer.Data().size(), 1u);
}

TEST(SMTPThread, FailingOnSentDoesNotSendTheMessageAgain) {
  ScriptedSmtpPeer peer([](int, const std::string& line) { return ScriptedSmtpPeer::Accepting(line); }, 1);
  auto* smtp = new TXMLSMTP;
  smtp->Host = "127.0.0.1";
  smtp->Port = peer.Port();
  Fill(*smtp, "sales@dealer.test", "joe@example.test");
  smtp->Headers.SetValue("X-MaxRetries", "3");
  ThreadRun run;
  // Two attempts would still be left when the handler throws. The message has already been
  // accepted by then, so the exception must not count as a failed attempt: OnError stays silent
  // and the peer receives the text once.
  RunThread(smtp, run, nullptr, [](TXMLSMTPThread*) { throw Exception("receiver gone"); });
  EXPECT_EQ(run.sent, 1);
  EXPECT_TRUE(run.retriesSeen.empty());
  EXPECT_EQ(peer.Data().size(), 1u);
}

}  // namespace
}  // namespace voxa
