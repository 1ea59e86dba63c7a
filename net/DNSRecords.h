// The DNS message pieces of the resolver (RFC 1035): record types, the decoded resource
// records and their collection, name and character-string readers, name encoders and the
// error texts. Readers take 1-based positions into the reply and check every length,
// offset and compression pointer against it: a malformed reply raises, never over-reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"

namespace voxa {

/// The record types the resolver asks for (value order); DNSQueryTypeCode gives the wire code.
enum TDNSQueryType : std::uint8_t {
  qtA, qtNS, qtMD, qtMF, qtCNAME, qtSOA, qtMB, qtMG, qtMR, qtNULL, qtWKS, qtPTR, qtHINFO, qtMINFO, qtMX, qtTXT, qtANY
};
/// The record type code of a query type (1..16, ANY 255).
std::uint16_t DNSQueryTypeCode(TDNSQueryType Type);

/// One decoded resource record.
class TResultRecord : public TObject {
 public:
  /// The record's type code minus 1 (its TDNSQueryType value).
  std::uint8_t TypeIndex = 0;
  /// The record's class (1: IN).
  std::uint16_t RRClass = 0;
  /// The owner name.
  std::string RRName;
  /// Seconds the record may be kept.
  std::int32_t TTL = 0;
  /// The record data bytes.
  std::string RData;
  /// The length of RData.
  std::int32_t RDLength = 0;
  /// Decodes the type's fields; Data is the reply cut after this record's data, Offset the
  /// 1-based position of the data in it.
  virtual void ReadData(std::string_view Data, int Offset);
};

/// A record whose data starts with an IPv4 address.
class TRDATARecord : public TResultRecord {
 public:
  /// "%d.%d.%d.%d" of the first four data bytes (missing bytes count as 0); empty without data.
  std::string Address;
  void ReadData(std::string_view Data, int Offset) override;
};

/// A (1).
class TARecord : public TRDATARecord {};

/// A record holding one domain name: CNAME (5).
class TNAMERecord : public TResultRecord {
 public:
  /// The name the record holds.
  std::string Value;
  void ReadData(std::string_view Data, int Offset) override;
};

/// NS (2).
class TNSRecord : public TNAMERecord {};
/// PTR (12).
class TPTRRecord : public TNAMERecord {};

/// MX (15).
class TMXRecord : public TResultRecord {
 public:
  /// The mail host's name.
  std::string Exchange;
  /// Lower is preferred.
  std::uint16_t Preference = 0;
  void ReadData(std::string_view Data, int Offset) override;
};

/// TXT (16): the character-strings joined by CR LF, up to the first empty one.
class TTextRecord : public TResultRecord {
 public:
  /// The character-strings, joined by CR LF.
  std::string Text;
  void ReadData(std::string_view Data, int Offset) override;
};

/// HINFO (13): Text as TXT, then CPU and OS from the first two character-strings.
class THINFORecord : public TTextRecord {
 public:
  /// The first and second character-strings.
  std::string CPU;
  std::string OS;
  void ReadData(std::string_view Data, int Offset) override;
};

/// MINFO (14).
class TMINFORecord : public TResultRecord {
 public:
  /// The responsible and the error mailbox, in wire order.
  std::string RMailbox;
  std::string EMailbox;
  void ReadData(std::string_view Data, int Offset) override;
};

/// SOA (6); read in the wire order MName, RName, Serial, Refresh, Retry, Expire, Minimum.
class TSOARecord : public TResultRecord {
 public:
  /// The zone's numbers (Refresh, Retry, Expire and Minimum in seconds) and its two names.
  std::uint32_t Serial = 0;
  std::uint32_t Minimum = 0;
  std::uint32_t Refresh = 0;
  std::uint32_t Retry = 0;
  std::string MName;
  std::string RName;
  std::uint32_t Expire = 0;
  void ReadData(std::string_view Data, int Offset) override;
};

/// WKS (11).
class TWKSRecord : public TResultRecord {
 public:
  /// "%d.%d.%d.%d" of the first four data bytes (missing bytes count as 0).
  std::string Address;
  /// The fifth data byte; 0 when missing.
  std::uint16_t Protocol = 0;
  /// The data bytes after the fifth.
  std::string BitMap;
  void ReadData(std::string_view Data, int Offset) override;
};

/// The records of one reply and its echoed question.
class TQueryResult {
 public:
  explicit TQueryResult(TObject* Owner = nullptr) : owner_(Owner) {}

  /// The question name, class and type the reply echoes.
  std::string QName;
  std::uint16_t QClass = 0;
  std::uint16_t QType = 0;

  /// Decodes the record at Pos and moves Pos past it; nullptr (the record skipped) for a type without a class.
  TResultRecord* Add(std::string_view Data, int& Pos);
  /// The record at Index (0-based); nullptr outside the list.
  TResultRecord* Items(int Index) const;
  /// Number of records.
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  /// Removes every record.
  void Clear() { items_.clear(); }
  /// The owner given at creation.
  TObject* GetOwner() const noexcept { return owner_; }

 private:
  TObject* owner_;
  std::vector<std::unique_ptr<TResultRecord>> items_;
};

/// The dotted name as labels (length byte and bytes), without the final zero. A final dot is
/// ignored; an empty inner label, a label over 63 bytes or a name over 253 bytes raises.
std::string EncodeName(std::string_view Name);
/// The parts of a dotted address in reverse order, then "in-addr" and "arpa", as labels.
std::string EncodeReverseName(std::string_view Address);
/// Reads a (possibly compressed) name at Pos and moves Pos past it. Compression pointers must
/// point before the labels read so far, so that no chain can loop.
std::string ReadName(std::string_view Data, int& Pos);
/// Reads a character-string at Pos (cut at the end of Data) and moves Pos past it; empty at the end.
std::string ReadCharString(std::string_view Data, int& Pos);
/// The packet error text of Kind (1..6) filled with Value; empty for another Kind.
std::string PacketErrorText(int Kind, int Value);
/// The text of a reply code.
std::string RCodeText(int RCode);

}  // namespace voxa
