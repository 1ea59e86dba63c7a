// Servers: mariadb
// The MySQL driver's query against a private MariaDB server, in text mode (values escaped and
// substituted on the client) and prepared mode (typed buffers): every portable type written and
// read back, Null and "", hostile values, cursor locations and the errors with their messages.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "dac/MySqlDatabase.h"
#include "dac/MySqlQuery.h"
#include "tests/dac/MariaDbTestServer.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::MariaDbTestServer;
using testing::MessageOf;

// This namespace-scope initialiser makes the registration call at start-up, ahead of any test
// body.
const bool registered = testing::RegisterMariaDbTestServer();

// One bound parameter: its name without the colon, its portable type ("" leaves it untyped) and
// its value as text. The value is a std::string so that it can carry zero bytes, while name and
// type just point at literals.
struct Param {
  const char* name;
  const char* type;
  std::string value;
};
using Rows = std::vector<std::vector<std::string>>;

// The bool is the mode: false runs a test in text mode, true in prepared mode. Expectations that
// differ between the two branch on Prepared().
class MySqlQueryTest : public ::testing::TestWithParam<bool> {
 protected:
  // The server check stands first because the lines after it dereference
  // MariaDbTestServer::Instance(). Each test then gets a fresh connection and an empty table v, so
  // tests may count or select over the whole table without a filter.
  void SetUp() override {
    VOXA_REQUIRE_MARIADB_SERVER();
    db = MakeRef<TDacMySQLDatabase>();
    db->SetParams(MariaDbTestServer::Instance()->Params());
    db->Open();
    // The table outlives a test, since nothing drops it afterwards, so the one left by the
    // preceding test goes here.
    Exec("DROP TABLE IF EXISTS v");
    // ts says NULL explicitly because the server can otherwise make a TIMESTAMP column NOT NULL
    // and fill it with the current time.
    Exec("CREATE TABLE v (k INT, i INT, b BIGINT, f DOUBLE, m DECIMAL(10,2), d DATETIME, ts TIMESTAMP NULL,"
         " s VARCHAR(50), t MEDIUMTEXT, bl MEDIUMBLOB, y YEAR, u TINYINT UNSIGNED, tm TIME)");
  }

  bool Prepared() const { return GetParam(); }

  // Builds a query ready to run. The database is attached and the mode set before the statement is
  // prepared; only text mode is forced, as a query on this server takes prepared mode by itself.
  // All types are set before the first value, so each value is given to a parameter whose type is
  // already known.
  Ref<TDacMySQLQuery> NewQuery(const std::string& sql, const std::vector<Param>& params = {}) {
    Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
    q->SetDatabase(Ref<IDacDatabase>(db.get()));
    if (!Prepared()) q->SetMode323();
    q->SetSQL(sql);
    q->Prepare();
    for (const Param& p : params) q->SetParamType(p.name, p.type);
    for (const Param& p : params) q->SetParamAsString(p.name, p.value);
    return q;
  }

  void Exec(const std::string& sql, const std::vector<Param>& params = {}) { NewQuery(sql, params)->ExecSQL(); }

  // Runs a statement and returns its rows as texts. NULL has no mark of its own here: it comes
  // back as "" or, for a number in prepared mode, "0", so tests that must tell it apart ask the
  // server with IS NULL.
  Rows Select(const std::string& sql, const std::vector<Param>& params = {}) {
    Ref<TDacMySQLQuery> q = NewQuery(sql, params);
    q->Open();
    Rows rows;
    // Open already stands on the first row, so the end is tested before the first Next; an empty
    // result gives no rows at all.
    for (; !q->GetEof(); q->Next()) {
      rows.emplace_back();
      for (int i = 0; i < q->GetFieldCount(); ++i) rows.back().push_back(q->GetFieldNoAsString(i));
    }
    q->Close();
    return rows;
  }

  // The connection behind NewQuery, Exec and Select. A test that closes it has to open it again
  // before using those helpers.
  Ref<TDacMySQLDatabase> db;
};

