// The DNS resolver's message handling without a server: query building, reply checks,
// the decoding of every supported record type, mail-host extraction, and a table of
// malformed replies that must be refused without reading outside them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/DNSRecords.h"
#include "net/DNSResolver.h"
#include "net/ResolveMX.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::MessageOf;

// Builds DNS messages byte by byte.
struct Packet {
  std::string bytes;
  // Keeps the low eight bits of v and returns the packet itself, so that calls can be chained in
  // wire order.
  Packet& u8(int v) {
    bytes += static_cast<char>(v);
    return *this;
  }
  // The high byte goes first, as DNS requires: 0x8180 is written as 0x81, 0x80.
  Packet& u16(int v) { return u8(v >> 8).u8(v & 0xFF); }
  Packet& u32(unsigned v) { return u16(static_cast<int>(v >> 16)).u16(static_cast<int>(v & 0xFFFF)); }
  Packet& raw(const std::string& s) {
    bytes += s;
    return *this;
  }
  // A name as labels with its final zero.
  Packet& name(const std::string& dotted) { return raw(EncodeName(dotted)).u8(0); }
  // A resource record with RDATA `data`.
  Packet& rr(const std::string& owner, int type, const std::string& data) {
    // The class is 1 (IN), the TTL 3600, and the length field is taken from `data`, so a record
    // built here agrees with itself. Several malformed cases shorten `data` or append bytes after
    // the record instead of changing the length.
    return name(owner).u16(type).u16(1).u32(3600).u16(static_cast<int>(data.size())).raw(data);
  }
  // Takes the owner in wire form, which lets a compression pointer such as C0 0C stand where rr
  // would write out the labels.
  Packet& rrRaw(const std::string& ownerBytes, int type, const std::string& data) {
    return raw(ownerBytes).u16(type).u16(1).u32(3600).u16(static_cast<int>(data.size())).raw(data);
  }
};

// A reply header for `id` with no error, one question and `count` answers, and the question.
Packet ReplyHeader(int id, int count, const std::string& question = "example.test", int type = 15) {
  Packet p;
  // 0x8180 marks a reply with recursion desired and available and code 0. With the default
  // question the result is 30 bytes: 12 of header, 14 for the name (1+7+1+4+1) and 4 for type and
  // class. What is appended to it therefore starts at offset 30, on which the pointer cases of the
  // malformed replies rely.
  p.u16(id).u16(0x8180).u16(1).u16(count).u16(0).u16(0).name(question).u16(type).u16(1);
  return p;
}

// Numbers and characters can be mixed, and zeros are kept, which a string literal without an
// explicit length would cut off.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(DNSQuery, BuildsTheQueryMessage) {
  TXMLDNSResolver resolver;
  EXPECT_EQ(resolver.Host, "127.0.0.1");  // the default server is this host
  EXPECT_EQ(resolver.Port, "53");
  EXPECT_LE(resolver.QueryID, 65534);
  // A fixed identifier makes the whole message predictable, so it can be compared byte by byte.
  resolver.QueryID = 0x1234;
  resolver.QueryTypes = {qtMX};
  resolver.BuildQuery("a.b");
  // The identifier, the flags 0x0100 (recursion desired), one question and three zero counts make
  // up the 12 header bytes. The question follows with the labels, the final zero, type 15 (MX) and
  // class 1.
  EXPECT_EQ(resolver.Query, Bytes({0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 1, 'b', 0, 0, 0x0F, 0, 1}));
  // Five bytes of name (1, a, 1, b, 0) and four of type and class.
  EXPECT_EQ(resolver.QuestionLength, 9);

  // One question per type, in type order; no recursion bit when not desired.
  resolver.RecursionDesired = false;
  // MX is named first on purpose: the expected bytes have A (1) before MX (15).
  resolver.QueryTypes = {qtMX, qtA};
  resolver.BuildQuery("a.b");
  // Bytes 2 to 5 are the flags, now zero, and the question count, now two.
  EXPECT_EQ(resolver.Query.substr(2, 4), Bytes({0, 0, 0, 2}));
  EXPECT_EQ(resolver.Query.substr(12), Bytes({1, 'a', 1, 'b', 0, 0, 1, 0, 1, 1, 'a', 1, 'b', 0, 0, 0x0F, 0, 1}));

  // Without a type there is no question to ask, so the query of the previous call must give way to
  // an empty string, not to a bare header.
  resolver.QueryTypes.clear();
  resolver.BuildQuery("a.b");
  EXPECT_EQ(resolver.Query, "");
}

