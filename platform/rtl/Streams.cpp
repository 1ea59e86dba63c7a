// Streams: the generic buffer routines, memory streams and POSIX file streams.
#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace voxa {

// ---- TStream ----

std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, soFromCurrent);
  const std::int64_t size = Seek(0, soFromEnd);
  // Measuring left the position at the end, so it is put back for the caller.
  Seek(position, soFromBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) {}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A zero count skips Read, since the buffer of an empty stream may be null. After a short read
  // the position is not moved back.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 64 * 1024;
  // The buffer is no larger than the copy needs. A count of 150000 goes in pieces of 65536, 65536
  // and 18928 bytes; a count of 0 skips the loop.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream ----

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  // Seek may leave the position outside the data. Nothing is read there, and the check keeps size
  // - position_ positive below.
  if (count <= 0 || position_ < 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const std::int64_t end = position_ + count;
  // A write beyond the end fills the gap with zeros through resize: with 4 bytes held and the
  // position at 10, writing 2 bytes gives a size of 12 with bytes 4 to 9 zero.
  if (end > Size()) {
    // Grow geometrically so that many small writes stay linear.
    if (static_cast<std::size_t>(end) > data_.capacity())
      data_.reserve(std::max(static_cast<std::size_t>(end), data_.capacity() + data_.capacity() / 2));
    data_.resize(static_cast<std::size_t>(end));
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
  switch (origin) {
    case soFromCurrent: position_ += offset; break;
    // The offset is added to the size, so going back from the end takes a negative one: -4 in a
    // stream of 10 bytes gives 6. No range is checked here; Read and Write handle positions
    // outside the data.
    case soFromEnd: position_ = Size() + offset; break;
    default: position_ = offset; break;
  }
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  // Swapping with an empty temporary releases the storage, which clear() would keep as capacity.
  std::vector<char>().swap(data_);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const std::int64_t count = stream.Size();
  // ReadBuffer fills the storage directly, so it must have its full size first. If the read then
  // raises, the former content is already gone.
  SetSize(count);
  stream.ReadBuffer(data_.data(), count);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& stream) { stream.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TStringStream ----

TStringStream::TStringStream(std::string_view text) { data_.assign(text.begin(), text.end()); }

std::string TStringStream::ReadString(std::int64_t count) {
  // The position may lie beyond the end, and without the lower bound of 0 the negative difference
  // would become a huge string size.
  const std::int64_t n = std::max<std::int64_t>(0, std::min(count, Size() - position_));
  std::string s(static_cast<std::size_t>(n), '\0');
  Read(s.data(), n);
  return s;
}

// ---- TFileStream ----

namespace {

std::string Reason(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  // fmCreate has several bits, and all must be set. The access mode is in the low two bits, so
  // share flags drop out: fmOpenRead | fmShareDenyWrite is 0x0020, and & 3 leaves 0, which opens
  // read-only.
  const bool create = (mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) flags |= O_RDWR | O_CREAT | O_TRUNC;
  else if ((mode & 3) == fmOpenWrite) flags |= O_WRONLY;
  else if ((mode & 3) == fmOpenReadWrite) flags |= O_RDWR;
  else flags |= O_RDONLY;
  fd_ = ::open(fileName.c_str(), flags, 0666);
  // errno is saved at once, because the calls that follow may change it before the message is
  // built.
  int error = fd_ < 0 ? errno : 0;
  // A folder opens read-only on Linux; as on Windows it is no file to stream.
  struct stat st;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    error = EISDIR;
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) return;
  if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + Reason(error));
  throw EFOpenError("Cannot open file \"" + fileName + "\". " + Reason(error));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  char* p = static_cast<char*>(buffer);
  // One read may deliver fewer bytes than asked for, so it is repeated until count is reached or
  // the file ends. A call interrupted by a signal (EINTR) is tried again.
  while (done < count) {
    const ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A failed read is no end of the file: a reader that took it for one would go on with a
    // file cut short.
    if (n < 0) throw EReadError("Cannot read file \"" + fileName_ + "\". " + Reason(errno));
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const char* p = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // An error ends the loop without raising; the short count is what makes WriteBuffer raise
    // EWriteError.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  const int whence = origin == soFromCurrent ? SEEK_CUR : origin == soFromEnd ? SEEK_END : SEEK_SET;
  return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

std::int64_t TFileStream::Size() {
  struct stat st;
  // Asking the descriptor gives the length without moving the file position, unlike the seeks of
  // the base version.
  if (::fstat(fd_, &st) != 0) RaiseLastOSError(errno);
  return st.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) RaiseLastOSError(errno);
  // ftruncate leaves the file position alone. Left beyond the new end, it would make the next
  // write leave a gap of zeros.
  if (Position() > size) SetPosition(size);
}

}  // namespace voxa
