// Portable SQL type names of field types, case-insensitive replacement and the CREATE INDEX builder.
#include <gtest/gtest.h>

#include "dac/DacTypes.h"

namespace voxa {
namespace {

// Plain text functions are checked here against literal results, with no server or shared state,
// so the tests can run in any order.
TEST(FieldTypeToSQLType, NamesEveryKindOfField) {
  // Size shows up only in the VARCHAR names: ftBCD with 4 is still FLOAT. Types without a portable
  // name give their enumerator minus the ft prefix, as ftADT gives ADT.
  const struct {
    TFieldType type;
    int size;
    const char* name;
  } cases[] = {
      {ftString, 40, "VARCHAR(40)"}, {ftGuid, 38, "VARCHAR(38)"}, {ftWideString, 7, "VARCHAR(7)"},
      {ftBoolean, 0, "INTEGER"}, {ftAutoInc, 0, "INTEGER"}, {ftWord, 0, "INTEGER"},
      {ftBCD, 4, "FLOAT"}, {ftFMTBcd, 2, "FLOAT"}, {ftCurrency, 0, "MONEY"},
      {ftTime, 0, "DATE"}, {ftTimeStamp, 0, "DATE"}, {ftFmtMemo, 0, "MEMO"},
      {ftLargeint, 0, "INT64"}, {ftVarBytes, 16, "BLOB"}, {ftTypedBinary, 0, "BLOB"},
      {ftADT, 0, "ADT"}, {ftUnknown, 0, "Unknown"}, {ftIDispatch, 0, "IDispatch"}, {ftOraClob, 0, "OraClob"},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldTypeToSQLType(c.type, c.size), c.name) << c.name;
}

TEST(ReplaceText, ReplacesIgnoringCaseLeftToRightWithoutRescanning) {
  // In aaa, the first two letters become a and the scan resumes at the third, giving aa;
  // rescanning the output would shrink it to a. An empty search text leaves the input unchanged,
  // and case folding covers accented letters.
  const struct {
    const char *s, *old, *replacement, *result;
  } cases[] = {
      {"a;B;c", ";", ",", "a,B,c"},
      {"aBc", "b", "x", "axc"},
      {"", "a", "b", ""},
      {"aaa", "aa", "a", "aa"},
      {"abab", "AB", "ab", "abab"},
      {"Ébène et ébène", "éB", "Eb", "Ebène et Ebène"},
      {"abc", "", "x", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceText(c.s, c.old, c.replacement), c.result) << c.s;
}

TEST(BuildCreateIndexSQL, BuildsColumnListAndOptions) {
  EXPECT_EQ(BuildCreateIndexSQL("T", "IX", "A;B", {ixUnique}), "CREATE UNIQUE INDEX IX ON T(A, B)");
  EXPECT_EQ(BuildCreateIndexSQL("T", "IX", "A", {ixUnique, ixDescending}), "CREATE UNIQUE DESCENDING INDEX IX ON T(A)");
  // ixPrimary adds no keyword, unlike ixUnique and ixDescending.
  EXPECT_EQ(BuildCreateIndexSQL("T", "PK", "Id", {ixPrimary}), "CREATE INDEX PK ON T(Id)");
  // A comma separates columns just as a semicolon does.
  EXPECT_EQ(BuildCreateIndexSQL("T", "IX", "A, B", {}), "CREATE INDEX IX ON T(A, B)");
  EXPECT_EQ(BuildCreateIndexSQL("T", "IX", "A,\"B C\";D", {}), "CREATE INDEX IX ON T(A, B C, D)");
}

}  // namespace
}  // namespace voxa
