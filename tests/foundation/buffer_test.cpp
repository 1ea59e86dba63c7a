// TBuffer (little-endian accessors, growth of Write/CopyFrom, text forms, streams, bounds
// checks) and the text builders' growth rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Buffer.h"
#include "foundation/StringBuilder.h"
#include "platform/rtl/Streams.h"

namespace voxa {
namespace {

// With no argument the buffer stays exactly as constructed, because SetAsString is skipped;
// FillCapacityAndData needs that to see a null data pointer.
Ref<IBuffer> NewBuffer(const std::string& bytes = {}) {
  Ref<IBuffer> b = MakeRef<TBuffer>();
  if (!bytes.empty()) b->SetAsString(bytes);
  return b;
}

// GetByte is checked against the capacity and not against Size, so this can also show bytes behind
// the text, such as a terminating zero. The count must not exceed the capacity.
std::vector<int> BytesOf(const IBuffer& b, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(b.GetByte(i));
  return out;
}

TEST(Buffer, LittleEndianAccessors) {
  Ref<IBuffer> b = NewBuffer();
  b->SetCapacity(8);
  // A count of 0 means the whole capacity. Without it the bytes that no setter touches could not
  // be compared with 0 below.
  b->Fill(0, 0);
  b->SetWord(0, 0x1234);
  EXPECT_EQ(BytesOf(*b, 2), (std::vector<int>{0x34, 0x12}));
  EXPECT_EQ(b->GetWord(0), 0x1234);
  // The bytes 78 56 34 12 land at 3 to 6, so the word at 4 combines 0x56 and 0x34 into 0x3456.
  b->SetLongWord(3, 0x12345678);  // unaligned
  EXPECT_EQ(BytesOf(*b, 8), (std::vector<int>{0x34, 0x12, 0, 0x78, 0x56, 0x34, 0x12, 0}));
  EXPECT_EQ(b->GetLongWord(3), 0x12345678u);
  EXPECT_EQ(b->GetWord(4), 0x3456);
  // Byte 7 is the highest byte of the long word at 4, so this also shows that a value with its top
  // bit set comes back unsigned.
  b->SetByte(7, 0xFF);
  EXPECT_EQ(b->GetLongWord(4), 0xFF123456u);
  EXPECT_EQ(b->GetSize(), 0);  // the accessors leave Size alone
}

TEST(Buffer, WriteAppendAndCopyGrowExactly) {
  Ref<IBuffer> src = NewBuffer("0123456789");
  Ref<IBuffer> b = NewBuffer();
  // The arguments are source, target offset and count. The write ends at 5 + 10 = 15, and both
  // capacity and Size become exactly that, without any reserve.
  b->Write(*src, 5, 10);
  EXPECT_EQ(b->GetCapacity(), 15);
  EXPECT_EQ(b->GetSize(), 15);
  EXPECT_EQ(b->GetString(5, 10), "0123456789");
  b->Write(*NewBuffer("ab"), 0, 2);
  EXPECT_EQ(b->GetSize(), 15);  // never shrinks
  EXPECT_EQ(b->GetString(0, 2), "ab");

  // Append writes at the current Size, so three bytes go to 15 to 17 and the end moves to 18.
  b->Append(*NewBuffer("xyz"));
  EXPECT_EQ(b->GetSize(), 18);
  EXPECT_EQ(b->GetCapacity(), 18);
  EXPECT_EQ(b->GetAsString().substr(15), "xyz");

  Ref<IBuffer> ten = NewBuffer("abcdefghij");
  // Only the four source bytes are replaced; the tail "efgh" and "ij" and the Size of 10 stay.
  ten->AssignBuffer(*NewBuffer("WXYZ"));
  EXPECT_EQ(ten->GetSize(), 10);
  EXPECT_EQ(ten->GetAsString(), "WXYZefghij");

  // The arguments are source offset, count and target offset: "789" goes to 12 to 14, which grows
  // the block from 10 to 15.
  ten->CopyFrom(*src, 7, 3, 12);
  EXPECT_EQ(ten->GetSize(), 15);
  EXPECT_EQ(ten->GetString(12, 3), "789");

  Ref<IBuffer> self = NewBuffer("abc");
  self->Append(*self);  // the source is read after the block grew
  EXPECT_EQ(self->GetAsString(), "abcabc");
}

TEST(Buffer, TextForms) {
  Ref<IBuffer> b = NewBuffer();
  // The explicit length keeps the embedded zero, which a plain literal would lose. GetAsString
  // goes by Size and returns all three characters, and the extra byte of capacity holds a
  // terminator.
  b->SetAsString(std::string("a\0b", 3));
  EXPECT_EQ(b->GetSize(), 3);
  EXPECT_GE(b->GetCapacity(), 4);
  EXPECT_EQ(b->GetAsString(), std::string("a\0b", 3));
  EXPECT_EQ(b->GetString(0, 0), "a");  // up to the first zero byte

  // With true the UTF-8 text is stored as UTF-16: three code units make 6 bytes of Size, and two
  // zero bytes behind them need a capacity of 8.
  b->SetAsWideString("aé€", true);
  EXPECT_EQ(b->GetSize(), 6);
  EXPECT_GE(b->GetCapacity(), 8);
  EXPECT_EQ(BytesOf(*b, 8), (std::vector<int>{'a', 0, 0xE9, 0, 0xAC, 0x20, 0, 0}));
  EXPECT_EQ(b->GetAsWideString(), "aé€");
  b->SetSize(5);
  EXPECT_EQ(b->GetAsWideString(), "aé");  // Size div 2 code units
  // A character beyond U+FFFF takes a surrogate pair, so one character gives 4 bytes.
  b->SetAsWideString("😀", true);
  EXPECT_EQ(b->GetSize(), 4);
  EXPECT_EQ(b->GetAsWideString(), "😀");
  b->SetSize(0);
  EXPECT_EQ(b->GetAsWideString(), "");

  Ref<IBuffer> narrow = NewBuffer();
  narrow->SetAsWideString("abc", false);
  EXPECT_EQ(narrow->GetSize(), 3);
  EXPECT_GE(narrow->GetCapacity(), 4);
  EXPECT_EQ(narrow->GetByte(3), 0);

  Ref<IBuffer> text = NewBuffer();
  text->SetCapacity(6);
  // Six characters fill the block with no room for a zero. An offset equal to the capacity is
  // still valid and gives an empty text, while one beyond it is refused.
  text->AssignData("hello!", 6);
  EXPECT_EQ(text->GetString(1, 0), "ello!");  // no zero byte: up to the capacity
  EXPECT_EQ(text->GetString(1, 2), "el");
  EXPECT_EQ(text->GetString(6, 0), "");
  char out[6] = {};
  text->CopyTo(out, 5);
  EXPECT_EQ(std::string(out, 5), "hello");
}

TEST(Buffer, FillCapacityAndData) {
  Ref<IBuffer> b = NewBuffer("abcdef");
  b->Fill(0, 0);
  EXPECT_EQ(BytesOf(*b, b->GetCapacity()), std::vector<int>(static_cast<std::size_t>(b->GetCapacity()), 0));
  // The zeros from the first Fill end the text after two characters.
  b->Fill(2, 'x');
  EXPECT_EQ(b->GetString(0, 0), "xx");
  EXPECT_EQ(b->GetSize(), 6);

  b->SetCapacity(3);  // keeps what fits, Size unchanged
  EXPECT_EQ(b->GetCapacity(), 3);
  EXPECT_EQ(b->GetSize(), 6);
  EXPECT_EQ(b->GetString(0, 0), "xx");
  b->SetCapacity(0);
  EXPECT_EQ(b->GetData(), nullptr);
  EXPECT_EQ(NewBuffer()->GetData(), nullptr);
}

TEST(Buffer, Streams) {
  TStringStream in("stream data");
  Ref<IBuffer> b = NewBuffer();
  b->SetCapacity(64);
  // The count is only an upper limit, and Size becomes the number of bytes read. The capacity has
  // to be set first, since a count above it is refused instead of growing the block.
  b->ReadFromStream(in, 64);  // reads what is there
  EXPECT_EQ(b->GetSize(), 11);
  EXPECT_EQ(b->GetAsString(), "stream data");

  TStringStream out;
  EXPECT_EQ(b->WriteToStream(out, 6), 6);
  EXPECT_EQ(out.DataString(), "stream");
}

TEST(Buffer, AccessOutsideTheBlockIsRefused) {
  Ref<IBuffer> b = NewBuffer();
  b->SetCapacity(8);
  b->SetSize(4);
  Ref<IBuffer> lying = NewBuffer("abc");
  // SetSize does not compare with the capacity, which makes it possible to build a source whose
  // Size promises more bytes than it has.
  lying->SetSize(100);  // a size beyond its capacity
  TStringStream stream("data");
  char sink[16];
  // The offsets cross the capacity of 8 and not the Size of 4: a word at 7 needs byte 8, a long
  // word at 5 needs bytes 5 to 8. The offset 0x7FFFFFFE plus 4 would overflow a signed 32-bit sum,
  // so the check must not wrap.
  const struct {
    const char* method;
    std::function<void()> call;
  } cases[] = {
      {"GetByte", [&] { b->GetByte(8); }},
      {"GetByte", [&] { b->GetByte(-1); }},
      {"GetWord", [&] { b->GetWord(7); }},
      {"GetLongWord", [&] { b->GetLongWord(5); }},
      {"SetByte", [&] { b->SetByte(8, 1); }},
      {"SetWord", [&] { b->SetWord(7, 1); }},
      {"SetLongWord", [&] { b->SetLongWord(0x7FFFFFFE, 1); }},
      {"GetAsString", [&] { lying->GetAsString(); }},
      {"GetAsWideString", [&] { lying->GetAsWideString(); }},
      {"GetString", [&] { b->GetString(9, 0); }},
      {"GetString", [&] { b->GetString(0, -1); }},
      {"CopyTo", [&] { b->CopyTo(sink, 9); }},
      {"AssignData", [&] { b->AssignData(sink, 9); }},
      {"Fill", [&] { b->Fill(9, 0); }},
      {"Append", [&] { b->Append(*lying); }},
      {"Write", [&] { b->Write(*lying, 0, 100); }},
      {"Write", [&] { b->Write(*lying, -1, 1); }},
      {"CopyFrom", [&] { b->CopyFrom(*lying, 3, 2, 0); }},
      {"CopyFrom", [&] { b->CopyFrom(*lying, 0, 1, -1); }},
      {"ReadFromStream", [&] { b->ReadFromStream(stream, 9); }},
      {"WriteToStream", [&] { b->WriteToStream(stream, 9); }},
      {"SetCapacity", [&] { b->SetCapacity(-1); }},
      {"SetSize", [&] { b->SetSize(-1); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.method << ": no error";
    } catch (const EBufferError& e) {
      // Append does its work through Write, so its error carries that name. Searching backwards
      // from position 0 can only match at the start, which makes this a prefix test.
      const std::string prefix = std::string("TBuffer.") + (std::string(c.method) == "Append" ? "Write" : c.method) + " - ";
      EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
    }
    // A refused call must leave the buffer as it was, so the check has to come before any growth.
    // The later cases also depend on it, as they share this buffer.
    EXPECT_EQ(b->GetCapacity(), 8) << c.method;
    EXPECT_EQ(b->GetSize(), 4) << c.method;
  }
}

// When a text does not fit, L is the old capacity plus the new length, not the used length plus
// the new length, and the capacity becomes L + L div 4: 8 gives 10, and 9 gives 11.
TEST(StringBuilder, GrowsToLengthPlusAQuarter) {
  const struct {
    std::vector<std::string> appends;
    std::size_t capacity;
  } cases[] = {
      {{"a"}, 1},
      {{"12345678"}, 10},
      {{""}, 0},
      {{std::string(100, 'x')}, 125},
      {{"abcd", "efgh"}, 11},    // 5, then L = 5 + 4 = 9 -> 11
      {{"abcd", "e"}, 5},        // fits
      {{"abcd", "e", "f"}, 7},   // L = 5 + 1 = 6 -> 7
  };
  for (const auto& c : cases) {
    TStringBuilder builder;
    std::string expected;
    for (const std::string& s : c.appends) {
      builder.Append(s);
      expected += s;
    }
    EXPECT_EQ(builder.Capacity(), c.capacity) << expected;
    EXPECT_EQ(builder.GetString(), expected);
  }
}

TEST(StringBuilder, AppendPartAndGetString) {
  TWideStringBuilder builder;
  // Positions count from 1. The calls add "ell", nothing, nothing, nothing and "lo"; a start of 0
  // or one past the end is ignored, not an error.
  builder.AppendPart("hello", 2, 3);
  builder.AppendPart("hello", 1, 0);
  builder.AppendPart("hello", 6, 1);  // one beyond the end
  builder.AppendPart("hello", 0, 2);
  builder.AppendPart("hello", 4, 10);  // cut at the end of the text
  EXPECT_EQ(builder.Used(), 5u);
  std::string first;
  builder.GetString(first);
  EXPECT_EQ(first, "elllo");
  EXPECT_EQ(builder.Capacity(), 5u);  // cut to the text
  builder.Append("!");
  EXPECT_EQ(first, "elllo");
  EXPECT_EQ(builder.GetString(), "elllo!");

  TWideStringBuilder presized;
  presized.SetCapacity(100);
  presized.Append(std::string(60, 'y'));
  EXPECT_EQ(presized.Capacity(), 100u);
  presized.SetCapacity(10);  // never below the text
  EXPECT_EQ(presized.Capacity(), 60u);
  // The builder is given up here, so this has to be its last use.
  EXPECT_EQ(std::move(presized).GetString(), std::string(60, 'y'));
}

}  // namespace
}  // namespace voxa
