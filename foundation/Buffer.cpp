// The byte buffer. Offsets are checked in 64 bits so that no sum of two ints can wrap.
#include "foundation/Buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Utf8.h"
#include "platform/rtl/Streams.h"

namespace voxa {

namespace {

// Implements a byte block whose vector length is the capacity and whose separate size marks the
// bytes in use. Write and CopyFrom check the source, let Reserve grow the block and raise the
// size, then copy; Append and AssignBuffer are built on them. AssignData and ReadFromStream never
// grow, so the capacity must be set first. Checks use the capacity, not the size, and a failed one
// raises through Fail before the copy or access it guards.
[[noreturn]] void Fail(const char* method, const std::string& what) {
  throw EBufferError(std::string("TBuffer.") + method + " - " + what);
}

std::string RangeText(std::int64_t offset, std::int64_t count) {
  return "offset " + std::to_string(offset) + " and count " + std::to_string(count);
}

/// Raises unless Offset..Offset+Count-1 lies within Src's block.
void CheckSourceRange(const char* method, const IBuffer& Src, std::int64_t Offset, std::int64_t Count) {
  // Both checks reject a source whose size was set beyond its own capacity, since Append and
  // AssignBuffer pass that size as Count.
  if (Offset < 0 || Count < 0 || Offset + Count > Src.GetCapacity())
    Fail(method, RangeText(Offset, Count) + " outside the source capacity " + std::to_string(Src.GetCapacity()));
}

}  // namespace

// Bytes past the size but inside the capacity are accepted. With capacity 8 and size 2, a word at
// index 6 passes (6 + 2 = 8) and one at 7 raises.
void TBuffer::CheckRange(const char* method, std::int64_t Offset, std::int64_t Count) const {
  if (Offset < 0 || Count < 0 || Offset + Count > GetCapacity())
    Fail(method, RangeText(Offset, Count) + " outside the capacity " + std::to_string(GetCapacity()));
}

// End is one past the last byte to be written. Growth is exact, with no spare room, so many small
// appends may reallocate each time. The size never shrinks here: with size 8, writing 4 bytes at
// offset 2 gives End 6 and the size stays 8.
void TBuffer::Reserve(const char* method, std::int64_t End) {
  if (End > INT_MAX) Fail(method, "size " + std::to_string(End) + " too large");
  const int end = static_cast<int>(End);
  if (GetCapacity() < end) SetCapacity(end);
  size_ = std::max(size_, end);
}

void TBuffer::Fill(int Count, std::uint8_t Value) {
  // On an empty block this leaves 0, which passes the check and writes nothing. The size is not
  // changed by filling.
  if (Count == 0) Count = GetCapacity();
  CheckRange("Fill", 0, Count);
  if (Count > 0) std::memset(block_.data(), Value, static_cast<std::size_t>(Count));
}

std::uint8_t* TBuffer::GetData() { return block_.empty() ? nullptr : block_.data(); }

const std::uint8_t* TBuffer::GetData() const { return block_.empty() ? nullptr : block_.data(); }

void TBuffer::Append(const IBuffer& Src) { Write(Src, size_, Src.GetSize()); }

void TBuffer::Write(const IBuffer& Src, int Offset, int Count) {
  if (Offset < 0) Fail("Write", "negative offset " + std::to_string(Offset));
  CheckSourceRange("Write", Src, 0, Count);
  Reserve("Write", static_cast<std::int64_t>(Offset) + Count);
  // Src may be this buffer: its block is taken after the growth.
  if (Count > 0) std::memmove(block_.data() + Offset, Src.GetData(), static_cast<std::size_t>(Count));
}

void TBuffer::AssignBuffer(const IBuffer& Src) { CopyFrom(Src, 0, Src.GetSize(), 0); }

void TBuffer::CopyFrom(const IBuffer& Src, int SrcOffset, int Count, int DstOffset) {
  if (DstOffset < 0) Fail("CopyFrom", "negative offset " + std::to_string(DstOffset));
  CheckSourceRange("CopyFrom", Src, SrcOffset, Count);
  Reserve("CopyFrom", static_cast<std::int64_t>(DstOffset) + Count);
  // memmove is needed because Src may be this buffer, with overlapping ranges.
  if (Count > 0)
    std::memmove(block_.data() + DstOffset, Src.GetData() + SrcOffset, static_cast<std::size_t>(Count));
}

void TBuffer::CopyTo(void* Dest, int Count) const {
  CheckRange("CopyTo", 0, Count);
  if (Count > 0) std::memcpy(Dest, block_.data(), static_cast<std::size_t>(Count));
}

int TBuffer::WriteToStream(TStream& Stream, int Count) const {
  CheckRange("WriteToStream", 0, Count);
  if (Count == 0) return 0;
  return static_cast<int>(Stream.Write(block_.data(), Count));
}

std::string TBuffer::GetAsString() const {
  // SetSize and a shrinking SetCapacity can leave the size above the capacity; this check then
  // raises instead of reading past the block.
  CheckRange("GetAsString", 0, size_);
  return std::string(reinterpret_cast<const char*>(block_.data()), static_cast<std::size_t>(size_));
}

std::string TBuffer::GetString(int Pos, int Len) const {
  const int capacity = GetCapacity();
  if (Pos < 0 || Pos > capacity)
    Fail("GetString", "position " + std::to_string(Pos) + " outside the capacity " + std::to_string(capacity));
  if (Len < 0) Fail("GetString", "negative length " + std::to_string(Len));
  if (Len == 0) Len = capacity;
  // Leaves before any pointer is formed, which also covers a block of capacity 0.
  if (Pos == capacity) return {};
  const char* start = reinterpret_cast<const char*>(block_.data()) + Pos;
  const auto available = static_cast<std::size_t>(capacity - Pos);
  // The search is bounded by the capacity, so text without a zero byte ends at the block's end.
  // For the bytes "ab", 0, "cd", Pos 1 with Len 0 gives "b", and Pos 3 with Len 1 gives "c".
  const void* zero = std::memchr(start, 0, available);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : available;
  return std::string(start, std::min(length, static_cast<std::size_t>(Len)));
}

std::string TBuffer::GetAsWideString() const {
  if (size_ == 0) return {};
  CheckRange("GetAsWideString", 0, size_);
  // An odd last byte is dropped: size 5 yields two units.
  std::u16string units(static_cast<std::size_t>(size_ / 2), u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(block_[2 * i] | (block_[2 * i + 1] << 8));
  return Utf16ToUtf8(units);
}

std::uint8_t TBuffer::GetByte(int Index) const {
  CheckRange("GetByte", Index, 1);
  return block_[static_cast<std::size_t>(Index)];
}

std::uint16_t TBuffer::GetWord(int Index) const {
  CheckRange("GetWord", Index, 2);
  const std::uint8_t* p = block_.data() + Index;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t TBuffer::GetLongWord(int Index) const {
  CheckRange("GetLongWord", Index, 4);
  const std::uint8_t* p = block_.data() + Index;
  // Each byte is widened before shifting, because a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// No upper check is made against the capacity; methods that use the size check it themselves.
void TBuffer::SetSize(int Value) {
  if (Value < 0) Fail("SetSize", "negative size " + std::to_string(Value));
  size_ = Value;
}

void TBuffer::AssignData(const void* Src, int Count) {
  CheckRange("AssignData", 0, Count);
  // memmove allows Src to point into this same block. Unlike CopyFrom, the size is then set to
  // exactly Count, even when that is smaller than before.
  if (Count > 0) std::memmove(block_.data(), Src, static_cast<std::size_t>(Count));
  size_ = Count;
}

void TBuffer::ReadFromStream(TStream& Stream, int Count) {
  CheckRange("ReadFromStream", 0, Count);
  // A short read leaves the size at what arrived, not at Count.
  size_ = Count > 0 ? static_cast<int>(Stream.Read(block_.data(), Count)) : 0;
}

void TBuffer::SetAsString(std::string_view S) {
  // Excluding INT_MAX itself keeps length + 1 within an int.
  if (S.size() >= INT_MAX) Fail("SetAsString", "text too long");
  const int length = static_cast<int>(S.size());
  // The extra byte is only reserved, not cleared; SetAsWideString relies on it for its zero byte.
  if (GetCapacity() < length + 1) SetCapacity(length + 1);
  if (length > 0) std::memcpy(block_.data(), S.data(), S.size());
  size_ = length;
}

void TBuffer::SetAsWideString(std::string_view S, bool Unicode) {
  if (!Unicode) {
    SetAsString(S);
    block_[static_cast<std::size_t>(size_)] = 0;
    return;
  }
  const std::u16string units = Utf8ToUtf16(S);
  // The limit keeps two bytes per unit plus the two-byte terminator within an int.
  if (units.size() >= INT_MAX / 2 - 1) Fail("SetAsWideString", "text too long");
  const int length = static_cast<int>(units.size()) * 2;
  if (GetCapacity() < length + 2) SetCapacity(length + 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    block_[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    block_[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  // The terminator lies outside the size: "A" is stored as 41 00 00 00 with size 2.
  block_[static_cast<std::size_t>(length)] = 0;
  block_[static_cast<std::size_t>(length) + 1] = 0;
  size_ = length;
}

void TBuffer::SetByte(int Index, std::uint8_t Value) {
  CheckRange("SetByte", Index, 1);
  block_[static_cast<std::size_t>(Index)] = Value;
}

void TBuffer::SetCapacity(int N) {
  if (N < 0) Fail("SetCapacity", "negative capacity " + std::to_string(N));
  if (N == GetCapacity()) return;
  // Swapping with a fresh vector releases the memory, which resizing to 0 would keep.
  if (N == 0) {
    std::vector<std::uint8_t>().swap(block_);
    return;
  }
  // Added bytes are zero. The block may move, so pointers taken from GetData earlier must be
  // fetched again.
  block_.resize(static_cast<std::size_t>(N));
}

void TBuffer::SetLongWord(int Index, std::uint32_t Value) {
  CheckRange("SetLongWord", Index, 4);
  std::uint8_t* p = block_.data() + Index;
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12, the order GetLongWord reads.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

void TBuffer::SetWord(int Index, std::uint16_t Value) {
  CheckRange("SetWord", Index, 2);
  std::uint8_t* p = block_.data() + Index;
  p[0] = static_cast<std::uint8_t>(Value & 0xFF);
  p[1] = static_cast<std::uint8_t>(Value >> 8);
}

}  // namespace voxa
