// Gzip input in any chunking: the first two bytes choose how many bytes each read of the
// transfer callback may return and how much each GZRead asks for; the rest is read as gzip
// input. The same bytes are then compressed and read back in that chunking, and must match.
// Library: foundation
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/GZip.h"
#include "fuzz/FuzzInput.h"

namespace {

struct Source {
  Source(std::string_view Data, unsigned Step) : data(Data), step(Step) {}
  std::string_view data;
  std::size_t at = 0;
  unsigned step;  // 0: as much as asked; otherwise 1..251 bytes per read, varying
  unsigned turn = 0;
  std::string written;
};

int Transfer(bool Write, void* Context, void* Buffer, int Count) {
  auto& s = *static_cast<Source*>(Context);
  if (Write) {
    s.written.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
    return Count;
  }
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(Count), s.data.size() - s.at);
  if (s.step != 0) n = std::min<std::size_t>(n, 1 + (s.step * ++s.turn) % 251);
  std::memcpy(Buffer, s.data.data() + s.at, n);
  s.at += n;
  return static_cast<int>(n);
}

// Reads all of Data as gzip; the text produced, or nothing after an error.
bool ReadAll(std::string_view Data, unsigned Step, int Ask, std::string& Out) {
  Source source(Data, Step);
  voxa::TGZState* state = voxa::GZOpenStream(&source, Transfer, "r", 0);
  if (!state) return false;
  std::string buffer(static_cast<std::size_t>(Ask), '\0');
  int n;
  while ((n = voxa::GZRead(&source, Transfer, state, Ask, buffer.data())) > 0) {
    if (n > Ask) std::abort();
    Out.append(buffer.data(), static_cast<std::size_t>(n));
    if (Out.size() > (1u << 24)) break;
  }
  voxa::GZClose(&source, Transfer, state);
  return n == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const unsigned step = input.Byte();
  const int ask = 1 + input.Byte() * 37;
  const std::string_view body = input.Rest();

  std::string out;
  ReadAll(body, step, ask, out);

  Source sink({}, 0);
  voxa::TGZState* writer = voxa::GZOpenStream(&sink, Transfer, "w6", 0);
  if (!writer) std::abort();
  if (!body.empty() && voxa::GZWrite(&sink, Transfer, writer, static_cast<int>(body.size()), body.data()) != static_cast<int>(body.size()))
    std::abort();
  if (voxa::GZClose(&sink, Transfer, writer) != 0) std::abort();
  std::string back;
  if (!ReadAll(sink.written, step, ask, back) || back != body) std::abort();
  return 0;
}