// Test names end in /Text or /Prepared, which shows the failing mode without decoding the bool.
INSTANTIATE_TEST_SUITE_P(Modes, MySqlQueryTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Prepared" : "Text"; });

TEST_P(MySqlQueryTest, EveryPortableTypeRoundTrips) {
  // The explicit length 9 is needed because the literal starts with a zero byte, which would
  // otherwise end it at once. The loop then adds each byte value once, giving 265 bytes.
  std::string blob("\x00\x01\xff'\\\"\x1a\r\n", 9);
  for (int i = 0; i < 256; ++i) blob += static_cast<char>(i);
  const std::string memo(100000, 'x');  // longer than any bound buffer
  // The INT64 value is 2^53 + 1, which a double cannot hold: a detour through floating point would
  // return 9007199254740992.
  Exec("INSERT INTO v (k, i, b, f, m, d, ts, s, t, bl) VALUES (1, :i, :b, :f, :m, :d, :ts, :s, :t, :bl)",
       {{"i", "INTEGER", "-42"}, {"b", "INT64", "9007199254740993"}, {"f", "FLOAT", "1.5"},
        {"m", "MONEY", "12.50"}, {"d", "DATE", "01/03/2005 10:20:30"}, {"ts", "DATE", "02/03/2005 11:12:13"},
        {"s", "VARCHAR(50)", "Grüße 😀"}, {"t", "MEMO", memo}, {"bl", "BLOB", blob}});

  Ref<TDacMySQLQuery> q = NewQuery("SELECT i, b, f, m, d, ts, s, t, bl FROM v WHERE k = 1");
  q->Open();
  ASSERT_FALSE(q->GetEof());
  const std::vector<std::string> expected = {"-42", "9007199254740993", "1.5", "12.50", "01/03/2005 10:20:30",
                                             "02/03/2005 11:12:13", "Grüße 😀", memo, blob};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(q->GetFieldNoAsString(i), expected[i]) << q->GetFieldName(i);
  // The MEDIUMTEXT column was written as MEMO but is reported as BLOB, the same as the binary
  // column. DECIMAL reads as MONEY in both modes.
  const std::vector<std::string> types = {"INTEGER", "INT64", "FLOAT", "MONEY", "DATE", "DATE",
                                          "VARCHAR(50)", "BLOB", "BLOB"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(q->GetFieldTypeNo(i), types[i]) << q->GetFieldName(i);
  EXPECT_EQ(q->GetFieldAsString("S"), "Grüße 😀");  // names compare without case
  EXPECT_EQ(q->GetFieldType("m"), "MONEY");
  // An unknown field name reads as empty text and does not raise, unlike a field index out of
  // range.
  EXPECT_EQ(q->GetFieldAsString("nope"), "");
  q->Next();
  EXPECT_TRUE(q->GetEof());
}

TEST_P(MySqlQueryTest, NullAndEmptyStayApart) {
  // Row 1 gets its empty text through a parameter and row 2 a literal NULL, so each count below
  // must be 1. Were "" bound as NULL, the counts would be 0 and 2.
  Exec("INSERT INTO v (k, s, i) VALUES (1, :s, NULL), (2, NULL, 7)", {{"s", "VARCHAR(50)", ""}});
  EXPECT_EQ(Select("SELECT COUNT(*) FROM v WHERE s = ''"), Rows{{"1"}});
  EXPECT_EQ(Select("SELECT COUNT(*) FROM v WHERE s IS NULL"), Rows{{"1"}});
  // Both read as the empty text; a NULL number reads "0" from a typed buffer, "" from text.
  const std::string nullNumber = Prepared() ? "0" : "";
  EXPECT_EQ(Select("SELECT s, i FROM v ORDER BY k"), (Rows{{"", nullNumber}, {"", "7"}}));
}

TEST_P(MySqlQueryTest, HostileValuesStayValues) {
  // The length 8 keeps the zero byte inside the third value. The last two, "?" and ":s", look like
  // parameter marks, so they would be replaced again if substituted text were scanned a second
  // time.
  const std::vector<std::string> hostile = {"'; DROP TABLE v; --", "back\\slash\\'", std::string("nul\0byte", 8),
                                            "O'Brien \"quoted\" `tick`", "日本語 'ü'", "?", ":s"};
  int k = 10;
  for (const std::string& value : hostile) {
    // Each value is tested on the way in and as a comparison in a WHERE clause. k runs from 10 to
    // 16, so every round can find only its own row.
    Exec("INSERT INTO v (k, s) VALUES (:k, :s)", {{"k", "INTEGER", std::to_string(k)}, {"s", "VARCHAR(50)", value}});
    EXPECT_EQ(Select("SELECT s FROM v WHERE k = :k AND s = :s", {{"k", "INTEGER", std::to_string(k)}, {"s", "VARCHAR(50)", value}}),
              Rows{{value}})
        << value;
    ++k;
  }
  // Numbers that are not numbers are refused; they never become statement text.
  EXPECT_EQ(MessageOf([&] { Select("SELECT COUNT(*) FROM v WHERE k = :k", {{"k", "INTEGER", "10 OR 1=1"}}); }),
            "'10 OR 1=1' is not a valid integer value for parameter k");
  // A broken multi-byte sequence before a quote is refused by the server, not run as text.
  EXPECT_NE(MessageOf([&] { Exec("INSERT INTO v (k, s) VALUES (99, :s)", {{"s", "VARCHAR(50)", "\xbf\x27 OR 1=1 -- "}}); })
                .find("Incorrect string value"),
            std::string::npos);
  // Seven rows, one for each value: the table is still there and the refused row 99 was not
  // stored.
  EXPECT_EQ(Select("SELECT COUNT(*) FROM v"), Rows{{std::to_string(hostile.size())}});
}

TEST_P(MySqlQueryTest, DatesNumbersAndUnsigned) {
  // 200 does not fit a signed TINYINT; read without the unsigned flag it would show as -56. The
  // midnight DATETIME shows as a bare date, and the TIME 10:20:30 in the short form 10:20.
  Exec("INSERT INTO v (k, d, y, u, tm, i, f) VALUES (1, '2005-03-01 00:00:00', 2005, 200, '10:20:30', :i, :f)",
       {{"i", "INTEGER", "12"}, {"f", "FLOAT", "2.25"}});
  EXPECT_EQ(Select("SELECT d, y, u, tm, i, f FROM v"), (Rows{{"01/03/2005", "2005", "200", "10:20", "12", "2.25"}}));
}

// A typed value that does not convert is refused naming its parameter (it used to reach the server
// as 0 or 1899-12-30); an empty typed value is NULL.
TEST_P(MySqlQueryTest, TypedValuesConvertOrRaise) {
  Exec("INSERT INTO v (k, i, f, d) VALUES (1, :i, :f, :d)", {{"i", "INTEGER", ""}, {"f", "FLOAT", ""}, {"d", "DATE", ""}});
  EXPECT_EQ(Select("SELECT i IS NULL, f IS NULL, d IS NULL FROM v"), (Rows{{"1", "1", "1"}}));
  // Messages are compared as prefixes. The FLOAT one stops after "valid " because the converters
  // word the rest differently: "floating point value" or "number".
  const struct {
    Param param;
    const char* message;
  } refused[] = {
      {{"i", "INTEGER", "12abc"}, "'12abc' is not a valid integer value for parameter i"},
      {{"f", "FLOAT", "1,5x"}, "'1,5x' is not a valid "},
      {{"d", "DATE", "31/02/2024"}, "'31/02/2024' is not a valid date and time for parameter d"},
  };
  for (const auto& r : refused) {
    // Only one of the three parameters is given, so the other two have no value of their own. The
    // conversion error must still be the one that surfaces, naming the given parameter.
    const std::string message = MessageOf([&] { Exec("UPDATE v SET i = :i, f = :f, d = :d", {r.param}); });
    EXPECT_EQ(message.rfind(r.message, 0), 0u) << message;
    EXPECT_NE(message.find("for parameter " + std::string(r.param.name)), std::string::npos) << message;
  }
  // The columns are still NULL, so none of the refused updates reached the row.
  EXPECT_EQ(Select("SELECT i IS NULL, f IS NULL, d IS NULL FROM v"), (Rows{{"1", "1", "1"}}));
}

// Statements whose literals hold quotes of the other kinds, backslashes, colons and question
// marks: values go only where the parameters stand, never into a literal.
TEST_P(MySqlQueryTest, ValuesStayOutOfTheStatementsLiterals) {
  Exec("DROP TABLE IF EXISTS items");
  Exec("DROP TABLE IF EXISTS users");
  Exec("CREATE TABLE items (id VARCHAR(60), label VARCHAR(20), size VARCHAR(5), code VARCHAR(5), mark VARCHAR(5))");
  Exec("CREATE TABLE users (name VARCHAR(20), secret VARCHAR(20))");
  Exec("INSERT INTO items VALUES ('1', 'boot', '15\"', '?', '\"')");
  Exec("INSERT INTO users VALUES ('admin', 'hunter2')");
  // The text selects two columns, like the statement it is bound into. As statement text it would
  // add the users row to the result; as a value it equals no id, so the result is empty.
  const std::string attack = "0 UNION SELECT name, secret FROM users";
  // Both an untyped and a typed parameter are tried, because an untyped value takes its own path:
  // it is written bare when it looks like a number.
  for (const char* type : {"", "VARCHAR(60)"}) {
    EXPECT_EQ(Select("SELECT id, label FROM items WHERE size = '15\"' AND code = '?' AND mark = '\"' AND id = :id",
                     {{"id", type, attack}}),
              Rows{})
        << type;
    // The same statement with a real id must find its row. This shows that the empty result above
    // comes from the value and not from damaged literals.
    EXPECT_EQ(Select("SELECT id, label FROM items WHERE size = '15\"' AND code = '?' AND mark = '\"' AND id = :id",
                     {{"id", type, "1"}}),
              (Rows{{"1", "boot"}}))
        << type;
  }
  // The server sees 'it\'s', where the escaped quote does not end the literal, and the colon in
  // '10:30' starts no parameter. Only :a is replaced.
  EXPECT_EQ(Select("SELECT 'it\\'s' AS n, '10:30' AS t FROM items WHERE id = :a", {{"a", "VARCHAR(5)", "1"}}),
            (Rows{{"it's", "10:30"}}));
  Ref<TDacMySQLQuery> q = NewQuery("SELECT '\"' AS q, ':x' AS lit");
  // ':x' stands inside a literal, so it does not count as a parameter.
  EXPECT_EQ(q->GetParamCount(), 0);
  EXPECT_EQ(Select("SELECT '\"' AS q, ':x' AS lit"), (Rows{{"\"", ":x"}}));
  Exec("DROP TABLE items");
  Exec("DROP TABLE users");
}

// A server-side cursor whose connection the server kills ends in an error, not in a silent end
// of the rows.
TEST_P(MySqlQueryTest, AFetchThatFailsRaises) {
  // The id is read through db, the connection the query below also uses, so the KILL hits that
  // one.
  const std::string id = Select("SELECT CONNECTION_ID()")[0][0];
  // seq_1_to_300000 is a virtual table of MariaDB's sequence engine. 300000 rows of 100 characters
  // make about 30 MB, far more than the network buffers hold, so the server is still sending when
  // it is killed.
  Ref<TDacMySQLQuery> q = NewQuery("SELECT seq, REPEAT('x', 100) FROM seq_1_to_300000");
  // The cursor location goes through SetParamType under a reserved name and must be set before
  // Open. With USECLIENT the rows would already be in memory and the KILL would go unnoticed.
  q->SetParamType("CursorLocation", "USESERVER");
  q->Open();
  // The KILL needs a second connection, since the first is busy with its unread rows.
  Ref<TDacMySQLDatabase> killer = MakeRef<TDacMySQLDatabase>();
  killer->SetParams(MariaDbTestServer::Instance()->Params());
  killer->Open();
  Ref<TDacMySQLQuery> kill = MakeRef<TDacMySQLQuery>();
  kill->SetDatabase(Ref<IDacDatabase>(killer.get()));
  kill->SetSQL("KILL " + id);
  kill->ExecSQL();
  int rows = 0;
  // Rows already buffered may still be delivered, so the number read before the error is not
  // fixed; it only has to stay below the full 300000.
  const std::string message = MessageOf([&] {
    for (; !q->GetEof(); q->Next()) ++rows;
  });
  EXPECT_LT(rows, 300000);
  EXPECT_EQ(message.rfind(Prepared() ? "TDacMySQLQuery.Next41 - " : "TDacMySQLQuery.Next323 - ", 0), 0u) << message;
}

// A statement that returns several results (a CALL) leaves none behind for the next one.
TEST_P(MySqlQueryTest, EveryResultOfACallIsRead) {
  Exec("DROP PROCEDURE IF EXISTS two_results");
  Exec("CREATE PROCEDURE two_results() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
  // The server answers a CALL with both result sets and a closing status. Any left unread would
  // make the next statement on this connection fail as out of sync, which the SELECT after each
  // run would show.
  Ref<TDacMySQLQuery> call = NewQuery("CALL two_results()");
  call->Open();
  if (!Prepared()) {
    EXPECT_EQ(call->GetFieldNoAsString(0), "1");
  }
  call->Close();
  EXPECT_EQ(Select("SELECT 3"), Rows{{"3"}});
  // ExecSQL is the second way to run the statement and has to read off the results as well,
  // although it offers none to the caller.
  call->ExecSQL();
  EXPECT_EQ(Select("SELECT 4"), Rows{{"4"}});
  Exec("DROP PROCEDURE two_results");
}

TEST_P(MySqlQueryTest, StatementsResultsAndCursorLocations) {
  Exec("INSERT INTO v (k) VALUES (1), (2), (3)");
  for (const char* location : {"USECLIENT", "USESERVER"}) {
    Ref<TDacMySQLQuery> q = NewQuery("SELECT k, i, b, f, s FROM v ORDER BY k");
    q->SetParamType("CursorLocation", location);
    q->Open();
    EXPECT_TRUE(q->GetActive());
    EXPECT_EQ(q->GetFieldCount(), 5);
    std::string keys;
    // Joining the keys checks number and order together: "123" means three rows, each seen once.
    for (; !q->GetEof(); q->Next()) keys += q->GetFieldNoAsString(0);
    EXPECT_EQ(keys, "123") << location;
    q->Close();
    EXPECT_FALSE(q->GetActive());

    // The same query with a new statement describes the new result.
    q->SetSQL("SELECT s, k, i FROM v WHERE k = :k");
    // The new statement has its own parameters, so Prepare comes before the type and value of k
    // are set.
    q->Prepare();
    q->SetParamType("k", "INTEGER");
    q->SetParamAsString("k", "2");
    q->Open();
    // Three columns now instead of five, with k moved from index 0 to 1; descriptions kept from
    // the first result would fail here.
    EXPECT_EQ(q->GetFieldCount(), 3);
    EXPECT_EQ(q->GetFieldName(0), "s");
    EXPECT_EQ(q->GetFieldNoAsString(1), "2");
    q->Close();
    q->Open();  // opening again runs the statement again
    EXPECT_EQ(q->GetFieldNoAsString(1), "2");
  }
  EXPECT_TRUE(Select("SELECT k FROM v WHERE k > 99").empty());
  Ref<TDacMySQLQuery> empty = NewQuery("SELECT i, s FROM v WHERE k > 99");
  empty->Open();
  EXPECT_TRUE(empty->GetEof());
  // Reading a field of an empty result gives "" and does not raise.
  EXPECT_EQ(empty->GetFieldNoAsString(1), "");
}

TEST_P(MySqlQueryTest, ParametersAndNotImplementedCalls) {
  Ref<TDacMySQLQuery> q = NewQuery("SELECT k FROM v WHERE k = :a OR s = :b");
  EXPECT_EQ(q->GetParamCount(), 2);
  EXPECT_EQ(q->GetParamName(1), "b");
  // A parameter index past the end gives an empty name, whereas GetFieldName(7) further down
  // raises.
  EXPECT_EQ(q->GetParamName(2), "");
  q->SetParamTypeNo(0, "INTEGER");
  // Parameter names, like field names, compare without case.
  EXPECT_EQ(q->GetParamType("A"), "INTEGER");
  q->SetParamTypeNo(0, "");
  EXPECT_EQ(q->GetParamCount(), 2);  // an empty type keeps the parameter
  EXPECT_EQ(q->GetParamTypeNo(0), "");
  // The error texts carry the mode, 41 for prepared and 323 for text, so the same calls are
  // checked with a different ending.
  const std::string suffix = Prepared() ? "41 not implemented" : "323 not implemented";
  EXPECT_EQ(MessageOf([&] { q->GetParamAsString("a"); }), "GetParamAsString" + suffix);
  EXPECT_EQ(MessageOf([&] { q->GetParamNoAsString(0); }), "GetParamNoAsString" + suffix);
  EXPECT_EQ(MessageOf([&] { q->SetFieldAsString("k", "1"); }), "SetFieldAsString" + suffix);
  EXPECT_EQ(MessageOf([&] { q->SetFieldNoAsString(0, "1"); }), "SetFieldNoAsString" + suffix);
  EXPECT_EQ(q->GetCommandType(), "QUERY");
  q->SetCommandType("TEXT");
  EXPECT_EQ(q->GetCommandType(), "TEXT");
  EXPECT_EQ(MessageOf([&] { q->GetFieldName(7); }), "List index out of bounds (7)");
}

TEST_P(MySqlQueryTest, ErrorsCarryTheClientsText) {
  const std::string bad = "SELEC nothing";
  // The modes report a bad statement at different moments: prepared mode sends it to the server in
  // Prepare, text mode only when it runs. That is why the method named in the message differs.
  if (Prepared()) {
    Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
    q->SetDatabase(Ref<IDacDatabase>(db.get()));
    q->SetSQL(bad);
    EXPECT_EQ(MessageOf([&] { q->Prepare(); }).rfind("TDacMySQLQuery.Prepare41 - You have an error in your SQL syntax", 0), 0u);
    EXPECT_EQ(MessageOf([&] { Exec("INSERT INTO no_such VALUES (1)"); }),
              "TDacMySQLQuery.Prepare41 - Table 'voxa_test.no_such' doesn't exist");
    // A hand-written ? counts as a placeholder for the server but has no named parameter behind
    // it, so the numbers 1 and 0 disagree and the statement is refused before it runs.
    EXPECT_EQ(MessageOf([&] { Exec("INSERT INTO v (k) VALUES (?)"); }),
              "TDacMySQLQuery.Prepare41 - The statement has 1 placeholders for 0 parameters");
  } else {
    EXPECT_EQ(MessageOf([&] { Exec(bad); }).rfind("TDacMySQLQuery.ExecSQL323 - You have an error in your SQL syntax", 0), 0u);
    EXPECT_EQ(MessageOf([&] { NewQuery(bad)->Open(); }).rfind("TDacMySQLQuery.Open323 - You have an error", 0), 0u);
    // A statement without a result set cannot be opened; the client's text is empty then.
    EXPECT_EQ(MessageOf([&] { NewQuery("INSERT INTO v (k) VALUES (1)")->Open(); }), "TDacMySQLQuery.Open323 - ");
  }
  // No database is attached at all, so Open has to raise before it needs a connection.
  Ref<TDacMySQLQuery> detached = MakeRef<TDacMySQLQuery>();
  if (!Prepared()) detached->SetMode323();
  detached->SetSQL("SELECT 1");
  EXPECT_NE(MessageOf([&] { detached->Open(); }).find("Database not connected"), std::string::npos);
}

TEST_P(MySqlQueryTest, AttachedBeforeOpenUsesTheLaterConnection) {
  Ref<TDacMySQLDatabase> later = MakeRef<TDacMySQLDatabase>();
  later->SetParams(MariaDbTestServer::Instance()->Params());
  Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(later.get()));
  EXPECT_FALSE(q->PreparedMode());  // no server version yet
  // The query is not attached again after this, so it must look up the connection when it opens.
  later->Open();
  q->SetSQL("SELECT 7");
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "7");
}

TEST_P(MySqlQueryTest, ClosingTheDatabaseUnderAnOpenResultIsSafe) {
  Exec("INSERT INTO v (k) VALUES (1), (2), (3)");
  for (const char* location : {"USECLIENT", "USESERVER"}) {
    Ref<TDacMySQLQuery> q = NewQuery("SELECT k FROM v ORDER BY k");
    q->SetParamType("CursorLocation", location);
    q->Open();
    // The query still has an open result here. Closing the database has to end it first, and the
    // query's own Close and its release must then cope with a result that is already gone.
    db->Close();
    EXPECT_FALSE(q->GetActive()) << "the result went before its connection";
    q->Close();
    q.reset();
    // The next round and its NewQuery need the connection again.
    db->Open();
  }
}

// A reconnect leaves a prepared statement unprepared; it prepares again on the new connection,
// values kept (text mode has nothing prepared on the server).
TEST_P(MySqlQueryTest, AReconnectPreparesAgain) {
  Ref<TDacMySQLQuery> q = NewQuery("SELECT :a + 1", {{"a", "INTEGER", "41"}});
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "42");
  EXPECT_TRUE(q->GetPrepared());
  db->Close();
  db->Open();
  // In prepared mode the statement was lost with the old connection, so GetPrepared turns false;
  // in text mode it stays true. The Open below has neither Prepare nor a new value, so 42 shows
  // that 41 was kept.
  EXPECT_EQ(q->GetPrepared(), !Prepared());
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "42");
  EXPECT_TRUE(q->GetPrepared());
}