TEST(DNSQuery, ReverseAndInvalidNames) {
  TXMLDNSResolver resolver;
  resolver.QueryTypes = {qtPTR};
  resolver.BuildQuery("1.2.3.4");
  // An IPv4 address asked with PTR has its octets reversed and in-addr.arpa added. The second name
  // is already in that form and must pass unchanged.
  EXPECT_EQ(resolver.Query.substr(12), EncodeName("4.3.2.1.in-addr.arpa") + Bytes({0, 0, 12, 0, 1}));
  resolver.BuildQuery("9.8.in-addr.arpa");
  EXPECT_EQ(resolver.Query.substr(12), EncodeName("9.8.in-addr.arpa") + Bytes({0, 0, 12, 0, 1}));

  // A final dot adds no empty label, while an empty label at the start or in the middle is
  // refused. The 64-character label is one above the DNS limit of 63.
  EXPECT_EQ(EncodeName("mail.example.test."), EncodeName("mail.example.test"));
  for (const std::string& bad : {std::string("a..b"), std::string(".a"), std::string(64, 'x') + ".test"})
    EXPECT_EQ(MessageOf([&] { EncodeName(bad); }), "EncodeName - Invalid domain name [" + bad + "]") << bad;
}

TEST(DNSReply, HeaderChecks) {
  TXMLDNSResolver resolver;
  resolver.QueryID = 0x1234;
  resolver.QueryTypes = {qtMX};
  resolver.BuildQuery("example.test");
  struct Case {
    std::string reply;
    std::string message;
  };
  // The first case has a foreign identifier, and its text names the expected one, 0x1234 = 4660.
  // The next three differ in the low four bits of the fourth byte, the response code: 3, 5 and 9.
  // Their 30 zeros keep the length checks out of the way. In the short replies the closing number
  // need not be the length: 6 and 13 bytes end in 29 and 30.
  const std::vector<Case> cases = {
      {Bytes({0x43, 0x21, 0x81, 0x80}) + std::string(30, '\0'), "Invalid Header Id 4660"},
      {Bytes({0x12, 0x34, 0x81, 0x83}) + std::string(30, '\0'), "DNS Server Reports Query Name Error"},
      {Bytes({0x12, 0x34, 0x81, 0x85}) + std::string(30, '\0'), "DNS Server Reports Query Refused Error"},
      {Bytes({0x12, 0x34, 0x81, 0x89}) + std::string(30, '\0'), "Server Returned Unknown Error"},
      {Bytes({0x12, 0x34}), "Received Packet is too small. Less than 4 bytes 2"},
      {Bytes({0x12, 0x34, 0x81, 0x80, 0, 1}), "Received Packet is too small. Less than 12 bytes 29"},
      {Bytes({0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 1}), "Received Packet is too small. Less than 12 bytes 30"},
  };
  // The cases share one resolver, so a refused reply must leave the identifier and the query as
  // they were for the next one.
  for (const Case& c : cases) EXPECT_EQ(MessageOf([&] { resolver.CheckReply(c.reply); }), c.message);
  EXPECT_EQ(RCodeText(0), "RCode NO Error");
  // The second argument is appended to the text of the first; a code without a text, such as 9,
  // gives an empty string and drops the number.
  EXPECT_EQ(PacketErrorText(6, 7), "Received Packet is too small. 7");
  EXPECT_EQ(PacketErrorText(9, 7), "");
}

