// The MySQL driver's value rules that need no server: version-based mode choice, portable type
// names of field records and the display of server date texts.
#include <gtest/gtest.h>

#include "dac/MySqlDatabase.h"
#include "dac/MySqlValues.h"

namespace voxa {
namespace {

// The limit is 4.1, compared by number, so 10.11 ranks above it. The "5.5.5-" that MariaDB servers
// may put before their real version also ends up prepared. A text without a leading number counts
// as old.
TEST(MySqlValues, VersionChoosesPreparedModeFrom41On) {
  const std::pair<const char*, bool> cases[] = {
      {"3.23.58", false}, {"4.0.27", false}, {"4.1.22", true}, {"5.0.96", true}, {"10.11.19-MariaDB", true},
      {"5.5.5-10.11.19-MariaDB-0+deb12u1", true}, {"", false}, {"MariaDB", false}, {"3.22.1", false}};
  for (const auto& [version, prepared] : cases) EXPECT_EQ(MySQLVersionIsPrepared(version), prepared) << version;
}

// Both namers see the same field record and differ here only for decimals: FLOAT in the old one,
// MONEY in the modern one. Types neither knows give "".
TEST(MySqlValues, NamersGiveThePortableTypes) {
  struct Case {
    enum_field_types type;
    unsigned long length;
    unsigned charset;
    const char* old;
    const char* modern;
  };
  const Case cases[] = {
      {MYSQL_TYPE_DECIMAL, 10, 63, "FLOAT", "MONEY"},
      {MYSQL_TYPE_NEWDECIMAL, 12, 63, "FLOAT", "MONEY"},
      {MYSQL_TYPE_TINY, 4, 63, "INTEGER", "INTEGER"},
      {MYSQL_TYPE_YEAR, 4, 63, "INTEGER", "INTEGER"},
      {MYSQL_TYPE_DOUBLE, 22, 63, "FLOAT", "FLOAT"},
      {MYSQL_TYPE_LONGLONG, 20, 63, "INT64", "INT64"},
      {MYSQL_TYPE_TIMESTAMP, 19, 63, "DATE", "DATE"},
      {MYSQL_TYPE_TIME, 10, 63, "DATE", "DATE"},
      {MYSQL_TYPE_VAR_STRING, 200, 45, "VARCHAR(50)", "VARCHAR(50)"},  // utf8mb4: bytes / 4
      {MYSQL_TYPE_STRING, 16, 63, "VARCHAR(16)", "VARCHAR(16)"},      // binary: bytes
      {MYSQL_TYPE_BLOB, 65535, 63, "BLOB", "BLOB"},
      {MYSQL_TYPE_NULL, 0, 63, "", ""},
      {MYSQL_TYPE_BIT, 1, 63, "", ""},
  };
  for (const Case& c : cases) {
    // The record starts zeroed, so the members not set below have a defined value.
    MYSQL_FIELD field{};
    field.type = c.type;
    field.length = c.length;
    field.charsetnr = c.charset;
    EXPECT_EQ(MySQLFieldType323ToSQLType(field), c.old) << c.type;
    EXPECT_EQ(MySQLFieldType41ToSQLType(field), c.modern) << c.type;
  }
}

// The second argument marks a bare time, which shows in the short form. Midnight is dropped from a
// date and time, and fractions of a second are cut.
TEST(MySqlValues, ServerDateTextsShowInTheProcessFormats) {
  // The default process formats: dd/mm/yyyy, hh:nn:ss, short time hh:nn.
  EXPECT_EQ(MySqlDateTextToDisplay("2005-03-01", false), "01/03/2005");
  EXPECT_EQ(MySqlDateTextToDisplay("2005-03-01 00:00:00", false), "01/03/2005");
  EXPECT_EQ(MySqlDateTextToDisplay("2005-03-01 10:20:30", false), "01/03/2005 10:20:30");
  EXPECT_EQ(MySqlDateTextToDisplay("2005-03-01 10:20:30.250000", false), "01/03/2005 10:20:30");
  EXPECT_EQ(MySqlDateTextToDisplay("10:20:30", true), "10:20");
  // Texts that cannot be read, among them a zero date, a day that does not exist and a "T"
  // separator, all show day zero of the platform's dates.
  for (const char* unreadable : {"0000-00-00", "2005-02-30", "garbage", "2005-03-01T10:20:30", ""})
    EXPECT_EQ(MySqlDateTextToDisplay(unreadable, false), "30/12/1899") << unreadable;
}

}  // namespace
}  // namespace voxa