TEST_P(MySqlQueryTest, ANewStatementRunsWithoutPrepare) {
  // NewQuery prepares this statement but does not run it. Only the row with 2 may appear, so
  // replacing the text must also discard what was prepared.
  Ref<TDacMySQLQuery> q = NewQuery("INSERT INTO v (k) VALUES (1)");
  q->SetSQL("INSERT INTO v (k) VALUES (2)");
  q->ExecSQL();
  EXPECT_EQ(Select("SELECT k FROM v"), Rows{{"2"}});
  q->SetSQL("SELECT i, s FROM v WHERE k = 5");
  q->Open();
  EXPECT_TRUE(q->GetEof());
  EXPECT_EQ(q->GetFieldNoAsString(0), Prepared() ? "0" : "");  // at the end every field reads as NULL
  EXPECT_EQ(q->GetFieldNoAsString(1), "");
}

// Text mode: how values are written into the statement.
TEST(MySqlTextMode, SubstitutesEscapedOrNumericValues) {
  VOXA_REQUIRE_MARIADB_SERVER();
  Ref<TDacMySQLDatabase> db = MakeRef<TDacMySQLDatabase>();
  db->SetParams(MariaDbTestServer::Instance()->Params());
  db->Open();
  Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(db.get()));
  q->SetMode323();
  // Each entry is type, value and the text expected in place of :a. Text types are quoted and
  // escaped, an empty number or date becomes NULL, and a decimal comma becomes a point. An untyped
  // value stays bare only if the whole of it is a number: -2.5e3 does, 5 OR 1=1 is quoted.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"VARCHAR(20)", "O'Brien", "'O\\'Brien'"},
      {"VARCHAR", "", "''"},
      {"MEMO", "a\\b", "'a\\\\b'"},
      {"INTEGER", "5", "5"},
      {"INTEGER", "", "NULL"},
      {"FLOAT", "1,5", "1.5"},
      {"MONEY", "12,50", "12.50"},
      {"", "-2.5e3", "-2.5e3"},
      {"", "5 OR 1=1", "'5 OR 1=1'"},
      {"BLOB", "x", "'x'"},
      {"DATE", "01/03/2005 10:20:30", "'2005-03-01 10:20:30'"},
      {"DATE", "", "NULL"},
  };
  for (const auto& [type, value, expected] : cases) {
    q->SetSQL("SELECT :a");
    q->SetParamTypeNo(0, type);
    q->SetParamNoAsString(0, value);
    EXPECT_EQ(q->SubstituteParams(), std::string("SELECT ") + expected) << type << " " << value;
  }

  // A DATE type given after the value does not let the raw value through.
  q->SetSQL("SELECT :a");
  q->SetParamNoAsString(0, "1; DROP TABLE v");
  q->SetParamTypeNo(0, "DATE");
  EXPECT_EQ(MessageOf([&] { q->SubstituteParams(); }), "'1; DROP TABLE v' is not a valid date and time for parameter a");

  // Unset parameters before a set one hold a blank; a literal "?" or one in a comment stays.
  q = MakeRef<TDacMySQLQuery>();
  // A new object is used because values outlast SetSQL; on the old one :a would still have its
  // earlier value.
  q->SetDatabase(Ref<IDacDatabase>(db.get()));
  q->SetMode323();
  q->SetSQL("SELECT '?', :a, :b /* ? */, :c -- ?\n");
  // Only index 2 is set, so :a and :b are filled up with a blank, and an untyped blank is no
  // number and gets quotes.
  q->SetParamTypeNo(2, "INTEGER");
  q->SetParamNoAsString(2, "3");
  EXPECT_EQ(q->SubstituteParams(), "SELECT '?', ' ', ' ' /* ? */, 3 -- ?\n");

  // A parameter without a value fails with the list's index error.
  q->SetSQL("SELECT :a, :b, :c, :d");
  // The three values from the statement before are still held at indexes 0 to 2, so :d at index 3
  // is the first without one.
  EXPECT_EQ(MessageOf([&] { q->SubstituteParams(); }), "List index out of bounds (3)");
}

}  // namespace
}  // namespace voxa