TEST(DNSReply, DecodesEverySupportedRecordType) {
  TXMLDNSResolver resolver;
  resolver.QueryID = 7;
  resolver.QueryTypes = {qtANY};
  resolver.BuildQuery("example.test");
  // The two top bits of C0 mark a pointer and the other fourteen hold an offset from the start of
  // the message, here 12, right after the header.
  const std::string pointer = Bytes({0xC0, 0x0C});  // the question name
  // Twelve answers are announced and twelve follow, the AAAA record included. The owners and data
  // mix written names with pointers, so both forms are decoded.
  Packet p = ReplyHeader(7, 12, "example.test", 255);
  p.rrRaw(pointer, 1, Bytes({10, 0, 0, 1}))
      .rr("example.test", 2, EncodeName("ns1.example.test") + '\0')
      .rr("www.example.test", 5, Bytes({3, 'w', 'e', 'b'}) + pointer)
      .rr("example.test", 6,
          EncodeName("ns1.example.test") + '\0' + EncodeName("admin.example.test") + '\0' +
              Packet().u32(2024).u32(7200).u32(600).u32(86400).u32(300).bytes)
      .rr("example.test", 11, Bytes({10, 0, 0, 1, 6, 0x40, 0x01}))
      .rr("1.0.0.10.in-addr.arpa", 12, EncodeName("host.example.test") + '\0')
      .rr("example.test", 13, Bytes({3, 'x', '8', '6', 5, 'L', 'i', 'n', 'u', 'x'}))
      .rr("example.test", 14, EncodeName("r.example.test") + '\0' + EncodeName("e.example.test") + '\0')
      .rr("example.test", 28, std::string(16, '\1'))  // AAAA: no class, skipped
      .rr("example.test", 15, Bytes({0, 10, 2, 'm', 'x'}) + pointer)
      .rr("example.test", 16, Bytes({2, 'a', 'b', 2, 'c', 'd'}))
      .rr("long.example.test", 16, Bytes({200}) + std::string(200, 'z'));
  resolver.CheckReply(p.bytes);

  const TQueryResult& r = resolver.Results;
  EXPECT_EQ(r.QName, "example.test");
  EXPECT_EQ(r.QType, 255);
  EXPECT_EQ(r.QClass, 1);
  // The AAAA record leaves no gap: MX is the tenth record sent but stands at index 8. Items counts
  // from zero.
  ASSERT_EQ(r.Count(), 11);

  auto* a = dynamic_cast<TARecord*>(r.Items(0));
  ASSERT_TRUE(a);
  // The owner was sent as the pointer, so this is the name read from the question.
  EXPECT_EQ(a->RRName, "example.test");
  EXPECT_EQ(a->Address, "10.0.0.1");
  EXPECT_EQ(a->TypeIndex, qtA);
  EXPECT_EQ(a->TTL, 3600);
  EXPECT_EQ(a->RDLength, 4);
  EXPECT_EQ(dynamic_cast<TNSRecord*>(r.Items(1))->Value, "ns1.example.test");
  // The data holds the label "web" and then the pointer, so one name is put together from two
  // places.
  EXPECT_EQ(dynamic_cast<TNAMERecord*>(r.Items(2))->Value, "web.example.test");
  auto* soa = dynamic_cast<TSOARecord*>(r.Items(3));
  ASSERT_TRUE(soa);
  EXPECT_EQ(soa->MName, "ns1.example.test");
  EXPECT_EQ(soa->RName, "admin.example.test");
  // Comparing the five numbers as one vector shows a swap between neighbouring fields in a single
  // failure.
  EXPECT_EQ(std::vector<std::uint32_t>({soa->Serial, soa->Refresh, soa->Retry, soa->Expire, soa->Minimum}),
            std::vector<std::uint32_t>({2024, 7200, 600, 86400, 300}));
  auto* wks = dynamic_cast<TWKSRecord*>(r.Items(4));
  ASSERT_TRUE(wks);
  EXPECT_EQ(wks->Address, "10.0.0.1");
  EXPECT_EQ(wks->Protocol, 6);
  // The bit map is what remains of the data after four address bytes and one protocol byte: 7 - 5
  // = 2 bytes.
  EXPECT_EQ(wks->BitMap, Bytes({0x40, 0x01}));
  EXPECT_EQ(dynamic_cast<TPTRRecord*>(r.Items(5))->Value, "host.example.test");
  auto* hinfo = dynamic_cast<THINFORecord*>(r.Items(6));
  ASSERT_TRUE(hinfo);
  EXPECT_EQ(hinfo->CPU, "x86");
  EXPECT_EQ(hinfo->OS, "Linux");
  EXPECT_EQ(hinfo->Text, "x86\r\nLinux");
  auto* minfo = dynamic_cast<TMINFORecord*>(r.Items(7));
  ASSERT_TRUE(minfo);
  EXPECT_EQ(minfo->RMailbox, "r.example.test");
  EXPECT_EQ(minfo->EMailbox, "e.example.test");
  auto* mx = dynamic_cast<TMXRecord*>(r.Items(8));
  ASSERT_TRUE(mx);
  EXPECT_EQ(mx->Preference, 10);
  EXPECT_EQ(mx->Exchange, "mx.example.test");
  // Separate strings of one record are joined with CR LF, as with the two HINFO strings above.
  EXPECT_EQ(dynamic_cast<TTextRecord*>(r.Items(9))->Text, "ab\r\ncd");
  // The length byte 200 is above 127, so this fails if it is read as a signed char.
  EXPECT_EQ(dynamic_cast<TTextRecord*>(r.Items(10))->Text, std::string(200, 'z'));
}

