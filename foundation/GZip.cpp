// Gzip framing over zlib's raw deflate and inflate: the member header and trailer, the CRC and
// length check, concatenated members and pass-through of input that is not gzip. Every size and
// count that comes from the input or from the callback is checked before it is used.
#include "foundation/GZip.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace voxa {

namespace {

constexpr int kBufferSize = 16384;
constexpr int kChunkSize = 4096;
constexpr int kEndOfInput = -1;
constexpr unsigned char kMagic0 = 0x1F;
constexpr unsigned char kMagic1 = 0x8B;
constexpr int kFlagText = 0x01;
constexpr int kFlagHeaderCrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
constexpr int kFlagReserved = 0xE0;

}  // namespace

struct TGZState {
  z_stream stream{};
  bool zlibStarted = false;
  int lastError = Z_OK;
  bool endOfInput = false;
  std::vector<unsigned char> buffer;
  uLong crc = 0;
  bool transparent = false;
  char mode = '\0';
  // total_out when the current member began: its length is checked against the trailer.
  uLong memberStart = 0;
};

namespace {

// Ends the zlib stream and frees the state; zlib's result of ending the stream.
int GZDestroy(TGZState* s) {
  int result = Z_OK;
  if (s->zlibStarted) result = s->mode == 'w' ? deflateEnd(&s->stream) : inflateEnd(&s->stream);
  delete s;
  return result;
}

// Refills the empty input buffer through the callback; 0 bytes marks the end of the input.
// A failed read, or one that claims more bytes than were asked for, is an I/O error.
void FillInput(void* ctx, TGZCallback cb, TGZState* s, int keep) {
  const int room = kBufferSize - keep;
  const int n = cb(false, ctx, s->buffer.data() + keep, room);
  if (n < 0 || n > room) {
    s->lastError = Z_ERRNO;
    s->endOfInput = true;
    return;
  }
  if (n == 0) s->endOfInput = true;
  s->stream.next_in = s->buffer.data();
  s->stream.avail_in = static_cast<uInt>(keep + n);
}

// One byte of input, or kEndOfInput.
int GZGetByte(void* ctx, TGZCallback cb, TGZState* s) {
  if (s->stream.avail_in == 0) {
    if (s->endOfInput) return kEndOfInput;
    FillInput(ctx, cb, s, 0);
    if (s->stream.avail_in == 0) return kEndOfInput;
  }
  s->stream.avail_in--;
  return *s->stream.next_in++;
}

// A 32-bit little-endian value; a missing last byte is a data error.
uLong GZGetLong(void* ctx, TGZCallback cb, TGZState* s) {
  uLong x = 0;
  int c = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    c = GZGetByte(ctx, cb, s);
    if (c != kEndOfInput) x |= static_cast<uLong>(c) << shift;
  }
  if (c == kEndOfInput && s->lastError >= 0) s->lastError = Z_DATA_ERROR;
  return x;
}

// Makes at least two bytes available at the start of the buffer when the input has them,
// so that bytes that turn out not to be a header can be left in place for pass-through.
void PeekTwo(void* ctx, TGZCallback cb, TGZState* s) {
  while (s->stream.avail_in < 2 && !s->endOfInput) {
    const int keep = static_cast<int>(s->stream.avail_in);
    if (keep) std::memmove(s->buffer.data(), s->stream.next_in, static_cast<std::size_t>(keep));
    s->stream.next_in = s->buffer.data();
    FillInput(ctx, cb, s, keep);
  }
}

