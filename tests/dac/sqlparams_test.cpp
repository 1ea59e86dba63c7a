// The ":name" parameter rewriting: placeholders, parameter lists, quotes, doubled colons,
// comments, duplicates and the numbered form.
#include <gtest/gtest.h>

#include "dac/SqlParams.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"

namespace voxa {
namespace {

struct Case {
  const char* sql;
  const char* rewritten;
  const char* params;  // comma text of the list
};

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
  EXPECT_EQ(PreprocessSQL("WHERE A = :a OR B = :A", params, false), "WHERE A = ? OR B = ?");
  EXPECT_EQ(params.GetCommaText(), "a=,A=");
}

TEST(PreprocessSQL, NumberedPlaceholdersCountOccurrences) {
  TWideStrings params;
  EXPECT_EQ(PreprocessSQL("SELECT :B, :A, :B, 'x:y', c::int", params, false, TPlaceholderStyle::Numbered),
            "SELECT $1, $2, $3, 'x:y', c:int");
  EXPECT_EQ(params.GetCommaText(), "B=,A=,B=");
}

}  // namespace
}  // namespace voxa