TEST(DNSReply, ReadNameFollowsPointersBack) {
  // Header (12 bytes), then "example.test" at offset 12, then "mx" and a pointer to it.
  const std::string data = std::string(12, '\0') + EncodeName("example.test") + '\0' + Bytes({2, 'm', 'x', 0xC0, 0x0C, 0xC0, 0x0C});
  // Positions count from 1 while pointers count from 0: position 13 and pointer 0x0C mean the same
  // byte. The written name takes 14 bytes, so reading goes on at 27. Following a pointer must not
  // move the position to its target.
  int pos = 13;
  EXPECT_EQ(ReadName(data, pos), "example.test");
  EXPECT_EQ(pos, 27);
  EXPECT_EQ(ReadName(data, pos), "mx.example.test");
  EXPECT_EQ(pos, 32);  // two bytes after the pointer
  EXPECT_EQ(ReadName(data, pos), "example.test");
  EXPECT_EQ(pos, 34);
  // The root name, also as the very last byte of the data (a null MX exchange).
  std::string root = Bytes({0});
  // The single byte is the whole data, so reading has to accept a name that ends exactly at the
  // end and leave the position one past it.
  pos = 1;
  EXPECT_EQ(ReadName(root, pos), "");
  EXPECT_EQ(pos, 2);
}

