// The ":name" parameter rewriting: placeholders and where they stand, parameter lists, each
// dialect's literals, names, comments and bodies, doubled colons, duplicates and the numbered form.
#include <gtest/gtest.h>

#include "dac/SqlParams.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"

namespace voxa {
namespace {

// The rewritten text uses the default "?" form. Each parameter is listed as "name=", with quotes
// around the item where the comma text needs them.
struct Case {
  const char* sql;
  const char* rewritten;
  const char* params;  // comma text of the list
};

// An unquoted name ends at a space, comma, semicolon or closing bracket, but not at a tab or a
// colon, hence the names "A\tOR" and "A:B". A quoted name may contain spaces. A doubled colon
// becomes one literal colon, so ":::A" gives ":" and then the parameter A. A lone colon is a
// parameter with an empty name.
TEST(PreprocessSQL, RewritesParametersOutsideQuotesAndComments) {
  const Case cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :B", "SELECT * FROM T WHERE A = ? AND B = ?", "A=,B="},
      {"UPDATE T SET X = :X WHERE Y = ':Y'", "UPDATE T SET X = ? WHERE Y = ':Y'", "X="},
      {"SELECT A::text FROM T", "SELECT A:text FROM T", ""},
      {"INSERT INTO T VALUES(:A,:B)", "INSERT INTO T VALUES(?,?)", "A=,B="},
      {"SELECT * FROM T WHERE D = :'Order Date' AND K = :K", "SELECT * FROM T WHERE D = ? AND K = ?",
       "\"Order Date=\",K="},
      {"SELECT 1 FROM T", "SELECT 1 FROM T", ""},
      {"WHERE A = :A", "WHERE A = ?", "A="},
      {"X : Y", "X ? Y", "="},
      {"WHERE A = 'a::b' AND B = :::A", "WHERE A = 'a::b' AND B = :?", "A="},
      {"WHERE A = :A:B AND C = 1", "WHERE A = ? AND C = 1", "A:B="},
      {"WHERE A = :A\tOR 1", "WHERE A = ? 1", "\"A\tOR=\""},
      {"WHERE A = :A;\nSELECT :B)", "WHERE A = ?;\nSELECT ?)", "A=,B="},
      {"WHERE N = 'O''Brien :x' AND M = \"k:y\" AND P = `z:q` AND Q = :Q", "WHERE N = 'O''Brien :x' AND M = \"k:y\" AND P = `z:q` AND Q = ?", "Q="},
      {"WHERE A = 'unterminated :x", "WHERE A = 'unterminated :x", ""},
      {"SELECT -- it's :x\n:Y, /* don't :z */ :W FROM T", "SELECT -- it's :x\n?, /* don't :z */ ? FROM T", "Y=,W="},
      {"WHERE Nom = :Prénom AND V = 'é:x'", "WHERE Nom = ? AND V = 'é:x'", "Prénom="},
  };
  for (const Case& c : cases) {
    TWideStrings params;
    // Left in the list on purpose: each call must start from an empty list, or old names would
    // shift the positions of the new ones.
    params.Add("stale=");
    EXPECT_EQ(PreprocessSQL(c.sql, params, true), c.rewritten) << c.sql;
    EXPECT_EQ(params.GetCommaText(), c.params) << c.sql;
  }
}

TEST(PreprocessSQL, DuplicateNamesRaiseUnlessTheCheckIsOff) {
  struct Dup {
    const char* sql;
    const char* message;
    int found;  // parameters listed before the duplicate
  };
  // Names are compared without regard to letter case, and the message shows the later spelling.
  // Two empty names are duplicates as well. Those found before the clash stay in the list, so :K
  // and :L make 2 in the last case.
  const Dup dups[] = {
      {"WHERE A = :a OR B = :A", "PreprocessSQL - Duplicated ParamName[A]", 1},
      {"X : Y : Z", "PreprocessSQL - Duplicated ParamName[]", 1},
      {"WHERE A = :K AND B = :L AND C = :k", "PreprocessSQL - Duplicated ParamName[k]", 2},
  };
  for (const Dup& d : dups) {
    TWideStrings params;
    try {
      PreprocessSQL(d.sql, params, true);
      ADD_FAILURE() << d.sql;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), d.message);
      EXPECT_EQ(params.GetCount(), d.found);
    }
  }
  TWideStrings params;
  // With the check off, both occurrences are listed in their own spelling and each has a
  // placeholder, so each needs its own value.
  EXPECT_EQ(PreprocessSQL("WHERE A = :a OR B = :A", params, false), "WHERE A = ? OR B = ?");
  EXPECT_EQ(params.GetCommaText(), "a=,A=");
}