// Reads a member header. Sets lastError to 0 (a member, or bytes to pass through), 1 (end of
// the input) or -3 (damaged header, or the input ended inside it).
void GZCheckHeader(void* ctx, TGZCallback cb, TGZState* s) {
  PeekTwo(ctx, cb, s);
  if (s->lastError == Z_ERRNO) return;
  if (s->stream.avail_in < 2 || s->stream.next_in[0] != kMagic0 || s->stream.next_in[1] != kMagic1) {
    // Not gzip: whatever is left (even a single byte) is passed through unchanged.
    s->transparent = s->stream.avail_in != 0;
    s->lastError = s->stream.avail_in != 0 ? Z_OK : Z_STREAM_END;
    return;
  }
  s->stream.next_in += 2;
  s->stream.avail_in -= 2;

  const int method = GZGetByte(ctx, cb, s);
  const int flags = GZGetByte(ctx, cb, s);
  if (method != Z_DEFLATED || flags == kEndOfInput || (flags & kFlagReserved) != 0) {
    s->lastError = Z_DATA_ERROR;
    return;
  }
  bool ended = false;
  auto skip = [&](long count) {
    for (long i = 0; i < count && !ended; ++i) ended = GZGetByte(ctx, cb, s) == kEndOfInput;
  };
  auto skipZeroTerminated = [&] {
    while (!ended) {
      const int c = GZGetByte(ctx, cb, s);
      ended = c == kEndOfInput;
      if (c == 0) break;
    }
  };
  skip(6);  // modification time, extra flags, operating system
  if (flags & kFlagExtra) {
    const int lo = GZGetByte(ctx, cb, s);
    const int hi = GZGetByte(ctx, cb, s);
    ended = ended || lo == kEndOfInput || hi == kEndOfInput;
    if (!ended) skip(lo | (hi << 8));
  }
  if (flags & kFlagName) skipZeroTerminated();
  if (flags & kFlagComment) skipZeroTerminated();
  if (flags & kFlagHeaderCrc) skip(2);
  if (s->lastError == Z_ERRNO) return;
  s->lastError = ended ? Z_DATA_ERROR : Z_OK;
}

// Drives deflate with `flush` until its output is written; 0 when the stream ended, else the result.
int GZFlush(void* ctx, TGZCallback cb, TGZState* s, int flush) {
  bool done = false;
  s->stream.avail_in = 0;
  for (;;) {
    const int pending = kBufferSize - static_cast<int>(s->stream.avail_out);
    if (pending != 0) {
      if (cb(true, ctx, s->buffer.data(), pending) != pending) {
        s->lastError = Z_ERRNO;
        return Z_ERRNO;
      }
      s->stream.next_out = s->buffer.data();
      s->stream.avail_out = kBufferSize;
    }
    if (done) break;
    s->lastError = deflate(&s->stream, flush);
    // Nothing pending and nothing more to do is not a failure.
    if (pending == 0 && s->lastError == Z_BUF_ERROR) s->lastError = Z_OK;
    done = s->stream.avail_out != 0 || s->lastError == Z_STREAM_END;
    if (s->lastError != Z_OK && s->lastError != Z_STREAM_END) break;
  }
  return s->lastError == Z_STREAM_END ? Z_OK : s->lastError;
}

// Writes `count` bytes that must all go out; a short or failed write records an I/O error.
void WriteAll(void* ctx, TGZCallback cb, TGZState* s, unsigned char* bytes, int count) {
  if (cb(true, ctx, bytes, count) != count) s->lastError = Z_ERRNO;
}

void PutLong(unsigned char* p, uLong x) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((x >> (8 * i)) & 0xFF);
}

// Checks the trailer of the member that inflate just ended and moves on to the next header.
void EndMember(void* ctx, TGZCallback cb, TGZState* s) {
  const uLong crc = GZGetLong(ctx, cb, s);
  const uLong length = GZGetLong(ctx, cb, s);
  if (s->lastError < 0) return;
  const uLong produced = (s->stream.total_out - s->memberStart) & 0xFFFFFFFFul;
  if (crc != s->crc || length != produced) {
    s->lastError = Z_DATA_ERROR;
    return;
  }
  GZCheckHeader(ctx, cb, s);
  if (s->lastError != Z_OK || s->transparent) return;
  inflateReset(&s->stream);
  s->crc = crc32(0L, Z_NULL, 0);
  s->memberStart = s->stream.total_out;
}

