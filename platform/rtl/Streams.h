// Delphi's streams: the abstract TStream, the growable TMemoryStream, the file-backed TFileStream
// (over POSIX descriptors; Windows share modes are accepted and ignored) and TStringStream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Object.h"

namespace voxa {

VOXA_DECLARE_EXCEPTION(EStreamError, Exception);
VOXA_DECLARE_EXCEPTION(EFilerError, EStreamError);
VOXA_DECLARE_EXCEPTION(EReadError, EFilerError);
VOXA_DECLARE_EXCEPTION(EWriteError, EFilerError);
VOXA_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
VOXA_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
VOXA_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);

/// Seek origins.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

/// Open modes of TFileStream (one access mode or fmCreate, or-ed with a share mode).
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

/// A sequence of bytes with a position.
class TStream : public TObject {
 public:
  /// Reads up to `count` bytes at the position; the number read (0 at the end).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  /// Writes `count` bytes at the position; the number written.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  /// Moves the position relative to soFromBeginning, soFromCurrent or soFromEnd; the new position.
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  /// The length in bytes.
  virtual std::int64_t Size();
  /// Cuts or extends the stream to `size` bytes (nothing for streams that cannot).
  virtual void SetSize(std::int64_t size);

  /// The current position and its change.
  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }

  /// Reads exactly `count` bytes; EReadError "Stream read error" when fewer are there.
  void ReadBuffer(void* buffer, std::int64_t count);
  /// Writes exactly `count` bytes; EWriteError "Stream write error" when fewer go out.
  void WriteBuffer(const void* buffer, std::int64_t count);
  /// Copies `count` bytes from `source`'s position; with 0, all of `source` from its start. The count copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

/// A stream held in memory.
class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  /// New bytes are zero; the position stays unless it is beyond the new end.
  void SetSize(std::int64_t size) override;

  /// The bytes (valid until the next change of size).
  void* Memory() noexcept { return data_.data(); }
  const void* Memory() const noexcept { return data_.data(); }
  /// Empties the stream and frees its memory.
  void Clear();
  /// Replaces the content with all of `stream` (from its start) or of the file.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  /// Writes the whole content to `stream` or to a file created anew.
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 protected:
  std::vector<char> data_;
  std::int64_t position_ = 0;
};

/// A memory stream over a text; DataString is the content.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(std::string_view text = {});
  /// The whole content as a string.
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }
  /// Up to `count` bytes from the position.
  std::string ReadString(std::int64_t count);
  /// Writes `text` at the position.
  void WriteString(std::string_view text) { WriteBuffer(text.data(), static_cast<std::int64_t>(text.size())); }
};

/// A stream over a file. EFCreateError "Cannot create file \"name\". reason" or EFOpenError
/// "Cannot open file \"name\". reason" when it cannot be created or opened; Read raises
/// EReadError "Cannot read file \"name\". reason" when the system reports a read error.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Size() override;
  /// Cuts or extends the file; EOSError when the system refuses.
  void SetSize(std::int64_t size) override;

  /// The name the stream was opened with.
  const std::string& FileName() const noexcept { return fileName_; }
  /// The file descriptor.
  int Handle() const noexcept { return fd_; }

 private:
  std::string fileName_;
  int fd_ = -1;
};

}  // namespace voxa
