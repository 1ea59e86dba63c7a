// TXMLDNSResolver: a DNS client over UDP. It builds a query (RFC 1035) for a set of record
// types, sends it to one server, checks the reply's header and decodes its records into
// Results. The server defaults to this host.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "net/DNSRecords.h"
#include "net/XMLUDPSocket.h"

namespace voxa {

/// The server a resolver asks when none is given.
inline constexpr const char* DefaultDNSServer = "127.0.0.1";

/// The DNS client; one object serves one lookup (with its retries) on the calling thread.
class TXMLDNSResolver : public TXMLUDPSocket {
 public:
  /// Port "53", Host DefaultDNSServer, a random QueryID from a generator seeded by std::random_device.
  TXMLDNSResolver();

  /// Ask the server to recurse.
  bool RecursionDesired = true;
  /// Header flags: the query's when sending, the reply's after CheckReply.
  std::uint16_t Flags = 0;
  /// The identifier of the next query built (0..65534); Resolve draws a new one for each query.
  std::uint16_t QueryID = 0;
  /// The last query message built.
  std::string Query;
  /// Records of the last reply.
  TQueryResult Results;
  /// Byte length of the question section of the last query.
  std::int32_t QuestionLength = 0;
  /// The record types to ask for, one question each.
  std::set<TDNSQueryType> QueryTypes;

  /// Builds Query for Name (empty when QueryTypes is empty). A PTR question for an address
  /// asks for its reverse name.
  void BuildQuery(std::string_view Name);
  /// Flags := the recursion-desired bit when RecursionDesired, else 0.
  void SetFlags();
  /// The reply code of Flags.
  int RCode() const noexcept { return Flags & 15; }
  /// Checks the reply's identifier, code and size, then decodes its records; raises on a refusal.
  void CheckReply(std::string_view Reply);
  /// True when Reply answers the last query built: a response with its identifier and its
  /// question (names without regard to case, types and classes exact). Safe on any bytes.
  bool IsReplyTo(std::string_view Reply) const;
  /// Decodes Count records after the first question into Results.
  void ParseReply(std::string_view Reply, int Count);
  /// Sends the query for Name with a new QueryID and waits up to TimeOut for its reply; a
  /// datagram from another address or port, or one that is no reply to the query, is ignored
  /// and the wait goes on. Status is empty when the reply was accepted, "DNS_CONNECT_FAILED"
  /// when none came, "DNS_FAILED" when the name does not exist (NXDOMAIN), and
  /// "DNS_SERVER_FAILED" when the server reported another error or sent a garbled reply.
  void Resolve(std::string_view Name, std::string& Status);

 private:
  // Waits for the datagram that answers Query, from the connected server.
  std::string AwaitReply();

  std::mt19937 ids_;
};

}  // namespace voxa
