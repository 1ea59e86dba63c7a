// DNS record decoding, names and character-strings, and the error texts.
#include "net/DNSRecords.h"

#include <algorithm>

#include "foundation/TraceLog.h"
#include "platform/Exception.h"
#include "platform/rtl/Format.h"

namespace voxa {

namespace {

// Values of "Invalid Packet Size %d", naming the check that failed: 2 a name byte or pointer
// outside the reply or a pointer that does not point back, 3 a label past the end of the
// reply or a name over 255 bytes, 4 a record's fixed fields, 5 its data, 6 a field inside
// the data past the end of it.
[[noreturn]] void RaisePacketSize(int Check) { throw Exception(PacketErrorText(2, Check)); }

// Positions count from 1, so the first byte of a reply is at Pos 1 and is read from index 0.
std::uint8_t ByteAt(std::string_view Data, int Pos) {
  if (Pos < 1 || Pos > static_cast<int>(Data.size())) RaisePacketSize(2);
  return static_cast<std::uint8_t>(Data[static_cast<std::size_t>(Pos - 1)]);
}

// The big-endian value of Size bytes at the 1-based Pos; raises with Check when they are not all in Data.
std::uint32_t BigEndian(std::string_view Data, int Pos, int Size, int Check) {
  // Pos + Size - 1 is the last byte needed: four bytes at 9 need a Data of at least 12 bytes.
  if (Pos < 1 || Pos + Size - 1 > static_cast<int>(Data.size())) RaisePacketSize(Check);
  std::uint32_t value = 0;
  // The cast keeps a byte such as 0xC0 from being sign-extended into the bits already collected.
  // The bytes 01 2C give 1 * 256 + 44 = 300.
  for (int i = 0; i < Size; ++i) value = value << 8 | static_cast<std::uint8_t>(Data[static_cast<std::size_t>(Pos - 1 + i)]);
  return value;
}

// "%d.%d.%d.%d" of the first four bytes of Bytes, missing bytes counting as 0.
std::string DottedAddress(std::string_view Bytes) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(i < Bytes.size() ? static_cast<std::uint8_t>(Bytes[i]) : 0);
  }
  return text;
}

// Types without a class here, such as 3 (MD) or 10 (NULL), give nullptr, on which Add skips the
// record.
std::unique_ptr<TResultRecord> RecordOfType(std::uint16_t Type) {
  switch (Type) {
    case 1: return std::make_unique<TARecord>();
    case 2: return std::make_unique<TNSRecord>();
    case 5: return std::make_unique<TNAMERecord>();
    case 6: return std::make_unique<TSOARecord>();
    case 11: return std::make_unique<TWKSRecord>();
    case 12: return std::make_unique<TPTRRecord>();
    case 13: return std::make_unique<THINFORecord>();
    case 14: return std::make_unique<TMINFORecord>();
    case 15: return std::make_unique<TMXRecord>();
    case 16: return std::make_unique<TTextRecord>();
    default: return nullptr;
  }
}

}  // namespace

// The enum counts from 0, so adding 1 gives the wire code: qtA 0 becomes 1, qtTXT 15 becomes 16.
// qtANY is 16 and would become 17, hence its own case.
std::uint16_t DNSQueryTypeCode(TDNSQueryType Type) { return Type == qtANY ? 255 : static_cast<std::uint16_t>(Type + 1); }

void TResultRecord::ReadData(std::string_view, int) {}

void TRDATARecord::ReadData(std::string_view, int) {
  // Works on RData, which Add must therefore fill before it calls ReadData.
  if (!RData.empty()) Address = DottedAddress(RData);
}

void TNAMERecord::ReadData(std::string_view Data, int Offset) { Value = ReadName(Data, Offset); }

void TMXRecord::ReadData(std::string_view Data, int Offset) {
  Preference = static_cast<std::uint16_t>(BigEndian(Data, Offset, 2, 6));
  int pos = Offset + 2;
  Exchange = ReadName(Data, pos);
}

void TTextRecord::ReadData(std::string_view Data, int Offset) {
  // Ends at a zero length byte or at the end of Data, where ReadCharString also returns an empty
  // string. Every other pass moves pos by at least two bytes, so the loop terminates. The data 03
  // "abc" 02 "de" gives "abc", CR LF, "de".
  for (int pos = Offset;;) {
    const std::string part = ReadCharString(Data, pos);
    if (part.empty()) break;
    if (!Text.empty()) Text += "\r\n";
    Text += part;
  }
}

