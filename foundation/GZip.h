// Gzip framing (RFC 1952) over zlib's raw deflate and inflate: one member written or any number
// of members read through a caller's transfer callback, plus GZipCompressStream, which
// compresses a whole stream into a memory stream. Results are zlib's codes (0 success, 1 end,
// -1 I/O error, -2 bad state or argument, -3 data error, -5 no progress).
#pragma once

#include <cstdint>

#include "platform/rtl/Streams.h"

namespace voxa {

/// Transfer callback: with Write false reads up to Count bytes into Buffer and returns the number
/// read (0 at the end, negative on failure); with Write true writes Count bytes from Buffer and
/// returns the number written.
using TGZCallback = int (*)(bool Write, void* Context, void* Buffer, int Count);

/// The state of one member being written or of one input being read (opaque).
struct TGZState;

/// The standard callback: Context is a TStream; reads or writes it; 0 without a stream.
int GZipStreamCallback(bool Write, void* Context, void* Buffer, int Count);

/// Creates a state from the mode text ("r" or "w", a level digit, "f" filtered, "h" Huffman only).
/// Writing sends the 10-byte header at once (of Flags only the text flag 0x01 is kept, as no
/// optional field is written); reading reads and checks the first header.
/// None for a mode without "r" or "w", no Context or no Callback, or when zlib refuses.
TGZState* GZOpenStream(void* Context, TGZCallback Callback, const char* Mode, std::uint8_t Flags);
/// Compresses Count bytes of Buffer; the number consumed, -1 after an I/O or deflate failure,
/// -2 for no state, a read state or a bad argument.
int GZWrite(void* Context, TGZCallback Callback, TGZState* State, int Count, const void* Buffer);
/// Decompresses up to Count bytes into Buffer; the number produced, 0 at the end of the data,
/// -1 after a data or I/O error (also a member cut off inside its data), -2 for no state or a write state.
int GZRead(void* Context, TGZCallback Callback, TGZState* State, int Count, void* Buffer);
/// Finishes a written member (data and trailer), then destroys the state; 0, the recorded
/// negative result, or -2 for no state.
int GZClose(void* Context, TGZCallback Callback, TGZState* State);

/// Compresses Source from its position into Dest (from position 0, cut after the trailer) as one
/// member; Level is a digit for the zlib level, anything else gives zlib's default.
void GZipCompressStream(TStream& Source, TMemoryStream& Dest, char Level);

}  // namespace voxa