// Each dialect's literals, quoted names, comments and bodies: a stretch closes only at its own
// quote, a doubled quote (and a backslash where the server reads one) is literal.
TEST(PreprocessSQL, FollowsEachDialectsQuotingAndComments) {
  // The second value makes a backslash escape the next character in a plain string. The third
  // makes "..." a quoted name, in which a backslash is an ordinary character.
  TSqlDialect standard;
  TSqlDialect mysql{TSqlDialect::MySQL, true, false};
  TSqlDialect mysqlAnsi{TSqlDialect::MySQL, true, true};
  TSqlDialect mysqlNoBackslash{TSqlDialect::MySQL, false, false};
  TSqlDialect pg{TSqlDialect::PostgreSQL, false, false};
  TSqlDialect pgOldStrings{TSqlDialect::PostgreSQL, true, false};
  const struct {
    const TSqlDialect& dialect;
    const char* sql;
    const char* rewritten;
    const char* params;
  } cases[] = {
      {mysql, "n = 'it\\'s' AND a = :a AND t > '10:30'", "n = 'it\\'s' AND a = ? AND t > '10:30'", "a="},
      {standard, "SELECT '\"' AS q, ':x' AS lit", "SELECT '\"' AS q, ':x' AS lit", ""},
      {mysql, "SELECT '\"' AS q, ':x' AS lit", "SELECT '\"' AS q, ':x' AS lit", ""},
      {pg, "SELECT '\"' AS q, ':x' AS lit", "SELECT '\"' AS q, ':x' AS lit", ""},
      {pg, "SELECT $$ it's :x $$, $fn$ :y $ $fn$, a$b, :z", "SELECT $$ it's :x $$, $fn$ :y $ $fn$, a$b, $1", "z="},
      {pg, "SELECT E'it\\'s :x', 'plain\\' , :y", "SELECT E'it\\'s :x', 'plain\\' , $1", "y="},
      {pgOldStrings, "SELECT 'it\\'s :x', :y", "SELECT 'it\\'s :x', $1", "y="},
      {pg, "/* a /* b */ :x */ :y -- :z\n:w", "/* a /* b */ :x */ $1 -- :z\n$2", "y=,w="},
      {mysql, "SELECT 1--:x\n, :y # :z\n, :v -- :u", "SELECT 1--?\n, ? # :z\n, ? -- :u", "x=,y=,v="},
      {mysql, "SELECT /*! '*/ :x '*/ :y /* :z */", "SELECT /*! '*/ :x '*/ ? /* :z */", "y="},
      {mysql, "SELECT `a``:b`, :c", "SELECT `a``:b`, ?", "c="},
      {mysqlAnsi, "SELECT \"a\\\" , :x , \"b\"", "SELECT \"a\\\" , ? , \"b\"", "x="},
      {mysql, "SELECT \"a\\\" , :x , \"b\"", "SELECT \"a\\\" , :x , \"b\"", ""},
      {mysqlNoBackslash, "SELECT 'it\\' , :x , ''", "SELECT 'it\\' , ? , ''", "x="},
      {standard, "SELECT [a:b], 'x\\', :c", "SELECT [a:b], 'x\\', ?", "c="},
      {mysql, "WHERE size = '15\"' AND code = '?' AND mark = '\"' AND id = :id",
       "WHERE size = '15\"' AND code = '?' AND mark = '\"' AND id = ?", "id="},
  };
  for (const auto& c : cases) {
    TWideStrings params;
    // The numbered form goes with PostgreSQL, whose cases therefore expect $1 and $2. The other
    // dialects expect "?".
    const TPlaceholderStyle style =
        c.dialect.Kind == TSqlDialect::PostgreSQL ? TPlaceholderStyle::Numbered : TPlaceholderStyle::QuestionMark;
    EXPECT_EQ(PreprocessSQL(c.sql, params, true, style, c.dialect), c.rewritten) << c.sql;
    EXPECT_EQ(params.GetCommaText(), c.params) << c.sql;
  }
}

