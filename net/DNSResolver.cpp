// The DNS client: query building, sending, reply checking and decoding.
#include "net/DNSResolver.h"

#include <random>

#include "foundation/Buffer.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"

namespace voxa {

namespace {

void AppendWord(std::string& S, std::uint16_t Value) {
  S += static_cast<char>(Value >> 8);
  S += static_cast<char>(Value & 0xFF);
}

std::uint16_t WordAt(std::string_view S, std::size_t Index) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(S[Index]) << 8 | static_cast<std::uint8_t>(S[Index + 1]));
}

}  // namespace

TXMLDNSResolver::TXMLDNSResolver() {
  Port = "53";
  Host = DefaultDNSServer;
  LogCategory = "TXMLDNSResolver";
  std::random_device seed;
  QueryID = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65534)(seed));
}

void TXMLDNSResolver::SetFlags() { Flags = RecursionDesired ? 0x0100 : 0; }

void TXMLDNSResolver::BuildQuery(std::string_view Name) {
  SetFlags();
  Query.clear();
  AppendWord(Query, QueryID);
  AppendWord(Query, Flags);
  if (QueryTypes.empty()) {
    Query.clear();
    return;
  }
  AppendWord(Query, static_cast<std::uint16_t>(QueryTypes.size()));
  Query.append(6, '\0');
  std::string questions;
  for (TDNSQueryType type : QueryTypes) {
    const bool reverse = type == qtPTR && Name.find("in-addr") == std::string_view::npos;
    questions += reverse ? EncodeReverseName(Name) : EncodeName(Name);
    questions += '\0';
    AppendWord(questions, DNSQueryTypeCode(type));
    AppendWord(questions, 1);
  }
  Query += questions;
  QuestionLength = static_cast<std::int32_t>(questions.size());
}

void TXMLDNSResolver::CheckReply(std::string_view Reply) {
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

void TXMLDNSResolver::ParseReply(std::string_view Reply, int Count) {
  Results.Clear();
  int pos = 13;
  Results.QName = ReadName(Reply, pos);
  if (pos + 3 > static_cast<int>(Reply.size())) throw Exception(PacketErrorText(2, 4));
  Results.QType = WordAt(Reply, static_cast<std::size_t>(pos - 1));
  Results.QClass = WordAt(Reply, static_cast<std::size_t>(pos + 1));
  pos += 4;
  for (int i = 0; i < Count; ++i) Results.Add(Reply, pos);
}

void TXMLDNSResolver::Resolve(std::string_view Name, std::string& Status) {
  try {
    Status.clear();
    BuildQuery(Name);
    std::string reply;
    try {
      if (Query.empty()) throw Exception(PacketErrorText(1, 0));
      auto buffer = MakeRef<TBuffer>();
      buffer->SetAsString(Query);
      SendBuf(*buffer, static_cast<int>(Query.size()), 0);
      bool readReady = true, writeReady = false, errorFlag = true;
      if (!Select(readReady, writeReady, TimeOut, errorFlag)) throw Exception("Timeout");
      if (errorFlag) throw Exception("Error occured while waiting for response");
      if (!readReady) throw Exception("Not ready to read");
      buffer->SetCapacity(65536);
      Receive(*buffer, 65536, 0);
      if (buffer->GetSize() <= 4) throw Exception("TimedOut");
      reply = buffer->GetAsString();
    } catch (const Exception& e) {
      if (LogWarningEnabled) LogWarning(Logger, nullptr, "TXMLSMTP", "DNS query failed for DNS " + Host + ": " + e.Message());
      Status = "DNS_CONNECT_FAILED";
      return;
    }
    try {
      CheckReply(reply);
    } catch (const Exception& e) {
      if (LogWarningEnabled)
        LogWarning(Logger, nullptr, "TXMLSMTP", "DNS resolution failed for DNS " + Host + ": " + e.Message());
      Status = "DNS_FAILED";
    }
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLDNSResolver.Resolve -");
  }
}

}  // namespace voxa
