// Servers: dnsmasq
// The resolver against a real DNS server (dnsmasq on 127.0.0.1): every supported record type,
// a name error, a null MX, a server that does not answer (a silent UDP socket of the test,
// since no real server stays silent), the fall-through of the mail lookup over the server
// list, and forged replies and server failures sent by a relay in front of dnsmasq.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/DNSResolver.h"
#include "net/ResolveMX.h"
#include "tests/net/DnsRelay.h"
#include "tests/net/DnsServer.h"
#include "tests/net/LoopbackPeers.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::DnsRelay;
using testing::DnsServer;
using testing::SilentUdpPeer;

// The loop variable is unsigned, since a negative char would index before the digits: 0xC0 gives
// "c0".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

// A name as it stands in record data: labels and the final zero.
std::string WireName(const std::string& name) { return EncodeName(name) + '\0'; }

// The casts keep the low eight bits of each shift, high byte first: 2024 = 0x7E8 becomes 00 00 07
// E8.
std::string Be32(unsigned v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::vector<std::string> Records() {
  return {
      "--local=/example.test/",
      "--host-record=example.test,10.0.0.9",
      "--host-record=mx2.example.test,10.0.0.2",
      "--mx-host=example.test,mx1.example.test,20",
      "--mx-host=example.test,mx2.example.test,10",
      "--txt-record=txt.example.test,ab,cd",
      "--txt-record=long.example.test," + std::string(200, 'z'),
      "--cname=alias.example.test,mx2.example.test",
      "--ptr-record=4.3.2.1.in-addr.arpa,host.example.test",
      "--dns-rr=ns.example.test,2," + Hex(WireName("ns1.example.test")),
      "--dns-rr=soa.example.test,6," + Hex(WireName("ns1.example.test") + WireName("admin.example.test") + Be32(2024) +
                                          Be32(7200) + Be32(600) + Be32(86400) + Be32(300)),
      "--dns-rr=hinfo.example.test,13," + Hex("\3x86\5Linux"),
      "--dns-rr=minfo.example.test,14," + Hex(WireName("r.example.test") + WireName("e.example.test")),
      "--dns-rr=wks.example.test,11," + Hex(std::string("\12\0\0\1\6\100\1", 7)),
      "--dns-rr=null.test,15," + Hex(std::string("\0\0\0", 3)),  // RFC 7505: preference 0, exchange "."
      "--host-record=null.test,10.0.0.3",
  };
}

class DnsResolverTest : public ::testing::Test {
 protected:
  // One server is shared by the tests of this suite, so a test must not depend on queries sent by
  // another. The suite owns it through a plain pointer and deletes it at the end.
  static void SetUpTestSuite() { server_ = new DnsServer(Records()); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Placed in SetUp because a skip or a fatal failure raised there keeps the test body from
  // running.
  void SetUp() override { REQUIRE_DNS_SERVER(*server_); }

  // Asks the server for one record type of Name.
  void Ask(TXMLDNSResolver& resolver, const std::string& name, TDNSQueryType type, std::string& status) {
    // ASSERT_TRUE needs a function returning void, hence the status comes back by reference. A
    // failure here leaves Ask but not the calling test.
    ASSERT_TRUE(resolver.ConnectDNS(server_->Address(), true));
    resolver.TimeOut = 3000;
    resolver.QueryTypes = {type};
    resolver.Resolve(name, status);
  }

  static DnsServer* server_;
};

DnsServer* DnsResolverTest::server_ = nullptr;

TEST_F(DnsResolverTest, EverySupportedRecordType) {
  struct Case {
    std::string name;
    TDNSQueryType type;
    std::function<std::string(TResultRecord*)> value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"mx2.example.test", qtA, [](TResultRecord* r) { return dynamic_cast<TARecord&>(*r).Address; }, "10.0.0.2"},
      {"ns.example.test", qtNS, [](TResultRecord* r) { return dynamic_cast<TNSRecord&>(*r).Value; }, "ns1.example.test"},
      {"alias.example.test", qtCNAME, [](TResultRecord* r) { return dynamic_cast<TNAMERecord&>(*r).Value; },
       "mx2.example.test"},
      {"soa.example.test", qtSOA,
       [](TResultRecord* r) {
         auto& soa = dynamic_cast<TSOARecord&>(*r);
         return soa.MName + " " + soa.RName + " " + std::to_string(soa.Serial) + " " + std::to_string(soa.Refresh) +
                " " + std::to_string(soa.Retry) + " " + std::to_string(soa.Expire) + " " + std::to_string(soa.Minimum);
       },
       "ns1.example.test admin.example.test 2024 7200 600 86400 300"},
      {"wks.example.test", qtWKS,
       [](TResultRecord* r) {
         auto& wks = dynamic_cast<TWKSRecord&>(*r);
         return wks.Address + " " + std::to_string(wks.Protocol) + " " + Hex(wks.BitMap);
       },
       "10.0.0.1 6 4001"},
      {"1.2.3.4", qtPTR, [](TResultRecord* r) { return dynamic_cast<TPTRRecord&>(*r).Value; }, "host.example.test"},
      {"hinfo.example.test", qtHINFO,
       [](TResultRecord* r) {
         auto& hinfo = dynamic_cast<THINFORecord&>(*r);
         return hinfo.CPU + "/" + hinfo.OS;
       },
       "x86/Linux"},
      {"minfo.example.test", qtMINFO,
       [](TResultRecord* r) {
         auto& minfo = dynamic_cast<TMINFORecord&>(*r);
         return minfo.RMailbox + " " + minfo.EMailbox;
       },
       "r.example.test e.example.test"},
      {"example.test", qtMX,
       [](TResultRecord* r) {
         auto& mx = dynamic_cast<TMXRecord&>(*r);
         return std::to_string(mx.Preference) + " " + mx.Exchange;
       },
       ""},
      {"txt.example.test", qtTXT, [](TResultRecord* r) { return dynamic_cast<TTextRecord&>(*r).Text; }, "ab\r\ncd"},
      {"long.example.test", qtTXT, [](TResultRecord* r) { return dynamic_cast<TTextRecord&>(*r).Text; },
       std::string(200, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXMLDNSResolver resolver;
    // A value that success must overwrite; an empty start would hide a status that was not set.
    std::string status = "unset";
    Ask(resolver, c.name, c.type, status);
    EXPECT_EQ(status, "");
    // More records than asked for may come, such as addresses sent along with an MX answer.
    ASSERT_GE(resolver.Results.Count(), 1);
    TResultRecord* first = resolver.Results.Items(0);
    // TypeIndex is the DNS type code minus one: MX has code 15 and index 14.
    EXPECT_EQ(first->TypeIndex, DNSQueryTypeCode(c.type) - 1);
    // The order of the two MX records in the reply is not fixed, so they are sorted as text before
    // the comparison. The type filter leaves out records of other types.
    if (c.type == qtMX) {
      std::vector<std::string> exchanges;
      for (int i = 0; i < resolver.Results.Count(); ++i)
        if (resolver.Results.Items(i)->TypeIndex == qtMX) exchanges.push_back(c.value(resolver.Results.Items(i)));
      std::sort(exchanges.begin(), exchanges.end());
      EXPECT_EQ(exchanges, (std::vector<std::string>{"10 mx2.example.test", "20 mx1.example.test"}));
    } else {
      EXPECT_EQ(c.value(first), c.expected);
    }
  }
}

TEST_F(DnsResolverTest, NameErrorFailsTheLookup) {
  TXMLDNSResolver resolver;
  std::string status;
  Ask(resolver, "nothing.example.test", qtMX, status);
  EXPECT_EQ(status, "DNS_FAILED");
  // Response code 3 is the name error of DNS.
  EXPECT_EQ(resolver.RCode(), 3);

  // ResolveMX keeps the status and asks no further server.
  SilentUdpPeer silent;
  TWideStrings hosts;
  // The silent peer stands second in the list. Had the lookup gone on after the name error, a
  // datagram would have arrived there.
  ResolveMX(server_->Address() + ",127.0.0.1:" + silent.Port(), "nothing.example.test", 2000, hosts, status);
  EXPECT_EQ(status, "DNS_FAILED");
  EXPECT_EQ(silent.Received(), 0);
}

TEST_F(DnsResolverTest, ResolveMXFallsThroughASilentServer) {
  SilentUdpPeer silent;
  TWideStrings hosts;
  std::string status = "unset";
  // The silent server comes first and the time-out is short, as it has to run out before dnsmasq
  // is asked.
  ResolveMX("127.0.0.1:" + silent.Port() + "," + server_->Address(), "example.test", 100, hosts, status);
  EXPECT_EQ(status, "");
  // A server that stays silent gets three queries before the next one has its turn.
  EXPECT_EQ(silent.Received(), 3);
  // mx2 is preferred, and the server sends its address along.
  ASSERT_EQ(hosts.GetCount(), 2);
  EXPECT_EQ(hosts.GetCommaText(), "10.0.0.2=mx2.example.test,mx1.example.test");
}

TEST_F(DnsResolverTest, ResolveMXFailures) {
  TWideStrings hosts;
  std::string status;
  // Returns the text of the exception, or an empty string when none was thrown, which matches none
  // of the expected texts.
  auto messageOf = [&](const std::string& servers) {
    try {
      ResolveMX(servers, "example.test", 50, hosts, status);
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string();
  };
  EXPECT_EQ(messageOf(""), "XMLSMTP.ResolveMX - DNS is empty");
  SilentUdpPeer silent;
  EXPECT_EQ(messageOf("127.0.0.1:" + silent.Port() + ",127.0.0.1:" + silent.Port()), "All DNS tried unsuccessfully");
  // The same peer is listed twice, and each entry gets its three tries: 2 * 3 = 6.
  EXPECT_EQ(silent.Received(), 6);
  // A server that cannot be reached at all: the last one raises its own failure.
  EXPECT_EQ(messageOf(testing::kUnknownHost + "," + testing::kUnknownHost), "WSAHOST_NOT_FOUND");
}

TEST_F(DnsResolverTest, NullMXMeansTheDomainTakesNoMail) {
  TWideStrings hosts;
  std::string status;
  // null.test also has the address 10.0.0.3. With a null MX that address must not be used as a
  // mail host, unlike for a domain that has no MX record.
  ResolveMX(server_->Address(), "null.test", 2000, hosts, status);
  EXPECT_EQ(status, "DNS_NULL_MX");
  EXPECT_EQ(hosts.GetCount(), 0) << hosts.GetCommaText();
}

// A reply to `query` (for example.test) that names mx.attacker.test, with `question` echoed.
std::string ForgedReply(const std::string& query, const std::string& question) {
  // The first two bytes repeat the identifier of the query. The ten that follow are the reply
  // flags 0x8180, one question, one answer and two zero counts.
  std::string reply = query.substr(0, 2) + std::string("\x81\x80\0\1\0\1\0\0\0\0", 10);
  reply += WireName(question) + std::string("\0\x0f\0\1", 4);
  const std::string exchange = std::string("\0\1", 2) + WireName("mx.attacker.test");
  // The owner is a pointer to the question name at offset 12, followed by type 15, class 1, TTL
  // 0x0E10 = 3600 and the high byte of the data length. The low byte is the size of `exchange`: 2
  // for the preference and 18 for the name, so 20.
  reply += std::string("\xc0\x0c\0\x0f\0\1\0\0\x0e\x10\0", 11) + static_cast<char>(exchange.size()) + exchange;
  return reply;
}

TEST_F(DnsResolverTest, OnlyTheReplyToTheQueryIsTaken) {
  const struct {
    std::string what;
    std::function<void(DnsRelay::Exchange&)> forge;
  } cases[] = {
      {"another identifier",
       [](DnsRelay::Exchange& x) {
         std::string reply = ForgedReply(x.Query, "example.test");
         // XOR with a nonzero value changes the byte whatever the identifier is, so the reply
         // cannot match by chance.
         reply[0] = static_cast<char>(reply[0] ^ 0x5A);
         x.Reply(reply);
       }},
      {"another question", [](DnsRelay::Exchange& x) { x.Reply(ForgedReply(x.Query, "attacker.test")); }},
      {"another question type",
       [](DnsRelay::Exchange& x) {
         std::string reply = ForgedReply(x.Query, "example.test");
         reply[12 + 14] = 1;  // A instead of MX
         x.Reply(reply);
       }},
      {"another port", [](DnsRelay::Exchange& x) { x.ReplyFromOtherPort(ForgedReply(x.Query, "example.test")); }},
      {"the query itself", [](DnsRelay::Exchange& x) { x.Reply(x.Query); }},
      {"a runt", [](DnsRelay::Exchange& x) { x.Reply(x.Query.substr(0, 3)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DnsRelay relay(server_->Port(), [&](DnsRelay::Exchange& x) {
      // The forged datagram goes out before the genuine reply. The resolver must drop it and keep
      // waiting; taking it, or giving up because of it, would change the status or the hosts
      // checked below.
      c.forge(x);
      x.Reply(x.Forward());
    });
    TWideStrings hosts;
    std::string status = "unset";
    ResolveMX(relay.Address(), "example.test", 3000, hosts, status);
    EXPECT_EQ(status, "");
    EXPECT_EQ(hosts.GetCommaText(), "10.0.0.2=mx2.example.test,mx1.example.test");
  }
}

TEST_F(DnsResolverTest, EveryQueryHasItsOwnIdentifier) {
  DnsRelay relay(server_->Port(), [](DnsRelay::Exchange& x) { x.Reply(x.Forward()); });
  // One resolver serves the four lookups, so an identifier chosen once per object would be found
  // out.
  TXMLDNSResolver resolver;
  for (int i = 0; i < 4; ++i) {
    std::string status;
    ASSERT_TRUE(resolver.ConnectDNS(relay.Address(), true));
    resolver.TimeOut = 3000;
    resolver.QueryTypes = {qtMX};
    resolver.Resolve("example.test", status);
    EXPECT_EQ(status, "");
    resolver.Disconnect();
  }
  std::set<std::string> ids;
  for (const std::string& query : relay.Queries()) ids.insert(query.substr(0, 2));
  // Two of the four identifiers may coincide by chance, so the test asks for more than one
  // distinct value and not for four.
  EXPECT_GT(ids.size(), 1u) << "four queries, one identifier";
}

TEST_F(DnsResolverTest, ServerFailuresMoveOnToTheNextServer) {
  DnsServer empty({});  // knows no zone: refuses every query
  REQUIRE_DNS_SERVER(empty);
  // The relay's port is 0 because its handler answers by itself and does not call Forward; the
  // same holds for the garbled one.
  DnsRelay failing(0, [](DnsRelay::Exchange& x) { x.Reply(DnsRelay::EmptyReply(x.Query, 2)); });  // SERVFAIL
  DnsRelay garbled(0, [](DnsRelay::Exchange& x) {
    std::string reply = DnsRelay::EmptyReply(x.Query, 0);
    // Byte 7 is the low byte of the answer count in the header.
    reply[7] = 1;  // one answer announced, none there
    x.Reply(reply);
  });
  // A refusal, a server failure and an undecodable reply are each put in front of the working
  // server. The hosts below can come from the second one alone, and the status must carry nothing
  // over from the first.
  for (const std::string& first : {empty.Address(), failing.Address(), garbled.Address()}) {
    SCOPED_TRACE(first);
    TWideStrings hosts;
    std::string status = "unset";
    ResolveMX(first + "," + server_->Address(), "example.test", 3000, hosts, status);
    EXPECT_EQ(status, "");
    EXPECT_EQ(hosts.GetCommaText(), "10.0.0.2=mx2.example.test,mx1.example.test");
  }
  // When every server fails, the lookup fails as a whole (a temporary failure of the mail client).
  const std::size_t asked = failing.Queries().size();
  TWideStrings hosts;
  std::string status;
  EXPECT_EQ(testing::MessageOf(
                [&] { ResolveMX(failing.Address() + "," + empty.Address(), "example.test", 3000, hosts, status); }),
            "All DNS tried unsuccessfully");
  // Counted against the number taken before this lookup, as the loop above has already queried
  // this relay. An answer that reports failure costs one query, while silence costs three.
  EXPECT_EQ(failing.Queries().size(), asked + 1) << "a server that answered is not asked again";
}

}  // namespace
}  // namespace voxa