int ReadTransparent(void* ctx, TGZCallback cb, TGZState* s, int count, unsigned char* out) {
  int n = static_cast<int>(s->stream.avail_in) < count ? static_cast<int>(s->stream.avail_in) : count;
  if (n > 0) {
    std::memcpy(out, s->stream.next_in, static_cast<std::size_t>(n));
    s->stream.next_in += n;
    s->stream.avail_in -= static_cast<uInt>(n);
  }
  const int rest = count - n;
  if (rest > 0 && !s->endOfInput) {
    const int r = cb(false, ctx, out + n, rest);
    if (r < 0 || r > rest) {
      s->lastError = Z_ERRNO;
      s->endOfInput = true;
      return n > 0 ? n : -1;
    }
    if (r == 0) s->endOfInput = true;
    n += r;
  }
  s->stream.total_in += static_cast<uLong>(n);
  s->stream.total_out += static_cast<uLong>(n);
  return n;
}

}  // namespace

int GZipStreamCallback(bool Write, void* Context, void* Buffer, int Count) {
  auto* stream = static_cast<TStream*>(Context);
  if (!stream) return 0;
  // The framing is driven through a plain callback: a stream's failure becomes its I/O error.
  try {
    return static_cast<int>(Write ? stream->Write(Buffer, Count) : stream->Read(Buffer, Count));
  } catch (const Exception&) {
    return -1;
  }
}