TEST(PreprocessSQL, RecordsWhereEachPlaceholderStands) {
  TWideStrings params;
  std::vector<std::size_t> at;
  const TSqlDialect mysql{TSqlDialect::MySQL, true, false};
  const std::string sql = PreprocessSQL("SELECT '?', :a, ? /* ? */, :b", params, true, TPlaceholderStyle::QuestionMark,
                                        mysql, &at);
  EXPECT_EQ(sql, "SELECT '?', ?, ? /* ? */, ?");
  // Offsets count in the rewritten text: the first placeholder is at 12 and the second at 26. The
  // question marks at 8, 15 and 20 were in the source already, so they are not recorded, and a
  // caller can tell them from parameters.
  EXPECT_EQ(at, (std::vector<std::size_t>{12, 26}));
  PreprocessSQL("SELECT :x, :y", params, true, TPlaceholderStyle::Numbered, {}, &at);
  // The same vector is passed again and holds only the new offsets, so the call replaces what was
  // there. "$1" is recorded where its dollar sign stands.
  EXPECT_EQ(at, (std::vector<std::size_t>{7, 11}));
}

// Every prefix of awkward statements in every dialect: nothing is read beyond the text.
TEST(PreprocessSQL, AnyPrefixOfAnyStatementIsScannedSafely) {
  const TSqlDialect dialects[] = {{}, {TSqlDialect::MySQL, true, false}, {TSqlDialect::MySQL, false, true},
                                  {TSqlDialect::PostgreSQL, false, false}, {TSqlDialect::PostgreSQL, true, false}};
  const std::string statements[] = {
      "SELECT E'a\\'b', $t$x$t$, $$, $1, :'q''r' /* /* */ -- x\n:a",
      "SELECT 'x\\', \"y\"\"\", `z``, [w, #c\n/*!1 :b*/ :c::d ::",
      ":", "'", "$", "$a", "/*", "--", "E'\\", ":'", ":\"a\"\"",
  };
  // No result is compared: the test is that every call returns without raising or running past the
  // end. n goes from 0, the empty text, to the full length, so each quote, comment and dollar tag
  // is also cut off halfway. Each prefix is a string of its own, which lets a memory checker
  // notice a read past its end.
  for (const TSqlDialect& d : dialects)
    for (const std::string& s : statements)
      for (std::size_t n = 0; n <= s.size(); ++n) {
        TWideStrings params;
        PreprocessSQL(s.substr(0, n), params, false, TPlaceholderStyle::Numbered, d);
      }
}

TEST(PreprocessSQL, DuplicateCheckOverManyParameters) {
  // Names p0 to p8000 make 8001 parameters. Comparing each with all the others would take about 32
  // million comparisons.
  std::string sql = "SELECT :p0";
  for (int i = 1; i <= 8000; ++i) sql += ", :p" + std::to_string(i);
  TWideStrings params;
  PreprocessSQL(sql, params, true);
  EXPECT_EQ(params.GetCount(), 8001);
  try {
    // P4000 clashes with p4000 in the middle of the list, not with a neighbour. The count stays at
    // 8001 because the duplicate is refused before it is added.
    PreprocessSQL(sql + ", :P4000", params, true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "PreprocessSQL - Duplicated ParamName[P4000]");
    EXPECT_EQ(params.GetCount(), 8001);
  }
  // Letter case is ignored for accented letters too: é and É make the same name.
  EXPECT_THROW(PreprocessSQL("WHERE a = :Prénom OR b = :PRÉNOM", params, true), Exception);
}

TEST(PreprocessSQL, NumberedPlaceholdersCountOccurrences) {
  TWideStrings params;
  // Numbers go by occurrence and not by name: the second :B becomes $3 and does not reuse $1. The
  // list keeps both entries, so position n in it belongs to placeholder n + 1. The doubled colon
  // still becomes one in this form.
  EXPECT_EQ(PreprocessSQL("SELECT :B, :A, :B, 'x:y', c::int", params, false, TPlaceholderStyle::Numbered),
            "SELECT $1, $2, $3, 'x:y', c:int");
  EXPECT_EQ(params.GetCommaText(), "B=,A=,B=");
}

}  // namespace
}  // namespace voxa
