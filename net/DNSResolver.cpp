// The DNS client: query building, sending, reply checking and decoding.
#include "net/DNSResolver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "foundation/Buffer.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "net/SocketAddress.h"
#include "net/SocketErrors.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// High byte first, the byte order of DNS messages.
void AppendWord(std::string& S, std::uint16_t Value) {
  S += static_cast<char>(Value >> 8);
  S += static_cast<char>(Value & 0xFF);
}

// Index counts from 0, unlike the positions of ReadName and TQueryResult::Add. Nothing is checked
// here: the caller must know that Index + 1 is inside S.
std::uint16_t WordAt(std::string_view S, std::size_t Index) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(S[Index]) << 8 | static_cast<std::uint8_t>(S[Index + 1]));
}

std::uint16_t RandomID(std::mt19937& ids) {
  return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(ids));
}

}  // namespace

TXMLDNSResolver::TXMLDNSResolver() : ids_(std::random_device{}()) {
  Port = "53";
  Host = DefaultDNSServer;
  LogCategory = "TXMLDNSResolver";
  QueryID = RandomID(ids_);
}

// 0x0100 is the recursion-desired bit of the header; every other bit stays 0, which makes a
// standard query. CheckReply later overwrites Flags with those of the reply, so BuildQuery has to
// set them anew each time.
void TXMLDNSResolver::SetFlags() { Flags = RecursionDesired ? 0x0100 : 0; }

void TXMLDNSResolver::BuildQuery(std::string_view Name) {
  SetFlags();
  Query.clear();
  AppendWord(Query, QueryID);
  AppendWord(Query, Flags);
  if (QueryTypes.empty()) {
    // An empty Query is the sign for Resolve that there was nothing to ask.
    Query.clear();
    return;
  }
  AppendWord(Query, static_cast<std::uint16_t>(QueryTypes.size()));
  // The answer, authority and additional counts, all zero, complete the 12-byte header.
  Query.append(6, '\0');
  std::string questions;
  for (TDNSQueryType type : QueryTypes) {
    // A PTR query for a plain address is turned into its reverse name; a name that already
    // contains "in-addr" is sent as given.
    const bool reverse = type == qtPTR && Name.find("in-addr") == std::string_view::npos;
    questions += reverse ? EncodeReverseName(Name) : EncodeName(Name);
    // EncodeName leaves out the zero byte that ends a name.
    questions += '\0';
    AppendWord(questions, DNSQueryTypeCode(type));
    AppendWord(questions, 1);
  }
  Query += questions;
  // IsReplyTo uses this to find the end of the questions. For "example.com" and one type it is 12
  // label bytes + 1 + 2 + 2 = 17, so they fill indexes 12 to 28.
  QuestionLength = static_cast<std::int32_t>(questions.size());
}

void TXMLDNSResolver::CheckReply(std::string_view Reply) {
  // The identifier and the flags need only four bytes. The full header is required after the reply
  // code is checked, so a short error reply still reports its code.
  if (Reply.size() < 4) throw Exception(PacketErrorText(3, static_cast<int>(Reply.size())));
  if (WordAt(Reply, 0) != QueryID) throw Exception(PacketErrorText(4, QueryID));
  Flags = WordAt(Reply, 2);
  if (RCode() != 0) throw Exception(RCodeText(RCode()));
  if (Reply.size() < 12) throw Exception(PacketErrorText(5, 29));
  if (Reply.size() < Query.size()) throw Exception(PacketErrorText(5, 30));
  // Summed in full: a 16-bit sum could wrap to a small count.
  const int count = WordAt(Reply, 6) + WordAt(Reply, 8) + WordAt(Reply, 10);
  if (count > 0 && Reply.size() > 12) ParseReply(Reply, count);
}

bool TXMLDNSResolver::IsReplyTo(std::string_view Reply) const {
  const std::size_t end = 12 + static_cast<std::size_t>(std::max(QuestionLength, 0));
  // Both messages reach to end, which keeps the fixed header reads below inside them.
  if (Query.size() < end || Reply.size() < end) return false;
  if (Reply.substr(0, 2) != std::string_view(Query).substr(0, 2)) return false;
  if ((Reply[2] & 0x80) == 0) return false;  // a query, an echo of ours for one
  if (WordAt(Reply, 4) != WordAt(Query, 4)) return false;
  // The questions as sent: labels (their bytes without regard to case), the zero byte, type, class.
  for (std::size_t pos = 12; pos < end;) {
    // The query sets the pace: its length bytes must match exactly, and only the label text is
    // compared without case.
    for (std::size_t length; (length = static_cast<std::uint8_t>(Query[pos])) != 0; pos += length + 1) {
      if (pos + length + 1 > end || Reply[pos] != Query[pos]) return false;
      for (std::size_t i = pos + 1; i <= pos + length; ++i)
        if (UpCase(Reply[i]) != UpCase(Query[i])) return false;
    }
    if (pos + 5 > end || Reply.substr(pos, 5) != std::string_view(Query).substr(pos, 5)) return false;
    pos += 5;
  }
  return true;
}

