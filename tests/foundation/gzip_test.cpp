// Gzip framing: members checked byte for byte and against the gzip program (both directions),
// concatenated members, pass-through, damaged and truncated input, failing callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/GZip.h"
#include "platform/Exception.h"
#include "platform/rtl/Streams.h"
#include "tests/support/Files.h"

namespace voxa {
namespace {

using testing::ReadFile;
using testing::WriteFile;

namespace fs = std::filesystem;

// Input handed out at most `chunk` bytes per call, so that headers and trailers cross refills.
struct Source {
  std::string data;
  std::size_t pos = 0;
  // The default is larger than any input here, so it means no splitting. A value of 0 would make
  // ReadSource return 0 at once, which its callers take as the end of the input.
  int chunk = 1 << 30;
  int failAt = -1;  // byte offset at which reading fails
};

// Stands on the reading side of the GZ calls: `context` is the Source, and the return value is the
// byte count, 0 at the end of the data, or -1 for a failure or a call in the wrong direction.
int ReadSource(bool write, void* context, void* buffer, int count) {
  auto* s = static_cast<Source*>(context);
  if (write) return -1;
  // The offset is tested only when a call begins, so a call that starts just below failAt still
  // delivers bytes beyond it, and the next one fails.
  if (s->failAt >= 0 && s->pos >= static_cast<std::size_t>(s->failAt)) return -1;
  // The smallest of three bounds wins: with 12 bytes left, a chunk of 5 and a request for 4096,
  // successive calls return 5, 5, 2 and then 0.
  std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(count), static_cast<std::size_t>(s->chunk),
                                         s->data.size() - s->pos});
  std::memcpy(buffer, s->data.data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

// Output that accepts `limit` bytes and then refuses (writes fewer than asked).
struct Sink {
  std::string data;
  // Must not be lowered below the bytes already stored, because WriteSink subtracts one from the
  // other without a sign and the room would wrap to a huge number.
  std::size_t limit = SIZE_MAX;
};

int WriteSink(bool write, void* context, void* buffer, int count) {
  auto* s = static_cast<Sink*>(context);
  if (!write) return 0;
  // A refusal shows as a short count, not as -1: a request for 10 bytes with a limit of 5 and an
  // empty sink stores 5 and returns 5. Later calls return 0.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), s->limit - s->data.size());
  s->data.append(static_cast<const char*>(buffer), n);
  return static_cast<int>(n);
}

std::string Compress(const std::string& data, char level) {
  TStringStream source(data);
  TMemoryStream dest;
  GZipCompressStream(source, dest, level);
  // The length is passed explicitly because packed data contains zero bytes, at which a plain C
  // string would end.
  return std::string(static_cast<const char*>(dest.Memory()), static_cast<std::size_t>(dest.Size()));
}

struct ReadResult {
  std::string data;
  std::vector<int> results;  // every GZRead result after the data, up to the first <= 0 and one more
  int close = 0;
};

// Drives one state from open to close, handing GZRead requests of `readSize` bytes while the
// source hands out at most `chunk`. The two sizes are independent, so tests can make either side
// the narrow one. A clean stream leaves results {0, 0}, a broken one {-1, -1}.
ReadResult Decompress(const std::string& input, int chunk = 1 << 30, int readSize = 4096) {
  Source src{input, 0, chunk};
  ReadResult r;
  TGZState* state = GZOpenStream(&src, ReadSource, "r", 0);
  EXPECT_NE(state, nullptr);
  if (!state) return r;
  std::vector<char> buffer(static_cast<std::size_t>(readSize));
  // Bounds a reader that never reports an end. The slowest use here, about 250000 bytes read one
  // at a time, stays well below the limit; running into it leaves `results` empty, so a comparison
  // with {0, 0} fails instead of the test hanging.
  for (int guard = 0; guard < 1000000; ++guard) {
    const int n = GZRead(&src, ReadSource, state, readSize, buffer.data());
    if (n > 0) {
      r.data.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    r.results.push_back(n);
    // Asks once more after the end or the error, to prove that the outcome sticks and that no data
    // follows it.
    r.results.push_back(GZRead(&src, ReadSource, state, readSize, buffer.data()));
    break;
  }
  r.close = GZClose(&src, ReadSource, state);
  return r;
}

// The process id keeps test processes running side by side apart. Within one process the names
// repeat, which works because the helpers remove their files before they return.
std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("gzip_test_" + std::to_string(getpid()) + "_" + name)).string();
}

// Runs /bin/gzip with `args` on `input` (given as a file); its standard output.
std::string RunGzip(const std::string& args, const std::string& input, const std::string& name = "in") {
  const std::string in = TempPath(name);
  const std::string out = TempPath(name + ".out");
  WriteFile(in, input);
  const std::string command = "/bin/gzip " + args + " '" + in + "' > '" + out + "' 2>/dev/null";
  // The value is the raw wait status, so on Linux an exit code of 1 shows up as 256 in the failure
  // text.
  const int rc = std::system(command.c_str());
  std::string result = ReadFile(out);
  fs::remove(in);
  fs::remove(out);
  // Returns a marker instead of partial output, so that a comparison with the expected data fails
  // and prints the status.
  if (rc != 0) return "<gzip failed: " + std::to_string(rc) + ">";
  return result;
}

// Runs python3 with `script` reading the file argv[1] and writing the file argv[2].
std::string RunPython(const std::string& script, const std::string& input) {
  const std::string in = TempPath("py.in"), out = TempPath("py.out"), code = TempPath("py.py");
  WriteFile(in, input);
  WriteFile(code, script);
  const int rc = std::system(("python3 '" + code + "' '" + in + "' '" + out + "'").c_str());
  std::string result = ReadFile(out);
  for (const std::string& f : {in, out, code}) fs::remove(f);
  if (rc != 0) return "<python failed: " + std::to_string(rc) + ">";
  return result;
}

// Repeatable, compressible text: the fixed seed gives the same words on each run, and a shorter
// text is a prefix of a longer one.
std::string Text(std::size_t size) {
  static const char* words[] = {"invoice ", "credit ", "note ", "vehicle ", "customer ", "4711 ", "\r\n", "total "};
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    // The index comes from bits 16 to 18, since the low bits of such a generator repeat quickly;
    // the lowest three would cycle after eight words.
    s += words[(x >> 16) % 8];
  }
  // The last word usually overshoots, so it is cut to give exactly `size` bytes.
  s.resize(size);
  return s;
}