TEST(DNSReply, MalformedRepliesAreRefused) {
  struct Case {
    const char* what;
    std::string body;  // after the header and question of ReplyHeader
    int count;
    std::string message;
  };
  const std::string header = ReplyHeader(9, 0).bytes;  // the question name starts at position 13
  // The number in the expected text shows which step refused the reply: 2 or 3 while reading a
  // name, 4 in the fixed fields after the owner, 5 for a data length beyond the reply, 6 for
  // fields inside the data. In "MX name past its data" the label would still fit into the reply,
  // and in "CNAME name cut by its length" the final zero lies just behind the data; names in
  // record data must end within that data.
  const std::vector<Case> cases = {
      {"pointer to itself", Bytes({0xC0, 30}) + Packet().u16(1).u16(1).u32(1).u16(0).bytes, 1, "Invalid Packet Size 2"},
      {"pointer forward", Bytes({0xC0, 40}) + Packet().u16(1).u16(1).u32(1).u16(0).bytes + std::string(20, '\0'), 1,
       "Invalid Packet Size 2"},
      // "x" then a pointer back to the "x": each jump points earlier than itself, yet loops.
      {"pointer loop", Bytes({1, 'x', 0xC0, 30}) + Packet().u16(1).u16(1).u32(1).u16(0).bytes, 1, "Invalid Packet Size 2"},
      {"pointer missing its second byte", Bytes({0xC0}), 1, "Invalid Packet Size 2"},
      {"pointer outside the reply", Bytes({0xFF, 0xFF}), 1, "Invalid Packet Size 2"},
      {"label past the end", Bytes({40, 'a', 'b'}), 1, "Invalid Packet Size 3"},
      {"name without its end", Bytes({1, 'a'}), 1, "Invalid Packet Size 2"},
      {"truncated record header", Bytes({0, 0, 1, 0}), 1, "Invalid Packet Size 4"},
      {"data longer than the reply", Packet().u8(0).u16(1).u16(1).u32(1).u16(50).raw("abcd").bytes, 1,
       "Invalid Packet Size 5"},
      {"more records than the reply holds", Packet().rr("a.test", 1, Bytes({1, 2, 3, 4})).bytes, 3,
       "Invalid Packet Size 2"},
      {"MX without preference", Packet().rr("a.test", 15, Bytes({0})).bytes, 1, "Invalid Packet Size 6"},
      {"MX name past its data", Packet().rr("a.test", 15, Bytes({0, 1, 5, 'a'})).bytes + "bcdef", 1,
       "Invalid Packet Size 3"},
      {"SOA numbers cut", Packet().rr("a.test", 6, Bytes({0, 0}) + Packet().u32(1).bytes).bytes, 1,
       "Invalid Packet Size 6"},
      {"CNAME name cut by its length", Packet().rr("a.test", 5, Bytes({3, 'a', 'b', 'c'})).bytes + Bytes({0}), 1,
       "Invalid Packet Size 2"},
  };
  for (const Case& c : cases) {
    TXMLDNSResolver resolver;
    // The identifier has to match the header, or the case would end at "Invalid Header Id" before
    // a record is read.
    resolver.QueryID = 9;
    Packet reply;
    reply.raw(header).raw(c.body);
    // Set the answer count.
    reply.bytes[6] = static_cast<char>(c.count >> 8);
    reply.bytes[7] = static_cast<char>(c.count & 0xFF);
    EXPECT_EQ(MessageOf([&] { resolver.CheckReply(reply.bytes); }), c.message) << c.what;
  }

  // A name longer than 255 bytes built from pointers back to ever earlier labels.
  std::string data = std::string(12, '\0');
  // The first name takes 7 bytes (label and zero), the later ones 8 (label and pointer), which is
  // why the second points 7 bytes back and the others 8. No pointer loops or leaves the data, so
  // the length limit alone can stop the reading: 60 labels of 6 bytes and a zero make 361.
  for (int i = 0; i < 60; ++i) {
    const int here = static_cast<int>(data.size());
    data += Bytes({5, 'a', 'b', 'c', 'd', 'e'});
    if (i == 0) data += Bytes({0});
    else {
      const int previous = here - (i == 1 ? 7 : 8);
      // Offsets grow past 255, so the high bits go into the first byte: the last pointer, to 475 =
      // 0x1DB, is written as C1 DB.
      data += Bytes({0xC0 | previous >> 8, previous & 0xFF});
    }
  }
  // The last name starts 8 bytes before the end, which is size - 7 when counting from 1.
  int pos = static_cast<int>(data.size()) - 7;
  EXPECT_EQ(MessageOf([&] { ReadName(data, pos); }), "Invalid Packet Size 3");
}

TEST(DNSReply, RecordCountsAreSummedInFull) {
  // 65535 answers and 1 authority record: a 16-bit sum would be 0 and hide the bad reply.
  TXMLDNSResolver resolver;
  resolver.QueryID = 9;
  Packet reply = ReplyHeader(9, 0xFFFF);
  // Bytes 8 and 9 hold the authority count, high byte first. One record is really there, so
  // reading must fail at the second.
  reply.bytes[9] = 1;
  reply.rr("a.test", 1, Bytes({1, 2, 3, 4}));
  EXPECT_EQ(MessageOf([&] { resolver.CheckReply(reply.bytes); }), "Invalid Packet Size 2");
}

