// TBuffer: a reference-counted, growable block of bytes with a size, a capacity and
// little-endian byte, word and long-word accessors; the receive and packet buffer of the
// network clients. Every accessor checks its offsets and counts against the capacity (and
// its source's) and raises EBufferError "TBuffer.<Method> - ..." instead of reading or
// writing outside the block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Interface.h"

namespace voxa {

class TStream;

VOXA_DECLARE_EXCEPTION(EBufferError, Exception);

/// Interface identifier of IBuffer.
inline constexpr const char* IID_IBuffer = "{3226CCA5-EF5D-4BE1-9982-15ED20D67EF6}";

/// The byte buffer's interface (internal: exceptions leave it unchanged).
/// Not thread-safe: one thread at a time. GetData points into the block until its capacity changes.
class IBuffer : public virtual IInterface {
 public:
  /// Sets Count bytes from the start to Value; Count 0 means the whole capacity.
  virtual void Fill(int Count, std::uint8_t Value) = 0;
  /// The block, for reading and writing in place; null while the capacity is 0.
  virtual std::uint8_t* GetData() = 0;
  virtual const std::uint8_t* GetData() const = 0;
  /// Number of bytes in use.
  virtual int GetSize() const = 0;
  /// Number of bytes allocated.
  virtual int GetCapacity() const = 0;
  /// Appends Src's Size bytes at offset Size.
  virtual void Append(const IBuffer& Src) = 0;
  /// Copies Count bytes from the start of Src to Offset, growing the block to fit.
  virtual void Write(const IBuffer& Src, int Offset, int Count) = 0;
  /// Copies Src's Size bytes to the start; Size becomes the larger of both sizes.
  virtual void AssignBuffer(const IBuffer& Src) = 0;
  /// Copies Count bytes of Src from SrcOffset to DstOffset, growing the block to fit.
  virtual void CopyFrom(const IBuffer& Src, int SrcOffset, int Count, int DstOffset) = 0;
  /// Copies Count bytes from the start of the block to Dest.
  virtual void CopyTo(void* Dest, int Count) const = 0;
  /// Writes Count bytes from the start of the block to Stream; returns the count written.
  virtual int WriteToStream(TStream& Stream, int Count) const = 0;
  /// The Size bytes as 8-bit text (zero bytes included).
  virtual std::string GetAsString() const = 0;
  /// The zero-terminated text from byte Pos, cut to Len bytes (Len 0: the capacity).
  virtual std::string GetString(int Pos, int Len) const = 0;
  /// The first Size div 2 UTF-16LE code units, as UTF-8.
  virtual std::string GetAsWideString() const = 0;
  /// The byte at Index.
  virtual std::uint8_t GetByte(int Index) const = 0;
  /// Bytes Index and Index+1, little-endian.
  virtual std::uint16_t GetWord(int Index) const = 0;
  /// Bytes Index to Index+3, little-endian.
  virtual std::uint32_t GetLongWord(int Index) const = 0;
  /// Sets Size; the block is not touched.
  virtual void SetSize(int Value) = 0;
  /// Copies Count bytes from Src to the start of the block (which must hold them); Size := Count.
  virtual void AssignData(const void* Src, int Count) = 0;
  /// Reads up to Count bytes from Stream into the start of the block; Size := the count read.
  virtual void ReadFromStream(TStream& Stream, int Count) = 0;
  /// Stores the bytes of S at the start (growing to Size + 1); Size := their count.
  virtual void SetAsString(std::string_view S) = 0;
  /// Stores S as UTF-16LE with a zero code unit (Unicode) or as 8-bit text with a zero byte.
  virtual void SetAsWideString(std::string_view S, bool Unicode) = 0;
  /// Stores one byte.
  virtual void SetByte(int Index, std::uint8_t Value) = 0;
  /// Reallocates the block to N bytes, keeping the contents that fit; Size is unchanged.
  virtual void SetCapacity(int N) = 0;
  /// Stores 4 bytes little-endian, lowest at Index.
  virtual void SetLongWord(int Index, std::uint32_t Value) = 0;
  /// Stores 2 bytes little-endian, lowest at Index.
  virtual void SetWord(int Index, std::uint16_t Value) = 0;
};

/// The byte buffer; create it with MakeRef<TBuffer>() and hold it as Ref<IBuffer>.
class TBuffer : public TInterfacedObject, public IBuffer {
 public:
  void Fill(int Count, std::uint8_t Value) override;
  std::uint8_t* GetData() override;
  const std::uint8_t* GetData() const override;
  int GetSize() const override { return size_; }
  int GetCapacity() const override { return static_cast<int>(block_.size()); }
  void Append(const IBuffer& Src) override;
  void Write(const IBuffer& Src, int Offset, int Count) override;
  void AssignBuffer(const IBuffer& Src) override;
  void CopyFrom(const IBuffer& Src, int SrcOffset, int Count, int DstOffset) override;
  void CopyTo(void* Dest, int Count) const override;
  int WriteToStream(TStream& Stream, int Count) const override;
  std::string GetAsString() const override;
  std::string GetString(int Pos, int Len) const override;
  std::string GetAsWideString() const override;
  std::uint8_t GetByte(int Index) const override;
  std::uint16_t GetWord(int Index) const override;
  std::uint32_t GetLongWord(int Index) const override;
  void SetSize(int Value) override;
  void AssignData(const void* Src, int Count) override;
  void ReadFromStream(TStream& Stream, int Count) override;
  void SetAsString(std::string_view S) override;
  void SetAsWideString(std::string_view S, bool Unicode) override;
  void SetByte(int Index, std::uint8_t Value) override;
  void SetCapacity(int N) override;
  void SetLongWord(int Index, std::uint32_t Value) override;
  void SetWord(int Index, std::uint16_t Value) override;

 private:
  /// Raises unless Offset..Offset+Count-1 lies within the block.
  void CheckRange(const char* method, std::int64_t Offset, std::int64_t Count) const;
  /// Grows the block to exactly End bytes when needed and raises Size to End.
  void Reserve(const char* method, std::int64_t End);

  std::vector<std::uint8_t> block_;
  int size_ = 0;
};

}  // namespace voxa
