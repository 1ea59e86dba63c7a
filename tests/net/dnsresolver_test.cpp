// Servers: dnsmasq
// The resolver against a real DNS server (dnsmasq on 127.0.0.1): every supported record type,
// a name error, a server that does not answer (a silent UDP socket of the test, since no real
// server stays silent) and the fall-through of the mail lookup over the server list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "net/DNSResolver.h"
#include "net/ResolveMX.h"
#include "tests/net/DnsServer.h"
#include "tests/net/LoopbackPeers.h"

namespace voxa {
namespace {

using testing::DnsServer;
using testing::SilentUdpPeer;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

// A name as it stands in record data: labels and the final zero.
std::string WireName(const std::string& name) { return EncodeName(name) + '\0'; }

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
  };
}

class DnsResolverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new DnsServer(Records()); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { REQUIRE_DNS_SERVER(*server_); }

  // Asks the server for one record type of Name.
  void Ask(TXMLDNSResolver& resolver, const std::string& name, TDNSQueryType type, std::string& status) {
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
    std::string status = "unset";
    Ask(resolver, c.name, c.type, status);
    EXPECT_EQ(status, "");
    ASSERT_GE(resolver.Results.Count(), 1);
    TResultRecord* first = resolver.Results.Items(0);
    EXPECT_EQ(first->TypeIndex, DNSQueryTypeCode(c.type) - 1);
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
  EXPECT_EQ(resolver.RCode(), 3);

  // ResolveMX keeps the status and asks no further server.
  SilentUdpPeer silent;
  TWideStrings hosts;
  ResolveMX(server_->Address() + ",127.0.0.1:" + silent.Port(), "nothing.example.test", 2000, hosts, status);
  EXPECT_EQ(status, "DNS_FAILED");
  EXPECT_EQ(silent.Received(), 0);
}

TEST_F(DnsResolverTest, ResolveMXFallsThroughASilentServer) {
  SilentUdpPeer silent;
  TWideStrings hosts;
  std::string status = "unset";
  ResolveMX("127.0.0.1:" + silent.Port() + "," + server_->Address(), "example.test", 100, hosts, status);
  EXPECT_EQ(status, "");
  EXPECT_EQ(silent.Received(), 3);
  // mx2 is preferred, and the server sends its address along.
  ASSERT_EQ(hosts.GetCount(), 2);
  EXPECT_EQ(hosts.GetCommaText(), "10.0.0.2,mx1.example.test");
}

TEST_F(DnsResolverTest, ResolveMXFailures) {
  TWideStrings hosts;
  std::string status;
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
  EXPECT_EQ(silent.Received(), 6);
  // A server that cannot be reached at all: the last one raises its own failure.
  EXPECT_EQ(messageOf(testing::kUnknownHost + "," + testing::kUnknownHost), "WSAHOST_NOT_FOUND");
}

}  // namespace
}  // namespace voxa