TGZState* GZOpenStream(void* Context, TGZCallback Callback, const char* Mode, std::uint8_t Flags) {
  if (!Context || !Callback || !Mode) return nullptr;
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  char mode = '\0';
  for (const char* p = Mode; *p; ++p) {
    if (*p >= '0' && *p <= '9') level = *p - '0';
    if (*p == 'f') strategy = Z_FILTERED;
    if (*p == 'h') strategy = Z_HUFFMAN_ONLY;
    if (*p == 'r' || *p == 'w') mode = *p;
  }
  if (!mode) return nullptr;

  std::unique_ptr<TGZState> owned;
  try {
    owned = std::make_unique<TGZState>();
    owned->buffer.resize(kBufferSize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  TGZState* s = owned.get();
  s->mode = mode;
  s->crc = crc32(0L, Z_NULL, 0);

  if (mode == 'w') {
    if (deflateInit2(&s->stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) return nullptr;
    s->zlibStarted = true;
    s->stream.next_out = s->buffer.data();
    s->stream.avail_out = kBufferSize;
    // No optional field is ever written, so a flag announcing one would make the member unreadable.
    const auto flags = static_cast<unsigned char>(Flags & kFlagText);
    unsigned char header[10] = {kMagic0, kMagic1, Z_DEFLATED, flags, 0, 0, 0, 0, 0, 0};
    WriteAll(Context, Callback, s, header, sizeof header);
    return owned.release();
  }

  if (inflateInit2(&s->stream, -MAX_WBITS) != Z_OK) return nullptr;
  s->zlibStarted = true;
  s->stream.next_in = s->buffer.data();
  s->stream.avail_in = 0;
  GZCheckHeader(Context, Callback, s);
  return owned.release();
}

int GZWrite(void* Context, TGZCallback Callback, TGZState* State, int Count, const void* Buffer) {
  if (!State || State->mode != 'w' || Count < 0 || (Count > 0 && !Buffer)) return Z_STREAM_ERROR;
  // After a failed write the member is already broken: say so instead of taking more data.
  if (State->lastError < 0) return Z_ERRNO;
  TGZState* s = State;
  s->stream.next_in = static_cast<Bytef*>(const_cast<void*>(Buffer));
  s->stream.avail_in = static_cast<uInt>(Count);
  while (s->stream.avail_in != 0) {
    if (s->stream.avail_out == 0) {
      s->stream.next_out = s->buffer.data();
      if (Callback(true, Context, s->buffer.data(), kBufferSize) != kBufferSize) {
        s->lastError = Z_ERRNO;
        break;
      }
      s->stream.avail_out = kBufferSize;
    }
    s->lastError = deflate(&s->stream, Z_NO_FLUSH);
    if (s->lastError != Z_OK) break;
  }
  const int consumed = Count - static_cast<int>(s->stream.avail_in);
  // zlib's crc32 of no buffer is the initial value: an empty write must leave the CRC alone.
  if (consumed > 0) s->crc = crc32(s->crc, static_cast<const Bytef*>(Buffer), static_cast<uInt>(consumed));
  if (s->lastError != Z_OK) return Z_ERRNO;
  return consumed;
}

int GZRead(void* Context, TGZCallback Callback, TGZState* State, int Count, void* Buffer) {
  if (!State || State->mode != 'r' || Count < 0 || (Count > 0 && !Buffer)) return Z_STREAM_ERROR;
  TGZState* s = State;
  if (s->lastError == Z_STREAM_END) return 0;
  if (s->lastError < 0 && s->lastError != Z_BUF_ERROR) return -1;
  if (Count == 0) return 0;
  auto* out = static_cast<unsigned char*>(Buffer);
  if (s->transparent) return ReadTransparent(Context, Callback, s, Count, out);

  s->stream.next_out = out;
  s->stream.avail_out = static_cast<uInt>(Count);
  unsigned char* start = out;
  while (s->stream.avail_out != 0) {
    if (s->stream.avail_in == 0 && !s->endOfInput) {
      FillInput(Context, Callback, s, 0);
      if (s->lastError == Z_ERRNO) break;
    }
    s->lastError = inflate(&s->stream, Z_NO_FLUSH);
    if (s->lastError == Z_STREAM_END) {
      s->crc = crc32(s->crc, start, static_cast<uInt>(s->stream.next_out - start));
      start = s->stream.next_out;
      EndMember(Context, Callback, s);
      if (s->transparent) break;
    }
    if (s->lastError != Z_OK || s->endOfInput) break;
  }
  s->crc = crc32(s->crc, start, static_cast<uInt>(s->stream.next_out - start));
  const int produced = Count - static_cast<int>(s->stream.avail_out);
  // No bytes and a failure: a damaged member, an I/O error or input cut off inside the data.
  if (produced == 0 && s->lastError < 0) return -1;
  return produced;
}

int GZClose(void* Context, TGZCallback Callback, TGZState* State) {
  if (!State) return Z_STREAM_ERROR;
  TGZState* s = State;
  if (s->mode == 'w' && s->lastError >= 0 && GZFlush(Context, Callback, s, Z_FINISH) == Z_OK) {
    unsigned char trailer[8];
    PutLong(trailer, s->crc);
    PutLong(trailer + 4, s->stream.total_in & 0xFFFFFFFFul);
    WriteAll(Context, Callback, s, trailer, sizeof trailer);
  }
  const int recorded = s->lastError;
  const int ended = GZDestroy(s);
  return recorded < 0 ? recorded : ended;
}

void GZipCompressStream(TStream& Source, TMemoryStream& Dest, char Level) {
  // "r" would turn the writer into a reader; like every other non-digit it means the default level.
  std::string mode = "w";
  if (Level != 'r' && Level != '\0') mode += Level;
  mode += ' ';
  Dest.SetPosition(0);
  TGZState* state = GZOpenStream(&Dest, GZipStreamCallback, mode.c_str(), 0);
  if (!state) throw Exception("GZipCompressStream - Cannot open gzip");
  // On a failure the half-written member is abandoned: the state is freed, not finished.
  auto abandon = [](TGZState* s) { GZDestroy(s); };
  std::unique_ptr<TGZState, decltype(abandon)> guard(state, abandon);

  std::vector<char> chunk(kChunkSize);
  for (;;) {
    const std::int64_t n = Source.Read(chunk.data(), kChunkSize);  // a read error raises
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    if (GZWrite(&Dest, GZipStreamCallback, state, static_cast<int>(n), chunk.data()) < 0)
      throw Exception("GZipCompressStream - gzwriteCallBack");
  }
  guard.release();
  if (GZClose(&Dest, GZipStreamCallback, state) < 0) throw Exception("GZipCompressStream - gzCloseCallBack");
  // Bytes an earlier content left beyond the member would be read as trailing garbage.
  Dest.SetSize(Dest.Position());
}

}  // namespace voxa