void THINFORecord::ReadData(std::string_view Data, int Offset) {
  // Offset is passed by value, so the strings can be read a second time from the same start. With
  // the data 00 05 "Linux", Text stays empty and so does CPU, but OS is still "Linux", because
  // reading an empty string steps over its length byte.
  TTextRecord::ReadData(Data, Offset);
  int pos = Offset;
  CPU = ReadCharString(Data, pos);
  OS = ReadCharString(Data, pos);
}

void TMINFORecord::ReadData(std::string_view Data, int Offset) {
  // ReadName moves the local Offset past the first name, which is where the second one starts.
  RMailbox = ReadName(Data, Offset);
  EMailbox = ReadName(Data, Offset);
}

void TSOARecord::ReadData(std::string_view Data, int Offset) {
  int pos = Offset;
  MName = ReadName(Data, pos);
  RName = ReadName(Data, pos);
  // The two names vary in length, so the numbers are found from where the second name ended: five
  // values of four bytes at pos + 0 to pos + 16.
  Serial = BigEndian(Data, pos, 4, 6);
  Refresh = BigEndian(Data, pos + 4, 4, 6);
  Retry = BigEndian(Data, pos + 8, 4, 6);
  Expire = BigEndian(Data, pos + 12, 4, 6);
  Minimum = BigEndian(Data, pos + 16, 4, 6);
}

void TWKSRecord::ReadData(std::string_view, int) {
  Address = DottedAddress(RData);
  Protocol = RData.size() > 4 ? static_cast<std::uint8_t>(RData[4]) : 0;
  BitMap = RData.size() > 5 ? RData.substr(5) : std::string();
}

// After the owner name come ten fixed bytes: type 2, class 2, TTL 4, data length 2. Pos moves past
// them and the data only when the record is complete or skipped. The record joins the list last,
// so one whose data raises is never listed.
TResultRecord* TQueryResult::Add(std::string_view Data, int& Pos) {
  const std::string name = ReadName(Data, Pos);
  const auto type = static_cast<std::uint16_t>(BigEndian(Data, Pos, 2, 4));
  const auto rrClass = static_cast<std::uint16_t>(BigEndian(Data, Pos + 2, 2, 4));
  const auto ttl = static_cast<std::int32_t>(BigEndian(Data, Pos + 4, 4, 4));
  const auto length = static_cast<int>(BigEndian(Data, Pos + 8, 2, 4));
  const int dataPos = Pos + 10;
  // dataPos + length - 1 is the last data byte. With dataPos 41 and length 10 the reply needs 50
  // bytes; a zero length at the very end passes.
  if (dataPos + length - 1 > static_cast<int>(Data.size())) RaisePacketSize(5);
  std::unique_ptr<TResultRecord> record = RecordOfType(type);
  if (!record) {
    if (LogWarningEnabled)
      LogWarning(Logger, nullptr, "TXMLSMTP",
                 "TQueryResult.Add - Unknown RRType[" + std::to_string(type) + "] RRName[" + name + "]");
    // The length field alone is enough to step over an unknown type, so the records after it can
    // still be decoded.
    Pos += length + 10;
    return nullptr;
  }
  record->TypeIndex = static_cast<std::uint8_t>(type - 1);
  record->RRClass = rrClass;
  record->RRName = name;
  record->TTL = ttl;
  record->RData = std::string(Data.substr(static_cast<std::size_t>(dataPos - 1), static_cast<std::size_t>(length)));
  record->RDLength = length;
  // The reply is cut only at its end. Compression pointers count from the start of the reply and
  // need those earlier bytes, while no field can read into the next record.
  record->ReadData(Data.substr(0, static_cast<std::size_t>(dataPos - 1 + length)), dataPos);
  Pos += length + 10;
  items_.push_back(std::move(record));
  // The list keeps ownership; the pointer is valid until Clear or the end of the TQueryResult.
  // Adding more records does not move it.
  return items_.back().get();
}

TResultRecord* TQueryResult::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(Index)].get();
}