// Repeatable bytes that hardly compress. The seed must not be zero, because shifts and
// exclusive-ors would then yield zero for ever.
std::string Noise(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A member header with no flags, time or optional fields. Tests compare output against it and
// reuse its first three bytes to build headers with other flags.
const std::string kHeader = Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0});

TEST(GZip, EmptySourceIsTwentyBytes) {
  // Ten header bytes, two for an empty deflate block, and eight trailer bytes, which are zero
  // because both the checksum and the length of no data are 0.
  const std::string expected = kHeader + Bytes({0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  for (char level : {'1', '6', '9', ' ', 'x'}) EXPECT_EQ(Compress("", level), expected) << level;
}

TEST(GZip, OutputIsReadByGzipProgram) {
  const std::string text = Text(300000);
  const std::string noise = Noise(70000);
  for (char level : {'0', '1', '9', ' ', 'f', 'h', 'r'}) {
    SCOPED_TRACE(std::string("level ") + level);
    const std::string packed = Compress(text, level);
    // The header must be the same for all these levels, so the level leaves no trace in it.
    EXPECT_EQ(packed.substr(0, 10), kHeader);
    EXPECT_EQ(RunGzip("-dc", packed), text);
    EXPECT_EQ(RunGzip("-dc", Compress(noise, level)), noise);
  }
  // "0" gives stored blocks, "9" the smallest output.
  EXPECT_GT(Compress(text, '0').size(), text.size());
  EXPECT_LT(Compress(text, '9').size(), Compress(text, '1').size());
}

TEST(GZip, ReadsGzipProgramOutputInAnyChunking) {
  const std::string text = Text(200000) + Noise(50000);
  // gzip -c on a named file writes the file name into the header.
  const std::string packed = RunGzip("-c -9", text);
  // Bit 0x08 of the fourth byte announces a file name. Without it the reads below would not cover
  // skipping that field.
  ASSERT_EQ(static_cast<unsigned char>(packed[3]) & 0x08, 0x08);
  // Chunks of 1 and 7 bytes are shorter than the ten-byte header, so it has to be put together
  // from several refills.
  for (int chunk : {1, 7, 16384, 1 << 30}) {
    for (int readSize : {1, 1000, 65536}) {
      if (chunk == 1 && readSize == 1) continue;  // same paths as (1, 1000), only slower
      SCOPED_TRACE("chunk " + std::to_string(chunk) + " read " + std::to_string(readSize));
      const ReadResult r = Decompress(packed, chunk, readSize);
      EXPECT_EQ(r.data, text);
      EXPECT_EQ(r.results, (std::vector<int>{0, 0}));
      EXPECT_EQ(r.close, 0);
    }
  }
}

TEST(GZip, RoundTripsWithPythonsGzipModule) {
  const std::string text = Text(150000) + Noise(40000);
  // Python reads our members, at every level.
  const std::string decompress =
      "import gzip, sys\nopen(sys.argv[2], 'wb').write(gzip.decompress(open(sys.argv[1], 'rb').read()))\n";
  for (char level : {'0', '1', '9', ' '}) EXPECT_EQ(RunPython(decompress, Compress(text, level)), text) << level;
  EXPECT_EQ(RunPython(decompress, Compress("", '6')), "");
  // We read Python's: a member with a file name, a modification time and an extra field, then a plain one.
  const std::string compress =
      "import gzip, io, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "out = io.BytesIO()\n"
      "with gzip.GzipFile(filename='r\\u00e9sum\\u00e9.txt', mode='wb', fileobj=out, mtime=1234567890) as f:\n"
      "    f.write(data[:100000])\n"
      "open(sys.argv[2], 'wb').write(out.getvalue() + gzip.compress(data[100000:], 9))\n";
  // The 190000 bytes of input are split after 100000, so the two members hold 100000 and 90000
  // bytes and the reader must cross from one to the next.
  const std::string packed = RunPython(compress, text);
  ASSERT_EQ(static_cast<unsigned char>(packed[3]) & 0x08, 0x08);  // the name is in the header
  const ReadResult r = Decompress(packed, 5000);
  EXPECT_EQ(r.data, text);
  EXPECT_EQ(r.close, 0);
}

TEST(GZip, ConcatenatedMembersReadAsOneStream) {
  const std::string a = Text(40000), b = Noise(30000);
  // With 5 bytes per refill, no header or trailer fits into one callback result. The empty member
  // at the end must add no data and still close cleanly.
  const ReadResult r = Decompress(Compress(a, '6') + RunGzip("-c", b) + Compress("", '6'), 5);
  EXPECT_EQ(r.data, a + b);
  EXPECT_EQ(r.close, 0);
}

TEST(GZip, InputThatIsNotGzipPassesThrough) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"plain text", Text(50000)},
      {"single byte", "x"},
      {"magic byte only", Bytes({0x1F})},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three bytes per refill make the reader decide early. A lone 0x1F is the hard case: it could
    // begin a header, yet has to come out as data once the input ends.
    const ReadResult r = Decompress(c.input, 3);
    EXPECT_EQ(r.data, c.input);
    EXPECT_EQ(r.results, (std::vector<int>{0, 0}));
    EXPECT_EQ(r.close, 0);
  }
  // Bytes after a complete member that do not start a header are data too.
  EXPECT_EQ(Decompress(Compress("member", '6') + "tail").data, "membertail");
}