TEST(DNSReply, CharStringsStopAtTheEnd) {
  std::string data = Bytes({5, 'a', 'b'});
  int pos = 1;
  EXPECT_EQ(ReadCharString(data, pos), "ab");  // cut at the end of the data
  // The position advances by the announced length, 1 + 1 + 5 = 7, although two characters were
  // there. A read that starts beyond the data gives an empty string and stays where it is, where
  // ReadName would refuse.
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(ReadCharString(data, pos), "");
  EXPECT_EQ(pos, 7);
}

// A resolver holding the records of an MX reply.
void LoadReply(TXMLDNSResolver& resolver, int count, const Packet& records) {
  // Must equal the identifier given to ReplyHeader below. `count` must not exceed the records
  // passed, since CheckReply throws for a missing one.
  resolver.QueryID = 5;
  resolver.Query.clear();
  Packet reply = ReplyHeader(5, count);
  reply.raw(records.bytes);
  resolver.CheckReply(reply.bytes);
}

TEST(MXHosts, SortedByPreferenceWithAddresses) {
  TWideStrings hosts;
  TXMLDNSResolver resolver;
  LoadReply(resolver, 5,
            Packet()
                .rr("example.test", 15, Bytes({0, 20}) + EncodeName("mx1.example.test") + '\0')
                .rr("example.test", 15, Bytes({0, 10}) + EncodeName("mx2.example.test") + '\0')
                .rr("example.test", 15, Bytes({0, 30}) + EncodeName("mx3.example.test") + '\0')
                .rr("mx2.example.test", 1, Bytes({10, 0, 0, 2}))
                .rr("mx3.example.test", 1, Bytes({10, 0, 0, 3})));
  // The lone A record for mx3 differs only by its name: a second address would be added.
  // An address keeps the exchanger's name, which its certificate carries.
  ExtractMXHosts(resolver, hosts, "example.test");
  // Preferences 10, 20 and 30 give the order mx2, mx1, mx3. The reply has no address for mx1, so
  // its bare name is kept at its place.
  EXPECT_EQ(hosts.GetCommaText(), "10.0.0.2=mx2.example.test,mx1.example.test,10.0.0.3=mx3.example.test");
  // The preference travels with the entry as its data.
  EXPECT_EQ(hosts.GetData(0), 10);

  LoadReply(resolver, 3,
            Packet()
                .rr("example.test", 15, Bytes({0, 10}) + EncodeName("mx.example.test") + '\0')
                .rr("mx.example.test", 1, Bytes({10, 0, 0, 7}))
                .rr("mx.example.test", 1, Bytes({10, 0, 0, 8})));
  // The same list is passed again, so entries of the previous reply must be gone. An exchanger
  // with two addresses gives two entries.
  ExtractMXHosts(resolver, hosts, "example.test");
  EXPECT_EQ(hosts.GetCommaText(), "10.0.0.7=mx.example.test,10.0.0.8=mx.example.test");

  LoadReply(resolver, 2, Packet().rr("example.test", 1, Bytes({10, 0, 0, 5})).rr("example.test", 1, Bytes({10, 0, 0, 6})));
  // Without an MX record the addresses of the domain itself serve as mail hosts.
  ExtractMXHosts(resolver, hosts, "example.test");
  EXPECT_EQ(hosts.GetCommaText(), "10.0.0.5=example.test,10.0.0.6=example.test");

  LoadReply(resolver, 0, Packet());
  // Emptied by hand, so that the extraction certainly starts without records. What is left to use
  // is the domain name.
  resolver.Results.Clear();
  ExtractMXHosts(resolver, hosts, "example.test");
  EXPECT_EQ(hosts.GetCommaText(), "example.test");
}

}  // namespace
}  // namespace voxa