std::string EncodeName(std::string_view Name) {
  std::string_view name = Name;
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return "";
  // The labels take one byte more than the dotted text and the final zero another, so 253
  // characters make 255 bytes, the limit for a name on the wire.
  if (name.size() > 253) throw Exception("EncodeName - Invalid domain name [" + std::string(Name) + "]");
  std::string labels;
  while (true) {
    const std::size_t dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    // A label's length byte must not be read as a pointer, and an empty label would end the name.
    if (part.empty() || part.size() > 63) throw Exception("EncodeName - Invalid domain name [" + std::string(Name) + "]");
    labels += static_cast<char>(part.size());
    labels += part;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return labels;
}

std::string EncodeReverseName(std::string_view Address) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = Address;;) {
    const std::size_t dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  std::string reversed;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) reversed.append(*it).append(".");
  return EncodeName(reversed + "in-addr.arpa");
}

std::string ReadName(std::string_view Data, int& Pos) {
  const int length = static_cast<int>(Data.size());
  std::string name;
  int resume = 0;
  // Each pointer taken lowers floor to its target, so targets strictly decrease and the walk must
  // end.
  int floor = Pos;  // a pointer must point before every label read so far
  for (;;) {
    std::uint8_t b = ByteAt(Data, Pos);
    while ((b & 0xC0) == 0xC0) {
      // The low 14 bits are an offset from 0, and adding 1 makes it a position: C0 10 is offset
      // 16, position 17.
      const int target = ((b & 0x3F) << 8 | ByteAt(Data, Pos + 1)) + 1;
      if (target >= floor) RaisePacketSize(2);
      // Only the first pointer sets the place to continue, at its second byte. For a pointer at
      // 40, resume is 41 and the caller gets Pos 42, however many jumps follow.
      if (resume == 0) resume = Pos + 1;
      floor = target;
      Pos = target;
      b = ByteAt(Data, Pos);
    }
    if (b == 0) break;
    if (Pos + b > length) RaisePacketSize(3);
    // Pos is the 1-based place of the length byte, so as a 0-based index it is the first byte of
    // the label.
    name.append(Data.substr(static_cast<std::size_t>(Pos), b)).append(".");
    if (name.size() > 255) RaisePacketSize(3);
    Pos += b + 1;
  }
  if (!name.empty()) name.pop_back();
  if (resume > 0) Pos = resume;
  // Pos stands on the closing zero byte, or on the second byte of the first pointer; one more step
  // leaves the name.
  Pos += 1;
  return name;
}

std::string ReadCharString(std::string_view Data, int& Pos) {
  const int length = static_cast<int>(Data.size());
  // A length byte in the last place has no text after it, so it too reads as empty, and Pos stays
  // where it is.
  if (Pos < 1 || Pos >= length) return "";
  const int b = static_cast<std::uint8_t>(Data[static_cast<std::size_t>(Pos - 1)]);
  const std::string text(Data.substr(static_cast<std::size_t>(Pos), static_cast<std::size_t>(std::min(b, length - Pos))));
  // Moves by the stated length even when the text was cut, which may put Pos past the end. In 10
  // bytes, a length of 5 at position 8 yields two bytes and Pos 14; the next call returns an empty
  // string.
  Pos += b + 1;
  return text;
}

std::string PacketErrorText(int Kind, int Value) {
  static constexpr const char* kTexts[] = {
      "Invalid Query Count %d",
      "Invalid Packet Size %d",
      "Received Packet is too small. Less than 4 bytes %d",
      "Invalid Header Id %d",
      "Received Packet is too small. Less than 12 bytes %d",
      "Received Packet is too small. %d",
  };
  if (Kind < 1 || Kind > 6) return "";
  return Format(kTexts[Kind - 1], {Value});
}

// The table is indexed by the reply code itself, so its order must stay that of the wire values 0
// to 5.
std::string RCodeText(int RCode) {
  static constexpr const char* kTexts[] = {
      "RCode NO Error",
      "DNS Server Reports Query Format Error",
      "DNS Server Reports Query Server Error",
      "DNS Server Reports Query Name Error",
      "DNS Server Reports Query Not Implemented Error",
      "DNS Server Reports Query Refused Error",
  };
  if (RCode < 0 || RCode > 5) return "Server Returned Unknown Error";
  return kTexts[RCode];
}

}  // namespace voxa
