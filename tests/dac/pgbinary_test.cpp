// The PostgreSQL driver's parts that need no server: binary value decoding (including values
// whose length does not fit their type, types without a decoder and arrays), the Julian day
// conversion, the two type tables and the run-time loading of libpq.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#include "dac/PgBinary.h"
#include "dac/PgDatabase.h"
#include "dac/PgLib.h"
#include "dac/PgTypes.h"
#include "platform/Exception.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {
namespace {

// Writes the low n bytes of v, highest first, the byte order PostgreSQL uses on the wire:
// Bytes(1234, 4) gives 00 00 04 D2. Negative values are passed as two's complement. n may be at
// most 8, as a larger shift is undefined.
std::string Bytes(std::uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Copies the bit pattern and does not convert the value, so 3.25 becomes 40 0A followed by six
// zero bytes.
std::string DoubleBytes(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return Bytes(bits, 8);
}

// The four-byte counterpart; widening to double first would give the wrong length for a real.
std::string FloatBytes(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return Bytes(bits, 4);
}

// numeric: ndigits, weight, sign, dscale, base-10000 digits.
std::string Numeric(int weight, int sign, int dscale, std::initializer_list<int> digits) {
  // Digit i counts 10000^(weight - i), and dscale is the number of decimals shown. For weight 0
  // and digits 12, 5000 that is 12 + 5000/10000, shown with scale 2 as 12.50. The cast turns a
  // negative weight such as -1 into FFFF.
  std::string s = Bytes(digits.size(), 2) + Bytes(static_cast<std::uint16_t>(weight), 2) + Bytes(sign, 2) +
                  Bytes(dscale, 2);
  for (int d : digits) s += Bytes(d, 2);
  return s;
}

// Microseconds in a day, the unit of integer timestamps.
constexpr std::int64_t kDay = 86'400'000'000;

// One value as the server would send it. integerDateTimes tells whether times are whole
// microseconds or seconds in a double. In the tables of refused data, text stays empty because
// only the exception counts.
struct Case {
  const char* what;
  Oid type;
  std::string data;
  bool integerDateTimes;
  std::string text;
};

// Fixes the process-wide formats that the expected texts depend on, including a decimal comma, and
// restores them after each test, even a failed one.
class PgBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().DateSeparator = '/';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    FormatSettings().DecimalSeparator = ',';
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

// Dates count days and timestamps count time from 2000-01-01. Day 59 is therefore 29/02/2000: 31
// days of January and 28 of February lie before it. 37230 seconds are 10:20:30, and the extra 999
// microseconds are dropped. In the float form 86400.75 seconds are one day and a fraction; the
// fraction is cut, which leaves midnight and so a bare date.
TEST_F(PgBinaryTest, DecodesEachTypeToText) {
  // An interval holds microseconds, then days, then months: 14 months read as 1 year 2 mons, and
  // 14706.789 seconds as 04:05:06.789. An inet value starts with family, prefix length, a cidr
  // flag and the address length; a full prefix such as /32 is shown only for cidr. Numeric digits
  // 1, 2345, 6789 with weight 1 are 10000 + 2345 + 0.6789.
  const Case cases[] = {
      {"int8 -1", 20, Bytes(~0ull, 8), true, "-1"},
      {"int4 max", 23, Bytes(0x7FFFFFFF, 4), true, "2147483647"},
      {"int4 negative", 23, Bytes(0xFFFFFFFE, 4), true, "-2"},
      {"int2", 21, Bytes(0x8000, 2), true, "-32768"},
      {"oid", 26, Bytes(0xFFFFFFFF, 4), true, "4294967295"},
      {"boolean true", 16, std::string(1, '\1'), true, "1"},
      {"boolean false", 16, std::string(1, '\0'), true, "0"},
      {"money 8 bytes", 790, Bytes(1234, 8), true, "1234"},
      {"money 4 bytes", 790, Bytes(1234, 4), true, "1234"},
      {"money negative", 790, Bytes(static_cast<std::uint64_t>(-5), 8), true, "-5"},
      {"double", 701, DoubleBytes(3.25), true, "3,25"},
      {"real keeps its own digits", 700, FloatBytes(3.14f), true, "3,14"},
      {"numeric 12.50", 1700, Numeric(0, 0, 2, {12, 5000}), true, "12,50"},
      {"numeric negative", 1700, Numeric(1, 0x4000, 4, {1, 2345, 6789}), true, "-12345,6789"},
      {"numeric 0.0001", 1700, Numeric(-1, 0, 4, {1}), true, "0,0001"},
      {"numeric zero with scale", 1700, Numeric(0, 0, 3, {}), true, "0,000"},
      {"numeric integer", 1700, Numeric(1, 0, 0, {7, 0}), true, "70000"},
      {"numeric NaN", 1700, Numeric(0, 0xC000, 0, {}), true, "NaN"},
      {"text keeps every byte", 25, std::string("h\xC3\xA9llo"), true, "h\xC3\xA9llo"},
      {"varchar", 1043, "abc", true, "abc"},
      {"bytea keeps zero bytes", 17, std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"bpchar", 1042, "ab  ", true, "ab  "},
      {"uuid", 2950, Bytes(0x0011223344556677ull, 8) + Bytes(0x8899AABBCCDDEEFFull, 8), true,
       "00112233-4455-6677-8899-aabbccddeeff"},
      {"json", 114, "{\"a\":1}", true, "{\"a\":1}"},
      {"jsonb has a version byte", 3802, "\1{\"a\": 1}", true, "{\"a\": 1}"},
      {"interval", 1186, Bytes(14706789000ull, 8) + Bytes(3, 4) + Bytes(14, 4), true, "1 year 2 mons 3 days 04:05:06.789"},
      {"interval sign changes", 1186, Bytes(7200000000ull, 8) + Bytes(0xFFFFFFFF, 4) + Bytes(0, 4), true,
       "-1 days +02:00:00"},
      {"interval negative time", 1186, Bytes(static_cast<std::uint64_t>(-90000000ll), 8) + Bytes(0, 8), true, "-00:01:30"},
      {"interval zero", 1186, Bytes(0, 8) + Bytes(0, 8), true, "00:00:00"},
      {"inet host", 869, std::string("\2\x20\0\4\xC0\xA8\0\1", 8), true, "192.168.0.1"},
      {"inet in a network", 869, std::string("\2\x18\0\4\xC0\xA8\0\1", 8), true, "192.168.0.1/24"},
      {"cidr", 650, std::string("\2\x20\1\4\x0A\0\0\1", 8), true, "10.0.0.1/32"},
      {"inet6", 869, std::string("\3\x80\0\x10", 4) + std::string(15, '\0') + "\1", true, "::1"},
      {"macaddr", 829, std::string("\x08\0\x2B\1\2\3", 6), true, "08:00:2b:01:02:03"},
      {"date 2000-01-01", 1082, Bytes(0, 4), true, "01/01/2000"},
      {"date 1999-12-31", 1082, Bytes(0xFFFFFFFF, 4), true, "31/12/1999"},
      {"date leap day", 1082, Bytes(59, 4), true, "29/02/2000"},
      {"time", 1083, Bytes(37230ull * 1000000 + 999, 8), true, "10:20:30"},
      {"time with zone ignores the zone", 1266, Bytes(3600ull * 1000000, 8) + Bytes(0xFFFFF1F0, 4), true, "01:00:00"},
      {"timestamp one second before 2000", 1114, Bytes(static_cast<std::uint64_t>(-1000000), 8), true,
       "31/12/1999 23:59:59"},
      {"timestamp at midnight is the date", 1114, Bytes(static_cast<std::uint64_t>(kDay * 10), 8), true, "11/01/2000"},
      {"timestamptz shown as UTC", 1184, Bytes(static_cast<std::uint64_t>(kDay + 3600ll * 1000000), 8), true,
       "02/01/2000 01:00:00"},
      {"float timestamp", 1114, DoubleBytes(-1.0), false, "31/12/1999 23:59:59"},
      {"float timestamp truncated", 1114, DoubleBytes(86400.75), false, "02/01/2000"},
      {"float time", 1083, DoubleBytes(37230.5), false, "10:20:30"},
  };
  // The length is passed separately because the data may contain zero bytes.
  for (const Case& c : cases)
    EXPECT_EQ(PgBinaryToText(c.type, c.data.data(), static_cast<int>(c.data.size()), c.integerDateTimes), c.text)
        << c.what;
}

// A length from the server that does not fit the type is refused before anything is read.
TEST_F(PgBinaryTest, RefusesLengthsThatDoNotFitTheType) {
  // Besides wrong lengths, the table holds data of a fitting length with impossible contents: a
  // base-10000 digit of 10000, an unknown sign, an infinite timestamp, an unknown jsonb version or
  // address family.
  const Case cases[] = {
      {"int8 short", 20, Bytes(1, 4), true, ""},
      {"int4 long", 23, Bytes(1, 8), true, ""},
      {"int2 short", 21, Bytes(1, 1), true, ""},
      {"boolean empty", 16, "", true, ""},
      {"money 2 bytes", 790, Bytes(1, 2), true, ""},
      {"real 8 bytes", 700, Bytes(1, 8), true, ""},
      {"double 4 bytes", 701, Bytes(1, 4), true, ""},
      {"date 2 bytes", 1082, Bytes(1, 2), true, ""},
      {"time 4 bytes", 1083, Bytes(1, 4), true, ""},
      {"timetz without zone", 1266, Bytes(1, 8), true, ""},
      {"timestamp 7 bytes", 1114, Bytes(1, 7), true, ""},
      {"numeric header only half", 1700, Bytes(0, 4), true, ""},
      {"numeric digit out of range", 1700, Numeric(0, 0, 0, {10000}), true, ""},
      {"numeric bad sign", 1700, Numeric(0, 0x1234, 0, {1}), true, ""},
      {"float timestamp infinite", 1114, DoubleBytes(1.0 / 0.0), false, ""},
      {"a type without a decoder", 12345, "raw", true, ""},
      {"uuid short", 2950, Bytes(1, 8), true, ""},
      {"jsonb of another version", 3802, "\2{}", true, ""},
      {"inet of a bad family", 869, std::string("\7\x20\0\4\1\2\3\4", 8), true, ""},
      {"inet longer than its address", 869, std::string("\2\x20\0\4\1\2\3\4\5", 9), true, ""},
      {"interval short", 1186, Bytes(0, 8), true, ""},
  };
  for (const Case& c : cases)
    EXPECT_THROW(PgBinaryToText(c.type, c.data.data(), static_cast<int>(c.data.size()), c.integerDateTimes),
                 EConvertError)
        << c.what;
  // The count is the first two bytes, high byte first, so index 1 is its low byte. Three digits
  // need 8 + 6 = 14 bytes and only 12 are there, so the count has to be checked against the
  // length.
  std::string numeric = Numeric(0, 0, 0, {1, 2});
  numeric[1] = 3;  // claims three digits, carries two
  EXPECT_THROW(PgBinaryToText(1700, numeric.data(), static_cast<int>(numeric.size()), true), EConvertError);
  // A negative length with a null pointer must raise before the pointer is read.
  EXPECT_THROW(PgBinaryToText(23, nullptr, -1, true), EConvertError);
}

// One-dimensional array data of Element values: lower bound Lower, the given elements
// (a null pointer element is NULL).
std::string Array(Oid element, std::int32_t lower, std::initializer_list<const std::string*> values) {
  // The header is five 4-byte words: dimensions, null flag, element type, element count and lower
  // bound. Each element follows as its length and bytes, with length -1 and no bytes for NULL. The
  // flag is written as 0 even when an element is NULL, so the decoder has to go by the lengths.
  std::string s = Bytes(1, 4) + Bytes(0, 4) + Bytes(element, 4) + Bytes(values.size(), 4) + Bytes(lower, 4);
  for (const std::string* v : values) s += v ? Bytes(v->size(), 4) + *v : Bytes(0xFFFFFFFF, 4);
  return s;
}

TEST_F(PgBinaryTest, ArraysInTheServersOwnForm) {
  // The text "NULL" and the empty text are included because the array form must quote them to keep
  // them apart from a real NULL and from nothing.
  const std::string one = Bytes(1, 4), three = Bytes(3, 4), ab = "a b", empty, null = "NULL", quote = "x\"y\\z";
  const std::string big = DoubleBytes(1e20), half = DoubleBytes(0.5), round = DoubleBytes(100000), tiny = DoubleBytes(1e-5);
  const std::string decimal = Numeric(0, 0, 2, {12, 5000}), day = Bytes(0, 4), yes(1, '\1'), no(1, '\0');
  // Two dimensions of two elements, each with lower bound 1, then the values 1 to 4, each after
  // its length 4. The last dimension varies fastest, which gives {{1,2},{3,4}}.
  const std::string matrix = Bytes(2, 4) + Bytes(0, 4) + Bytes(23, 4) + Bytes(2, 4) + Bytes(1, 4) + Bytes(2, 4) +
                             Bytes(1, 4) + Bytes(4, 4) + Bytes(1, 4) + Bytes(4, 4) + Bytes(2, 4) + Bytes(4, 4) +
                             Bytes(3, 4) + Bytes(4, 4) + Bytes(4, 4);
  // Inside an array the process formats do not apply: elements have a decimal point, ISO dates and
  // t or f, although the same types alone use the comma, dd/mm/yyyy and 1 or 0. A lower bound
  // other than 1 is written in front, so bound 0 with two elements gives [0:1]=.
  const Case cases[] = {
      {"int4[] with a NULL", 1007, Array(23, 1, {&one, nullptr, &three}), true, "{1,NULL,3}"},
      {"text[] quoted where needed", 1009, Array(25, 1, {&ab, &empty, &null, &quote}), true,
       "{\"a b\",\"\",\"NULL\",\"x\\\"y\\\\z\"}"},
      {"float8[] as the server writes floats", 1022, Array(701, 1, {&big, &half, &round, &tiny}), true,
       "{1e+20,0.5,100000,1e-05}"},
      {"numeric[] with a point", 1231, Array(1700, 1, {&decimal}), true, "{12.50}"},
      {"date[] in ISO form", 1182, Array(1082, 1, {&day}), true, "{2000-01-01}"},
      {"bool[]", 1000, Array(16, 1, {&yes, &no}), true, "{t,f}"},
      {"own lower bound", 1007, Array(23, 0, {&one, &three}), true, "[0:1]={1,3}"},
      {"two dimensions", 1007, matrix, true, "{{1,2},{3,4}}"},
      {"empty", 1007, Bytes(0, 4) + Bytes(0, 4) + Bytes(23, 4), true, "{}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PgBinaryToText(c.type, c.data.data(), static_cast<int>(c.data.size()), c.integerDateTimes), c.text)
        << c.what;

  // Eight bytes serve two refusals below: as a money element, and as an int4 element of the wrong
  // length.
  const std::string money = Bytes(1, 8);
  // The whole array is 36 bytes: 20 of header and 8 for each element. Cutting at 30 ends inside
  // the second element's length word.
  const std::string truncated = Array(23, 1, {&one, &three}).substr(0, 30);
  std::string boastful = Array(23, 1, {&one});
  // Offset 12 is the element count, after three 4-byte words. It must be held against the bytes
  // that are left before anything relies on it.
  boastful.replace(12, 4, Bytes(1000000, 4));  // a million elements in 28 bytes
  const Case refused[] = {
      {"money[] has no form of its own", 791, Array(790, 1, {&money}), true, ""},
      {"cut short", 1007, truncated, true, ""},
      {"more elements than bytes", 1007, boastful, true, ""},
      {"trailing bytes", 1007, Array(23, 1, {&one}) + "x", true, ""},
      {"element of the wrong length", 1007, Array(23, 1, {&money}), true, ""},
  };
  for (const Case& c : refused)
    EXPECT_THROW(PgBinaryToText(c.type, c.data.data(), static_cast<int>(c.data.size()), c.integerDateTimes),
                 EConvertError)
        << c.what;
}

TEST_F(PgBinaryTest, DatesAndTimesOutsideThePlatform) {
  // A full day of microseconds is 24:00:00, which PostgreSQL allows for a time but which lies
  // outside a platform day.
  const std::string midnight = Bytes(static_cast<std::uint64_t>(kDay), 8);
  EXPECT_THROW(PgBinaryToText(1083, midnight.data(), 8, true), EConvertError) << "24:00:00";
  // PostgreSQL stores an infinite date as the largest 32-bit number and, below, minus infinity for
  // a timestamp as the smallest 64-bit one. The timestamp is refused with ERangeError, not
  // EConvertError.
  const std::string infinity = Bytes(0x7FFFFFFF, 4);
  EXPECT_THROW(PgBinaryToText(1082, infinity.data(), 4, true), EConvertError);
  const std::string minusInfinity = Bytes(0x8000000000000000ull, 8);
  EXPECT_THROW(PgBinaryToText(1114, minusInfinity.data(), 8, true), ERangeError);
}

TEST(PgJulianTest, JulianDaysToDates) {
  // 2451545 is PostgreSQL's day zero and 2415019 the platform's. Years are counted with a year 0,
  // so Julian day 0 falls in -4713, which is 4714 BC in the Gregorian calendar carried backwards.
  struct {
    std::int64_t julian;
    int year, month, day;
  } cases[] = {{2451545, 2000, 1, 1}, {2451544, 1999, 12, 31}, {2415019, 1899, 12, 30},
               {2460370, 2024, 2, 29}, {0, -4713, 11, 24}};
  for (const auto& c : cases) {
    int y = 0, m = 0, d = 0;
    JulianToDate(c.julian, y, m, d);
    EXPECT_EQ((std::tuple{y, m, d}), (std::tuple{c.year, c.month, c.day})) << c.julian;
  }
  int y, m, d;
  EXPECT_THROW(JulianToDate(-1, y, m, d), ERangeError);
}

TEST(PgTypesTest, TypeNumbersAndNamesToPortableTypes) {
  // Each row checks two lookups in a chain, type number to name and name to portable type. An
  // unknown number gives an empty name, which ends as VARCHAR like any other name not in the
  // table.
  struct {
    Oid type;
    const char* name;
    const char* portable;
  } cases[] = {{1043, "character varying", "VARCHAR"}, {16, "boolean", "INTEGER"}, {21, "smallint", "INTEGER"},
               {20, "bigint", "INT64"},  {25, "text", "MEMO"},  {790, "money", "MONEY"},  {1700, "numeric", "FLOAT"},
               {700, "real", "FLOAT"},  {17, "bytea", "BLOB"},  {869, "inet", "BLOB"},  {1186, "interval", "DATE"},
               {1184, "timestamp with time zone", "DATE"}, {1266, "time with time zone", "DATE"},
               {1042, "bpchar", "VARCHAR"}, {2283, "anyelement", "VARCHAR"}, {99999, "", "VARCHAR"}};
  for (const auto& c : cases) {
    EXPECT_EQ(PgTypeOidToName(c.type), c.name) << c.type;
    EXPECT_EQ(PgTypeNameToSQLType(c.name, ""), c.portable) << c.type;
  }
  // The length is added only where the result is a VARCHAR; the 32 given for integer is ignored.
  EXPECT_EQ(PgTypeNameToSQLType("character varying", "40"), "VARCHAR(40)");
  EXPECT_EQ(PgTypeNameToSQLType("bit", "8"), "VARCHAR(8)");
  EXPECT_EQ(PgTypeNameToSQLType("integer", "32"), "INTEGER");
  // Names compare with case, so "Integer" is not recognised and falls back to VARCHAR.
  EXPECT_EQ(PgTypeNameToSQLType("Integer", ""), "VARCHAR");
  EXPECT_EQ(PgTypeNameToSQLType("serial", ""), "INTEGER");
  EXPECT_EQ(PgTypeNameToSQLType("bigserial", ""), "INT64");
}

// Run in this order: the library is loaded once per process, so the failures come first.
TEST(PgLibTest, LoadingFailsWithTheLoadersReasonAndRetries) {
  // Starts from an unloaded library, whatever ran before in this process.
  UnloadPostgreSQLLibrary();
  try {
    LoadPostgreSQLLibraryFile("libpq-missing.so.0");
    FAIL() << "loaded a missing library";
  } catch (const Exception& e) {
    // The message is the library's name followed by the loader's own reason, so only the start and
    // the repeated name are compared.
    EXPECT_EQ(std::string(e.Message()).rfind("Error loading library libpq-missing.so.0 ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("libpq-missing.so.0:"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(PostgreSQLLibraryLoaded());

  // A library without the client functions loads; each call then names the function it lacks.
  LoadPostgreSQLLibraryFile("libz.so.1");
  EXPECT_TRUE(PostgreSQLLibraryLoaded());
  try {
    // Loading does not check for functions; the missing one is reported when it is used, before
    // any call through a null pointer.
    VOXA_PQ(PQconnectdb)("");
    FAIL() << "called a missing function";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The function PQconnectdb is not available in libz.so.1");
  }
  UnloadPostgreSQLLibrary();

  EXPECT_NO_THROW(Ref<TDacPostgreSQLDatabase> db = MakeRef<TDacPostgreSQLDatabase>());
  EXPECT_TRUE(PostgreSQLLibraryLoaded());
  LoadPostgreSQLLibraryFile("libpq-missing.so.0");  // already loaded: nothing to do
}

}  // namespace
}  // namespace voxa