std::string TXMLDNSResolver::AwaitReply() {
  sockaddr_in server{};
  socklen_t length = sizeof server;
  CheckSocketResult(getpeername(Handle, reinterpret_cast<sockaddr*>(&server), &length));
  // The deadline is set once, so ignored datagrams use up the waiting time instead of extending
  // it. With a negative TimeOut it has no effect, as Select is then given -1.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int>(TimeOut, 0));
  auto buffer = MakeRef<TBuffer>();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The flags go in as requests and are tested afterwards as results, so each pass sets them
    // again.
    bool readReady = true, writeReady = false, errorFlag = true;
    if (!Select(readReady, writeReady, TimeOut < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(left.count(), 0)),
                errorFlag))
      throw Exception("Timeout");
    if (errorFlag) throw Exception("Error occured while waiting for response");
    if (!readReady) throw Exception("Not ready to read");
    // Large enough for any UDP datagram, so a reply is not cut short.
    buffer->SetCapacity(65536);
    sockaddr_in from{};
    ReceiveFrom(*buffer, 65536, from);
    std::string datagram = buffer->GetAsString();
    // Both addresses and ports are in network byte order and can be compared as they are. A
    // datagram that fails a test is dropped and the wait goes on.
    if (from.sin_addr.s_addr == server.sin_addr.s_addr && from.sin_port == server.sin_port && IsReplyTo(datagram))
      return datagram;
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, "TXMLSMTP",
               "DNS datagram ignored from " + FormatIPAddress(from.sin_addr) + ":" + std::to_string(ntohs(from.sin_port)) +
                   ": no reply to the query sent to " + Host);
  }
}

void TXMLDNSResolver::ParseReply(std::string_view Reply, int Count) {
  Results.Clear();
  // The question starts right after the 12-byte header, at position 13 counted from 1.
  int pos = 13;
  Results.QName = ReadName(Reply, pos);
  if (pos + 3 > static_cast<int>(Reply.size())) throw Exception(PacketErrorText(2, 4));
  // pos is 1-based and WordAt 0-based, hence pos - 1 for the type and pos + 1 for the class. For
  // "example.com" the name ends with pos at 26, so the type is at index 25 and the records start
  // at position 30.
  Results.QType = WordAt(Reply, static_cast<std::size_t>(pos - 1));
  Results.QClass = WordAt(Reply, static_cast<std::size_t>(pos + 1));
  pos += 4;
  // Answer, authority and additional records land in one list. It may hold fewer than Count,
  // because Add skips unknown types.
  for (int i = 0; i < Count; ++i) Results.Add(Reply, pos);
}

void TXMLDNSResolver::Resolve(std::string_view Name, std::string& Status) {
  try {
    Status.clear();
    // A new identifier for every query, so that a reply to an earlier one is never taken.
    QueryID = RandomID(ids_);
    // Outside the inner try: a name that cannot be encoded raises to the caller with context
    // instead of setting Status.
    BuildQuery(Name);
    std::string reply;
    try {
      // Having no query types is therefore reported as DNS_CONNECT_FAILED, like a failed send or a
      // timeout.
      if (Query.empty()) throw Exception(PacketErrorText(1, 0));
      auto buffer = MakeRef<TBuffer>();
      buffer->SetAsString(Query);
      SendBuf(*buffer, static_cast<int>(Query.size()), 0);
      reply = AwaitReply();
    } catch (const Exception& e) {
      if (LogWarningEnabled) LogWarning(Logger, nullptr, "TXMLSMTP", "DNS query failed for DNS " + Host + ": " + e.Message());
      Status = "DNS_CONNECT_FAILED";
      return;
    }
    try {
      // A record that fails to decode raises here after the reply code was found to be 0, so it
      // ends as DNS_SERVER_FAILED; Results keeps the records decoded before it.
      CheckReply(reply);
    } catch (const Exception& e) {
      if (LogWarningEnabled)
        LogWarning(Logger, nullptr, "TXMLSMTP", "DNS resolution failed for DNS " + Host + ": " + e.Message());
      // Only a name error says that the name does not exist; any other failure is the server's.
      Status = RCode() == 3 ? "DNS_FAILED" : "DNS_SERVER_FAILED";
    }
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLDNSResolver.Resolve -");
  }
}

}  // namespace voxa