TEST(GZip, SkipsOptionalHeaderFields) {
  const std::string data = Text(5000);
  const std::string member = Compress(data, '6');
  // Only the header is replaced. The trailer's checksum and length cover the uncompressed data, so
  // the rest of the member stays valid behind any header.
  const std::string body = member.substr(10);
  std::string extra(300, 'e');  // longer than 255: the length's high byte counts
  // The fields must follow in this order: extra field, name, comment, header checksum. The extra
  // length 300 is stored low byte first as 44 and 1; a reader using only the low byte would skip
  // 44 bytes and take the remaining 256 for the name. The member is expected to read whatever the
  // last two bytes, AA BB, say.
  const std::string header = Bytes({0x1F, 0x8B, 8, 0x04 | 0x08 | 0x10 | 0x02 | 0x01, 1, 2, 3, 4, 0, 3}) +
                             Bytes({300 & 0xFF, 300 >> 8}) + extra + "name.txt" + std::string(1, '\0') +
                             "a comment" + std::string(1, '\0') + Bytes({0xAA, 0xBB});
  for (int chunk : {1, 1 << 30}) {
    const ReadResult r = Decompress(header + body, chunk);
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.close, 0);
  }
}

TEST(GZip, DamagedInputIsReportedAsError) {
  const std::string data = Text(100000);
  const std::string good = Compress(data, '6');
  // Works on a fresh copy each time, so the cases do not add up their damage.
  auto with = [&](std::size_t offset, int value) {
    std::string s = good;
    s[offset] = static_cast<char>(value);
    return s;
  };
  // The last eight bytes hold the checksum in the first four and the length in the next four,
  // which is why the length case changes offset 4.
  const std::size_t trailer = good.size() - 8;
  const struct {
    const char* name;
    std::string input;
    bool dataFirst;  // the whole data arrives before the error
    // What GZClose returns tells the failures apart although GZRead gives -1 for all of them: -5
    // when the input ends inside the compressed data, -3 for the damaged or cut framing in this
    // table.
    int close;
  } cases[] = {
      {"crc", with(trailer, good[trailer] ^ 1), true, -3},
      {"length", with(trailer + 4, good[trailer + 4] ^ 1), true, -3},
      {"method", with(2, 7), false, -3},
      {"reserved flags", with(3, 0x20), false, -3},
      {"cut in header", good.substr(0, 6), false, -3},
      {"cut in extra field", kHeader.substr(0, 3) + Bytes({0x04, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2}), false, -3},
      {"cut in file name", kHeader.substr(0, 3) + Bytes({0x08, 0, 0, 0, 0, 0, 0}) + "name", false, -3},
      {"cut in trailer", good.substr(0, good.size() - 3), true, -3},
      {"cut in data", good.substr(0, good.size() / 2), false, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = Decompress(c.input, 1000);
    if (c.dataFirst) {
      EXPECT_EQ(r.data, data);
    }
    // With dataFirst up to 100000 bytes may arrive, otherwise at most 99999, so a damaged member
    // never yields its full data unless only the trailer was at fault.
    EXPECT_LT(r.data.size(), c.dataFirst ? data.size() + 1 : data.size());
    EXPECT_EQ(r.results, (std::vector<int>{-1, -1}));
    EXPECT_EQ(r.close, c.close);
  }
}

TEST(GZip, NoCorruptionPassesAsSuccess) {
  const std::string data = Text(3000);
  const std::string good = Compress(data, '9');
  for (std::size_t i = 0; i < good.size(); ++i) {
    // Flips the lowest and the highest bit in turn, at each position of the member.
    for (int bit : {0x01, 0x80}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ bit);
      const ReadResult r = Decompress(bad, 64);
      // Bytes that do not start a header pass through; anything else decodes right or fails.
      const bool reported = r.results.front() < 0 || r.close < 0;
      // Three outcomes are allowed. Some header bits, such as those of the time, do not affect the
      // data, so it still decodes correctly. Damage to byte 0 or 1 destroys the magic, and the
      // whole input comes back unchanged. Everything else must be reported.
      EXPECT_TRUE(reported || r.data == data || (i < 2 && r.data == bad)) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(GZip, FailingReadCallbackIsAnError) {
  const std::string good = Compress(Text(100000), '6');
  // Reading fails on the first call that starts at or beyond the middle, well inside the
  // compressed data.
  Source src{good, 0, 1000, static_cast<int>(good.size() / 2)};
  TGZState* state = GZOpenStream(&src, ReadSource, "r", 0);
  ASSERT_NE(state, nullptr);
  std::vector<char> buffer(1 << 20);
  int n = 0;
  while ((n = GZRead(&src, ReadSource, state, static_cast<int>(buffer.size()), buffer.data())) > 0) {
  }
  EXPECT_EQ(n, -1);
  // A failed callback closes with -1, unlike the -5 of input that merely ends at such a point.
  EXPECT_EQ(GZClose(&src, ReadSource, state), -1);
}

// A sink that also notes how much had gone out when GZWrite returned.
struct CountedRun {
  std::size_t afterWrite = 0;
  std::size_t total = 0;
};

CountedRun CleanRun(const std::string& data) {
  Sink sink;
  CountedRun run;
  TGZState* state = GZOpenStream(&sink, WriteSink, "w0", 0);
  EXPECT_EQ(GZWrite(&sink, WriteSink, state, static_cast<int>(data.size()), data.data()), static_cast<int>(data.size()));
  // Must be taken between GZWrite and GZClose: the difference to `total` is what closing alone
  // puts out.
  run.afterWrite = sink.data.size();
  EXPECT_EQ(GZClose(&sink, WriteSink, state), 0);
  run.total = sink.data.size();
  EXPECT_EQ(RunGzip("-dc", sink.data), data);
  return run;
}

TEST(GZip, FailingWriteCallbackIsAnError) {
  const std::string data = Noise(100000);  // stored blocks: the output passes several 16 KB flushes
  const CountedRun clean = CleanRun(data);
  // Ten header bytes and two full buffers, 32778 bytes, must have left during GZWrite; otherwise
  // the limit of 16395 in the table might not be hit until GZClose.
  ASSERT_GT(clean.afterWrite, 10u + 2 * 16384);
  // The trailer starts at total - 8. Closing has to put out at least two bytes before it, so that
  // a limit of afterWrite + 1 fails in the final flush and not in the trailer.
  ASSERT_GT(clean.total - 8, clean.afterWrite + 1);
  const struct {
    const char* name;
    std::size_t limit;
    // Tells whether GZWrite itself meets the refusal. In the other cases it succeeds and only
    // GZClose can report the loss, so callers have to check both.
    bool writeFails;
  } cases[] = {
      {"header", 5, true},
      {"buffer flush", 10 + 16384 + 1, true},
      {"final flush", clean.afterWrite + 1, false},
      {"trailer", clean.total - 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sink sink;
    sink.limit = c.limit;
    TGZState* state = GZOpenStream(&sink, WriteSink, "w0", 0);
    ASSERT_NE(state, nullptr);
    const int written = GZWrite(&sink, WriteSink, state, static_cast<int>(data.size()), data.data());
    EXPECT_EQ(written < 0, c.writeFails) << written;
    EXPECT_EQ(GZClose(&sink, WriteSink, state), -1);
  }
}

TEST(GZip, StatesAndModes) {
  Sink sink;
  Source src;
  char byte = 0;
  EXPECT_EQ(GZOpenStream(&sink, WriteSink, "", 0), nullptr);
  // Level and strategy characters alone are not enough; a mode without a direction gives no state.
  EXPECT_EQ(GZOpenStream(&sink, WriteSink, "9fh", 0), nullptr);
  EXPECT_EQ(GZOpenStream(nullptr, WriteSink, "w", 0), nullptr);
  EXPECT_EQ(GZWrite(&sink, WriteSink, nullptr, 1, &byte), -2);
  EXPECT_EQ(GZRead(&src, ReadSource, nullptr, 1, &byte), -2);
  EXPECT_EQ(GZClose(&sink, WriteSink, nullptr), -2);

  TGZState* reader = GZOpenStream(&src, ReadSource, "r", 0);
  // A call in the wrong direction returns -2 but does not spoil the state: the read and the close
  // that follow still succeed.
  EXPECT_EQ(GZWrite(&src, ReadSource, reader, 1, &byte), -2);
  EXPECT_EQ(GZRead(&src, ReadSource, reader, 1, &byte), 0);
  EXPECT_EQ(GZClose(&src, ReadSource, reader), 0);

  TGZState* writer = GZOpenStream(&sink, WriteSink, "w", 0);
  EXPECT_EQ(GZRead(&sink, WriteSink, writer, 1, &byte), -2);
  EXPECT_EQ(GZWrite(&sink, WriteSink, writer, -1, &byte), -2);
  EXPECT_EQ(GZClose(&sink, WriteSink, writer), 0);
  // The rejected calls wrote nothing, so closing leaves just the 20 bytes of an empty member.
  EXPECT_EQ(sink.data.size(), 20u);

  // A name flag without a name would make the member unreadable: only the text flag is written.
  Sink flagged;
  writer = GZOpenStream(&flagged, WriteSink, "w", 0x08 | 0x01);
  EXPECT_EQ(GZWrite(&flagged, WriteSink, writer, 4, "data"), 4);
  EXPECT_EQ(GZWrite(&flagged, WriteSink, writer, 0, nullptr), 0);
  EXPECT_EQ(GZClose(&flagged, WriteSink, writer), 0);
  // Of the requested flags 0x09 only 0x01 may reach the fourth byte.
  EXPECT_EQ(flagged.data[3], 0x01);
  EXPECT_EQ(RunGzip("-dc", flagged.data), "data");
}

TEST(GZip, FileThatFailsToReadIsNotCompressedAsSuccess) {
  // Reading this file fails with an I/O error at offset 0 (no mapping there).
  TFileStream broken("/proc/self/mem", fmOpenRead);
  char byte = 0;
  // Checks the premise first: the stream itself must throw, or the expectations below would prove
  // nothing.
  EXPECT_THROW(broken.Read(&byte, 1), EReadError);
  TMemoryStream dest;
  EXPECT_THROW(GZipCompressStream(broken, dest, '6'), EReadError);
  // Through the framing's callback the failure is its I/O error.
  TGZState* state = GZOpenStream(&broken, GZipStreamCallback, "r", 0);
  // Opening may already fail on such a stream, so the read is checked only if there is a state.
  if (state) {
    char buffer[16];
    EXPECT_EQ(GZRead(&broken, GZipStreamCallback, state, sizeof buffer, buffer), -1);
    GZClose(&broken, GZipStreamCallback, state);
  }
}

TEST(GZip, CompressStreamUsesPositionsAndReplacesDest) {
  TStringStream source("skipped|kept");
  // Position 8 is the first byte after the bar; only "kept" may be packed.
  source.SetPosition(8);
  TMemoryStream dest;
  // Far longer than the packed result, so any remainder would follow the member: Decompress would
  // return it as extra data.
  const std::string stale(5000, 's');
  dest.Write(stale.data(), static_cast<std::int64_t>(stale.size()));
  GZipCompressStream(source, dest, '9');
  EXPECT_EQ(dest.Position(), dest.Size());
  const std::string packed(static_cast<const char*>(dest.Memory()), static_cast<std::size_t>(dest.Size()));
  EXPECT_EQ(RunGzip("-dc", packed), "kept");
  EXPECT_EQ(Decompress(packed).data, "kept");
}

}  // namespace
}  // namespace voxa
