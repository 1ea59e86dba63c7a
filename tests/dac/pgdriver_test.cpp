// Servers: postgresql
// The PostgreSQL driver against a private PostgreSQL 15 server: connection parameters and their
// quoting, open and close, the transaction counter, the catalogue, every portable type written
// as a parameter and read back from the binary result, Null against the empty text, named
// prepared statements and the errors with their messages.
#include <gtest/gtest.h>

#include <string>

#include "dac/PgDatabase.h"
#include "dac/PgQuery.h"
#include "platform/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/ForeignDatabase.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::FailureOf;
using testing::PgTestServer;

// Runs during static initialization, before a test body can start. SetUp reads the result, so a
// failed registration fails the fixture's tests there and not at the first connection.
const bool registered = testing::RegisterPgTestServer();

// Gives each test its own open connection in db_ and fixed process-wide format settings.
// PgParamsTest stays outside the fixture because it builds strings and never connects.
class PgDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registered);
    // Saved ahead of the server check because gtest runs TearDown even when SetUp ends early, and
    // TearDown writes saved_ back over the process settings.
    saved_ = FormatSettings();
    VOXA_REQUIRE_PG_SERVER();
    // Day comes before month on purpose: the expected texts below, and the contrast with the
    // server's month-first reading in TypedValuesConvertOrRaise, depend on this format.
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().DateSeparator = '/';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    FormatSettings().DecimalSeparator = '.';
    db_ = OpenDatabase();
  }
  void TearDown() override {
    FormatSettings() = saved_;
    // db_ is still null when SetUp stopped before OpenDatabase. A test that has already closed it
    // is no problem, as a second Close does nothing.
    if (db_) db_->Close();
  }

  // Opens a further connection, independent of db_. The extra text is appended as it is to the
  // comma-separated parameters, so it has to begin with a comma, as in ",tty=/dev/null".
  static Ref<TDacPostgreSQLDatabase> OpenDatabase(const std::string& extra = "") {
    Ref<TDacPostgreSQLDatabase> db = MakeRef<TDacPostgreSQLDatabase>();
    db->SetParams(PgTestServer::Instance()->Params() + extra);
    db->Open();
    return db;
  }

  // Uses db_ unless another database is passed. The statement is prepared before it is returned,
  // so bad SQL or a closed connection raises here and callers only set values and run it. Tests
  // that expect Prepare itself to fail build their query by hand.
  Ref<TDacPostgreSQLQuery> Query(const std::string& sql, Ref<TDacPostgreSQLDatabase> db = {}) {
    Ref<TDacPostgreSQLQuery> q = MakeRef<TDacPostgreSQLQuery>();
    q->SetDatabase(Ref<IDacDatabase>(db ? db : db_));
    q->SetSQL(sql);
    q->Prepare();
    return q;
  }

  // The query is a temporary, so its server-side statement goes at the end of the call and does
  // not add to later counts of prepared statements.
  void Exec(const std::string& sql, Ref<TDacPostgreSQLDatabase> db = {}) { Query(sql, db)->ExecSQL(); }

  // Returns the first column of the first row as the driver's text form. NULL and the empty text
  // both come back as "", so a test that must tell them apart asks for IS NULL in the SQL.
  std::string Scalar(const std::string& sql, Ref<TDacPostgreSQLDatabase> db = {}) {
    Ref<TDacPostgreSQLQuery> q = Query(sql, db);
    q->Open();
    return q->GetFieldNoAsString(0);
  }

  // Copy of the process-wide settings from before the test. Without it the dd/mm/yyyy format would
  // leak into other tests of the same binary.
  TFormatSettings saved_;
  Ref<TDacPostgreSQLDatabase> db_;
};

// Covers the step from comma text to libpq's conninfo string. Keys match in either letter case, an
// item with an empty value such as "password=" is dropped, and so is an unknown key such as Color.
// Within a value a quote or backslash gets a backslash in front: a b'c\d becomes 'a b\'c\\d'.
// Every item written ends in a space, the last one included.
TEST(PgParamsTest, ConnectionStringQuotesEachGivenItemInTheFixedOrder) {
  struct {
    const char* params;
    const char* conninfo;
  } cases[] = {
      {"dbname=d,password=,port=5432,host=h,Color=red", "host='h' port='5432' dbname='d' "},
      {"Host=db1,USER=me", "host='db1' user='me' "},
      {"\"password=a b'c\\d\"", "password='a b\\'c\\\\d' "},
      // A value cannot add a key of its own.
      {"\"dbname=x host=evil.example\"", "dbname='x host=evil.example' "},
      {"", ""},
      // A key that libpq no longer knows would make it refuse the whole string.
      {"tty=/dev/tty1,host=h", "host='h' "},
  };
  for (const auto& c : cases) {
    Ref<TDacPostgreSQLDatabase> db = MakeRef<TDacPostgreSQLDatabase>();
    db->SetParams(c.params);
    EXPECT_EQ(db->ConnectionString(), c.conninfo) << c.params;
  }
  // The duplicate check is on by default and "0" turns it off. A word such as "no" is not read as
  // false and leaves it on.
  Ref<TDacPostgreSQLDatabase> db = MakeRef<TDacPostgreSQLDatabase>();
  EXPECT_TRUE(db->CheckDuplicatedParams());
  db->SetParams("CheckDuplicatedParams=0");
  EXPECT_FALSE(db->CheckDuplicatedParams());
  db->SetParams("CheckDuplicatedParams=no");
  EXPECT_TRUE(db->CheckDuplicatedParams());
}

TEST_F(PgDriverTest, OpenCloseAndAFailedLogin) {
  EXPECT_TRUE(db_->GetConnected());
  // The binary form of times depends on this server setting: with it on, they arrive as whole
  // microseconds and not as floating-point seconds.
  EXPECT_TRUE(db_->IntegerDateTimes());
  // Text passes through as UTF-8 bytes, which the accented VARCHAR case further down relies on.
  EXPECT_EQ(Scalar("SHOW client_encoding"), "UTF8");
  db_->Open();  // a second Open replaces the connection
  EXPECT_TRUE(db_->GetConnected());

  // Scripts call by name; booleans cross as -1 and 0, errors as their message.
  DispatchArgs none;
  // The name is given in lower case although the method is GetConnected: lookup by name ignores
  // letter case.
  EXPECT_EQ(db_->Invoke("getconnected", DispatchKind::Method, none).AsInteger(), -1);
  Ref<IDispatch> q = MakeRef<TDacPostgreSQLQuery>();
  // The database itself travels as a dispatch object inside a Variant, and SetDatabase has to
  // recover the driver's own type from it.
  DispatchArgs args{Variant(Ref<IDispatch>(db_))};
  q->Invoke("SetDatabase", DispatchKind::Method, args);
  args = {Variant("SELECT :a || 'b'")};
  q->Invoke("setsql", DispatchKind::Method, args);
  q->Invoke("Prepare", DispatchKind::Method, none);
  // Position and value go in as two arguments. With a = "a" the statement yields "a" || 'b', the
  // "ab" expected below.
  args = {Variant(0), Variant("a")};
  q->Invoke("SetParamNoAsString", DispatchKind::Method, args);
  q->Invoke("Open", DispatchKind::Method, none);
  EXPECT_EQ(q->Invoke("GetEof", DispatchKind::Method, none).AsInteger(), 0);
  args = {Variant(0)};
  EXPECT_EQ(q->Invoke("GetFieldNoAsString", DispatchKind::Method, args).AsString(), "ab");
  // args still holds the single position 0 from the call before, so the failure comes from the
  // method and not from a wrong argument count.
  EXPECT_EQ(FailureOf([&] { q->Invoke("GetParamNoAsString", DispatchKind::Method, args); }),
            "GetParamNoAsString not implemented");
  EXPECT_TRUE(db_->GetConnected());
  db_->Close();
  EXPECT_FALSE(db_->GetConnected());
  db_->Close();

  Ref<TDacPostgreSQLDatabase> bad = MakeRef<TDacPostgreSQLDatabase>();
  // Reaches the server with a wrong password, so the error text is the server's own. The checks
  // below want that text passed on, without the password in it, and the database left unconnected.
  bad->SetParams(PgTestServer::Instance()->Params("postgres", "Wrong secret"));
  const std::string message = FailureOf([&] { bad->Open(); });
  EXPECT_NE(message.find("password authentication failed for user \"voxa\""), std::string::npos) << message;
  EXPECT_EQ(message.find("Wrong secret"), std::string::npos) << message;
  EXPECT_FALSE(bad->GetConnected());
}

// TransactionCount is a depth kept by the driver over one server transaction. Commit lowers it by
// one and commits on the server on reaching 0, while Rollback and ForceCommit end the transaction
// from whatever depth it has.
TEST_F(PgDriverTest, TransactionCounterNestsOverOneRealTransaction) {
  Exec("CREATE TABLE tx_items (id integer)");
  // A second connection is needed because db_ sees its own uncommitted rows. The observer opens no
  // transaction, so each count is a fresh look at what has been committed.
  Ref<TDacPostgreSQLDatabase> observer = OpenDatabase();
  auto visible = [&] { return Scalar("SELECT count(*) FROM tx_items", observer); };

  db_->StartTransaction();
  db_->StartTransaction();
  Exec("INSERT INTO tx_items VALUES (1)");
  db_->Commit();
  EXPECT_EQ(db_->TransactionCount(), 1);
  EXPECT_EQ(visible(), "0") << "committed at depth 1";
  db_->Commit();
  EXPECT_EQ(visible(), "1");
  db_->Commit();  // nothing open: nothing sent
  EXPECT_EQ(db_->TransactionCount(), 0);

  // One Rollback at depth 2 goes straight to 0 and undoes row 2. The Commit after it finds nothing
  // open, so the count stays at 1.
  db_->StartTransaction();
  db_->StartTransaction();
  Exec("INSERT INTO tx_items VALUES (2)");
  db_->Rollback();
  EXPECT_EQ(db_->TransactionCount(), 0);
  db_->Commit();
  EXPECT_EQ(Scalar("SELECT count(*) FROM tx_items"), "1");

  // ForceCommit at depth 2 commits at once, where a plain Commit would have gone down to 1. Rows 1
  // and 3 are then visible, hence "2".
  db_->StartTransaction();
  db_->StartTransaction();
  Exec("INSERT INTO tx_items VALUES (3)");
  db_->ForceCommit();
  EXPECT_EQ(db_->TransactionCount(), 0);
  EXPECT_EQ(visible(), "2");

  // The counter survives Close and Open; a failed command still ends at 0.
  db_->StartTransaction();
  db_->Close();
  EXPECT_EQ(db_->TransactionCount(), 1);
  EXPECT_EQ(FailureOf([&] { db_->Commit(); }), "TDacPostgreSQLDatabase.Commit\r\nNo connection");
  EXPECT_EQ(db_->TransactionCount(), 0);
  // A start that fails must not count: if the depth rose to 1 here, a later Commit would act on a
  // transaction that was never begun.
  EXPECT_EQ(FailureOf([&] { db_->StartTransaction(); }), "TDacPostgreSQLDatabase.StartTransaction\r\nNo connection");
  EXPECT_EQ(db_->TransactionCount(), 0);
  db_->Open();
  // The same loss of connection at depth 2, ended by Rollback. StartTransaction must then try the
  // server again and raise, not just count on from the old depth.
  db_->StartTransaction();
  db_->StartTransaction();
  db_->Close();
  EXPECT_EQ(FailureOf([&] { db_->Rollback(); }), "TDacPostgreSQLDatabase.Rollback\r\nNo connection");
  EXPECT_EQ(FailureOf([&] { db_->StartTransaction(); }), "TDacPostgreSQLDatabase.StartTransaction\r\nNo connection");
  db_->Open();
  // With the counter at 0 on the new connection, ForceCommit has nothing to commit and must not
  // raise.
  db_->ForceCommit();
  Exec("DROP TABLE tx_items");
}

TEST_F(PgDriverTest, CatalogueFromTheInformationSchema) {
  Exec("CREATE SCHEMA other");
  Exec("CREATE TABLE customers (id integer PRIMARY KEY, name character varying(30), notes text, born date)");
  // A table of the same name in a second schema, to show that the column lookup goes by table name
  // across schemas.
  Exec("CREATE TABLE other.customers (score numeric(8,2))");
  Exec("CREATE INDEX customers_name ON customers (name)");

  db_->Close();  // each catalogue call opens a closed database
  const std::string tables = db_->GetTableNames();
  EXPECT_TRUE(db_->GetConnected());
  EXPECT_NE(tables.find("customers"), std::string::npos) << tables;
  // Tables are listed, but the system catalogue's own, such as pg_class, are left out.
  EXPECT_EQ(tables.find("pg_class"), std::string::npos) << tables;

  // Both schemas' tables of that name give their columns, by column position.
  std::string defs = db_->GetFieldDefs("Customers");
  // score and id both stand at position 1 of their tables, so either may come first in the list.
  // The test finds score wherever it is and removes it before comparing the rest. Since name
  // follows both, score is not last and its comma is there to remove.
  const std::size_t score = defs.find("score=FLOAT,");
  ASSERT_NE(score, std::string::npos) << defs;
  // 12 is the length of "score=FLOAT,". What remains is the public table in column order: the
  // length is kept for character varying, text appears as MEMO, and numeric(8,2) was plain FLOAT
  // without its precision.
  EXPECT_EQ(defs.erase(score, 12), "id=INTEGER,name=VARCHAR(30),notes=MEMO,born=DATE");
  // The primary key's index is listed with the explicit one. Each definition contains spaces, so
  // the comma text puts the whole name=definition item in quotes.
  EXPECT_EQ(db_->GetIndexDefs("CUSTOMERS"),
            "\"customers_pkey=CREATE UNIQUE INDEX customers_pkey ON public.customers USING btree (id)\","
            "\"customers_name=CREATE INDEX customers_name ON public.customers USING btree (name)\"");
  // The name is bound, never spliced into the statement.
  EXPECT_EQ(db_->GetFieldDefs("x' OR '1'='1"), "");
  EXPECT_EQ(FailureOf([&] { db_->GetProcedureNames(0); }), "TDacPostgreSQLDatabase.GetProcedureNames not implemented.");

  Exec("DROP SCHEMA other CASCADE");
  Exec("DROP TABLE customers");
}

// Each case creates a column of sqlType, writes the text through a parameter declared as paramType
// and reads it back with the family the driver reports. Numbers accept a comma as the decimal sign
// ("3,25" reads "3.25"), numeric keeps the column's scale ("-12345678901234.5" gains three zeros),
// dates may be written in ISO form, and a timestamp at midnight reads without its time. money
// reads back in hundredths: 12.34 gives 1234.
TEST_F(PgDriverTest, EveryPortableTypeWrittenAndReadBackAsText) {
  struct {
    const char* sqlType;
    const char* paramType;
    const char* written;
    const char* read;
    const char* fieldType;
  } cases[] = {
      {"character varying(20)", "VARCHAR(20)", "h\xC3\xA9llo w\xC3\xB6rld", "h\xC3\xA9llo w\xC3\xB6rld", "VARCHAR"},
      {"text", "MEMO", "line 1\r\nline 2, \"quoted\"", "line 1\r\nline 2, \"quoted\"", "MEMO"},
      {"integer", "INTEGER", "2147483647", "2147483647", "INTEGER"},
      {"smallint", "INTEGER", "-32768", "-32768", "INTEGER"},
      {"boolean", "INTEGER", "1", "1", "INTEGER"},
      {"bigint", "INT64", "-1", "-1", "INT64"},
      {"double precision", "FLOAT", "3,25", "3.25", "FLOAT"},
      {"real", "FLOAT", "3.14", "3.14", "FLOAT"},
      {"numeric(20,4)", "FLOAT", "-12345678901234.5", "-12345678901234.5000", "FLOAT"},
      {"money", "MONEY", "12.34", "1234", "MONEY"},
      {"date", "DATE", "31/12/1999", "31/12/1999", "DATE"},
      {"date", "DATE", "2000-01-01", "01/01/2000", "DATE"},
      {"timestamp", "DATE", "31/12/1999 23:59:59", "31/12/1999 23:59:59", "DATE"},
      {"timestamp", "DATE", "01/02/2024", "01/02/2024", "DATE"},
      {"timestamptz", "DATE", "29/02/2024 10:20:30", "29/02/2024 10:20:30", "DATE"},
      {"time", "DATE", "10:20:30", "10:20:30", "DATE"},
      {"bytea", "BLOB", "abc", "abc", "BLOB"},
  };
  // Exists only so that the DROP at the head of the loop has a table to remove on the first pass.
  Exec("CREATE TABLE typed (v text)");
  for (const auto& c : cases) {
    // Adds the column type and the written value to a failure message, since all cases share the
    // same checks.
    SCOPED_TRACE(c.sqlType + std::string(" ") + c.written);
    Exec("DROP TABLE typed");
    Exec(std::string("CREATE TABLE typed (v ") + c.sqlType + ")");
    Ref<TDacPostgreSQLQuery> insert = Query("INSERT INTO typed (v) VALUES (:V)");
    // The type is set before the value because setting a value converts it by the type in force at
    // that moment. The parameter is :V in the SQL and "v" here: names match in either letter case.
    insert->SetParamType("v", c.paramType);
    EXPECT_EQ(insert->GetParamType("V"), c.paramType);
    insert->SetParamAsString("V", c.written);
    insert->ExecSQL();
    Ref<TDacPostgreSQLQuery> select = Query("SELECT v FROM typed");
    select->Open();
    EXPECT_EQ(select->GetFieldNoAsString(0), c.read);
    // The field reports the bare family, VARCHAR, whereas GetParamType above gives back the
    // declared text with its length, VARCHAR(20).
    EXPECT_EQ(select->GetFieldTypeNo(0), c.fieldType);
  }
  Exec("DROP TABLE typed");
}

TEST_F(PgDriverTest, EmptyTextIsSentAsNullAndNullReadsEmpty) {
  // :A is left unset, :B gets the empty text and :C a value. The casts give the server a type for
  // parameters that would otherwise have none. IS NULL is answered by the server as a boolean,
  // which reads as "1", so it shows what was really sent.
  Ref<TDacPostgreSQLQuery> q = Query(
      "SELECT CAST(:A AS text) IS NULL AS a, CAST(:B AS text) IS NULL AS b, CAST(:C AS text) AS c, "
      "CAST(NULL AS int) AS d, '' AS e");
  q->SetParamNoAsString(1, "");
  q->SetParamNoAsString(2, "x");
  q->SetParamType("B", "DATE");  // an empty date is no date either
  q->Open();
  EXPECT_EQ(q->GetFieldAsString("a"), "1") << "never set";
  EXPECT_EQ(q->GetFieldAsString("b"), "1") << "set to the empty text";
  EXPECT_EQ(q->GetFieldAsString("c"), "x");
  // d is NULL and e is a real empty text. Both read as "", so a caller cannot tell them apart from
  // the field text.
  EXPECT_EQ(q->GetFieldAsString("d"), "");
  EXPECT_EQ(q->GetFieldAsString("e"), "");

}

// Typed values are converted by the driver, never by the server's own settings, and a value that
// does not convert is refused naming its parameter; an empty typed value is NULL.
TEST_F(PgDriverTest, TypedValuesConvertOrRaise) {
  // Makes the server read month first. If the driver passed the date on as text, 01/03/2005 would
  // come back as 03/01/2005 in the process's format.
  Exec("SET DateStyle = 'ISO, MDY'");
  Ref<TDacPostgreSQLQuery> q = Query("SELECT CAST(:D AS date), CAST(:I AS int) IS NULL, CAST(:F AS float8)");
  q->SetParamTypeNo(0, "DATE");
  q->SetParamTypeNo(1, "INTEGER");
  q->SetParamTypeNo(2, "FLOAT");
  q->SetParamNoAsString(0, "01/03/2005");  // 1 March in the process's format, 3 January to the server
  q->SetParamNoAsString(1, "");
  q->SetParamNoAsString(2, "1,5");
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "01/03/2005");
  EXPECT_EQ(q->GetFieldNoAsString(1), "1");
  EXPECT_EQ(q->GetFieldNoAsString(2), "1.5");
  // The setter itself raises, before anything is sent. February has no day 31, and a number
  // followed by other characters is refused, not cut off at the last digit.
  const struct {
    int index;
    const char* value;
    const char* message;
  } refused[] = {
      {0, "31/02/2024", "'31/02/2024' is not a valid date and time for parameter D"},
      {1, "12abc", "'12abc' is not a valid integer value for parameter I"},
      {2, "1,5x", "'1,5x' is not a valid number for parameter F"},
  };
  for (const auto& r : refused) EXPECT_EQ(FailureOf([&] { q->SetParamNoAsString(r.index, r.value); }), r.message);
}

// Types without a form of the process's own read as the server writes them (each compared with the
// server's own output of the same value); a type the driver cannot decode raises instead of showing
// raw bytes.
TEST_F(PgDriverTest, OtherTypesReadInTheServersOwnForm) {
  // The driver builds interval text itself from the binary value, while the server's text follows
  // this session setting. Fixing it keeps the two comparable.
  Exec("SET IntervalStyle = 'postgres'");
  // Chosen for the points where output forms branch: a network mask that is shown or left out,
  // negative intervals, array elements that need quotes or are the word NULL, a lower bound other
  // than 1 with its "[0:1]=" prefix, and floats on both sides of the switch to exponents. A date
  // inside an array follows the server's form, unlike a plain date column, which reads dd/mm/yyyy.
  const char* values[] = {
      "CAST('a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11' AS uuid)",
      "CAST('{\"b\": [1, 2], \"a\": null}' AS jsonb)",
      "CAST('{\"b\":1}' AS json)",
      "CAST('1 year 2 mons 3 days 04:05:06.5' AS interval)",
      "CAST('-1 day 2 hours' AS interval)",
      "CAST('-90 seconds' AS interval)",
      "CAST('192.168.0.1/24' AS inet)",
      "CAST('192.168.0.1' AS inet)",
      "CAST('10.1.0.0/16' AS cidr)",
      "CAST('2001:db8::1' AS inet)",
      "CAST('08:00:2b:01:02:03' AS macaddr)",
      "CAST('10101' AS bit varying)",
      "ARRAY[1, NULL, 3]",
      "ARRAY['a b', '', 'x\"y', 'NULL', 'back\\slash']",
      "ARRAY[ARRAY[1.5, 2], ARRAY[3, 4]]",
      "CAST('[0:1]={7,8}' AS int[])",
      "ARRAY[CAST('2024-02-29' AS date)]",
      "ARRAY[CAST('2024-02-29 10:20:30.25' AS timestamp)]",
      "ARRAY[CAST(1e20 AS float8), 0.5, 100000, 1e-5, 123456789012345]",
      "ARRAY[CAST(3.14 AS real)]",
      "ARRAY[true, false]",
      "CAST(ARRAY[] AS int[])",
  };
  // format('%s', ...) has the server write the value as text, so the right side needs no decoding
  // of the type. The left side is the driver's own decoding of the binary value.
  for (const char* value : values)
    EXPECT_EQ(Scalar(std::string("SELECT ") + value), Scalar(std::string("SELECT format('%s', ") + value + ")")) << value;
  Exec("CREATE TYPE mood AS ENUM ('happy')");
  // An enum type gets its number from the server when it is created, so the driver has no decoder
  // for it. Open still succeeds, and the error comes when the field is read.
  Ref<TDacPostgreSQLQuery> e = Query("SELECT CAST('happy' AS mood)");
  e->Open();
  EXPECT_NE(FailureOf([&] { e->GetFieldNoAsString(0); }).find("have no text form"), std::string::npos);
  Exec("DROP TYPE mood");
}

TEST_F(PgDriverTest, NamedPreparedStatementsRowsAndFields) {
  // Model is not quoted, so the server stores it as model. That is why the quoted "model" in the
  // select below finds it.
  Exec("CREATE TABLE cars (id integer, Model text)");
  Ref<TDacPostgreSQLQuery> insert = Query("INSERT INTO cars VALUES (:id, :model)");
  EXPECT_EQ(insert->SQL(), "INSERT INTO cars VALUES ($1, $2)");
  EXPECT_EQ(insert->GetParamCount(), 2);
  EXPECT_EQ(insert->GetParamName(1), "model");
  // A position past the end gives an empty name and does not raise, and GetFieldName below does
  // the same.
  EXPECT_EQ(insert->GetParamName(2), "");
  EXPECT_TRUE(insert->GetPrepared());
  // One prepared statement is run three times with new values. Each text is a one-digit id, the
  // equals sign and the name, hence substr(0, 1) and substr(2).
  for (const char* row : {"1=Alpha", "2=Beta", "3=Gamma"}) {
    const std::string r = row;
    insert->SetParamAsString("ID", r.substr(0, 1));
    insert->SetParamAsString("Model", r.substr(2));
    insert->ExecSQL();
  }
  insert->SetParamAsString("nobody", "x");  // no such parameter: nothing

  // Two queries on one connection each have their own statement on the server.
  Ref<TDacPostgreSQLQuery> select = Query("SELECT id, \"model\" FROM cars WHERE id >= :from ORDER BY id");
  EXPECT_NE(select->StatementName(), insert->StatementName());
  select->SetParamNoAsString(0, "2");
  // Before Open there is no result, which counts as the end, so a read loop on an unopened query
  // does nothing.
  EXPECT_TRUE(select->GetEof());
  select->Open();
  EXPECT_TRUE(select->GetActive());
  EXPECT_EQ(select->GetFieldCount(), 2);
  // Field names are given in upper case whatever the column's own spelling, and lookup by name
  // ignores letter case.
  EXPECT_EQ(select->GetFieldName(1), "MODEL");
  EXPECT_EQ(select->GetFieldName(2), "");
  EXPECT_EQ(select->GetFieldType("Model"), "MEMO");
  std::string seen;
  for (; !select->GetEof(); select->Next()) seen += select->GetFieldNoAsString(0) + select->GetFieldAsString("MoDeL") + ";";
  EXPECT_EQ(seen, "2Beta;3Gamma;");
  EXPECT_EQ(select->GetFieldNoAsString(0), "") << "past the last row";
  select->Close();
  EXPECT_FALSE(select->GetActive());
  EXPECT_TRUE(select->GetEof());
  EXPECT_EQ(select->GetFieldCount(), 0);
  EXPECT_EQ(select->GetFieldTypeNo(0), "INTEGER") << "the field list outlives Close";

  // A new text is a new, unprepared statement; values at positions that remain are kept.
  select->SetSQL("SELECT CAST(:from AS int) + 1");
  EXPECT_FALSE(select->GetPrepared());
  EXPECT_EQ(select->ParamValues(), std::vector<std::string>{"2"});
  EXPECT_NE(FailureOf([&] { select->Open(); }).find("TDacPostgreSQLQuery.Open - ERROR:  prepared statement"),
            std::string::npos);
  select->Prepare();
  select->Open();
  EXPECT_EQ(select->GetFieldNoAsString(0), "3");

  // A statement that returns rows runs through ExecSQL too.
  Ref<TDacPostgreSQLQuery> returning = Query("INSERT INTO cars VALUES (4, 'Delta') RETURNING id");
  // ExecSQL discards the returned row and leaves the query inactive, but the insert has taken
  // place and makes the fourth car.
  returning->ExecSQL();
  EXPECT_FALSE(returning->GetActive());
  EXPECT_EQ(Scalar("SELECT count(*) FROM cars"), "4");
  Exec("DROP TABLE cars");
}

// A statement lives on one connection: replaced ones are removed from the server, another
// connection or a reconnect prepares it again, and a result does not outlive its connection.
TEST_F(PgDriverTest, StatementsFollowTheirConnection) {
  // pg_prepared_statements lists the statements of the asking session only, so each count speaks
  // for the connection it runs on.
  const std::string count = "SELECT count(*) FROM pg_prepared_statements";
  Ref<TDacPostgreSQLQuery> q = MakeRef<TDacPostgreSQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(db_));
  // Each SetSQL replaces a statement that was already prepared. If the old ones stayed, the count
  // below would be near 500, and a long-lived connection would keep collecting them.
  for (int i = 0; i < 500; ++i) {
    q->SetSQL("SELECT " + std::to_string(i) + " + CAST(:x AS int)");
    q->Prepare();
  }
  EXPECT_EQ(Scalar(count), "2");  // this one and the counting query's own
  // Releasing the last reference destroys the query, which takes its statement off the server.
  // Only the counting query is then left to count.
  q.reset();
  EXPECT_EQ(Scalar(count), "1");

  Ref<TDacPostgreSQLDatabase> other = OpenDatabase(",tty=/dev/null");
  q = Query("SELECT CAST(:x AS int) * 2");
  q->SetParamTypeNo(0, "INTEGER");
  q->SetParamNoAsString(0, "21");
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "42");
  db_->Close();
  EXPECT_FALSE(q->GetActive()) << "the result went with its connection";
  db_->Open();
  // The new server session knows nothing of the old statement, so the query must report itself
  // unprepared, although its text, type and value 21 are kept.
  EXPECT_FALSE(q->GetPrepared());
  q->Open();  // prepared again on the new connection, with its value
  EXPECT_EQ(q->GetFieldNoAsString(0), "42");
  EXPECT_TRUE(q->GetPrepared());

  // Moving to another database drops the statement from the first connection, which the last count
  // checks, and keeps the value, so 21 * 2 is 42 there too.
  q->SetDatabase(Ref<IDacDatabase>(other));
  EXPECT_FALSE(q->GetPrepared());
  q->Prepare();
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "42");
  EXPECT_EQ(Scalar(count), "1") << "nothing left behind on the first connection";
}

TEST_F(PgDriverTest, ErrorsCarryTheirMessages) {
  Ref<TDacPostgreSQLQuery> q = MakeRef<TDacPostgreSQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(db_));
  q->SetSQL("SELEC 1");
  EXPECT_EQ(FailureOf([&] { q->Prepare(); }), "TDacPostgreSQLQuery.Prepare - ERROR:  syntax error at or near \"SELEC\"\n"
                                             "LINE 1: SELEC 1\n        ^");
  EXPECT_FALSE(q->GetPrepared());

  Exec("CREATE TABLE uniq (id integer PRIMARY KEY)");
  Ref<TDacPostgreSQLQuery> insert = Query("INSERT INTO uniq VALUES (1)");
  insert->ExecSQL();
  const std::string duplicate = FailureOf([&] { insert->ExecSQL(); });
  // rfind with position 0 tests for a prefix: what follows, such as the constraint's name and the
  // detail line, is left open.
  EXPECT_EQ(duplicate.rfind("TDacPostgreSQLQuery.ExecSQL - ERROR:  duplicate key value violates unique constraint", 0),
            0u)
      << duplicate;
  Ref<TDacPostgreSQLQuery> open = Query("DELETE FROM uniq");
  // A DELETE runs without an error but returns no rows, and Open raises for that. The server has
  // no error to report, hence nothing after the dash.
  EXPECT_EQ(FailureOf([&] { open->Open(); }), "TDacPostgreSQLQuery.Open - ");
  EXPECT_FALSE(open->GetActive());
  Exec("DROP TABLE uniq");

  // All cases use q, whose Prepare failed and which has neither parameters nor fields, so index 0
  // is already out of range. The duplicate case stands last because it gives q a new text.
  struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"GetParamAsString", [&] { q->GetParamAsString("a"); }, "GetParamAsString not implemented"},
      {"GetParamNoAsString", [&] { q->GetParamNoAsString(0); }, "GetParamNoAsString not implemented"},
      {"SetFieldAsString", [&] { q->SetFieldAsString("a", "b"); }, "SetFieldAsString not implemented"},
      {"SetFieldNoAsString", [&] { q->SetFieldNoAsString(0, "b"); }, "SetFieldNoAsString not implemented"},
      {"SetParamNoAsString", [&] { q->SetParamNoAsString(0, "b"); }, "Range check error"},
      {"GetFieldTypeNo", [&] { q->GetFieldTypeNo(0); }, "List index out of bounds (0)"},
      {"GetParamTypeNo", [&] { q->GetParamTypeNo(-1); }, "List index out of bounds (-1)"},
      {"duplicate parameter", [&] { q->SetSQL("SELECT :a, :A"); }, "PreprocessSQL - Duplicated ParamName[A]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.call), c.message) << c.what;
  EXPECT_EQ(q->GetCommandType(), "");

  // Another driver's database is refused.
  EXPECT_EQ(FailureOf([&] { q->SetDatabase(Ref<IDacDatabase>(MakeRef<testing::TForeignDatabase>())); }),
            "TDacPostgreSQLQuery.SetDatabase - Database is not a PostgreSQL database");

  // Without an open connection the statement cannot be prepared.
  db_->Close();
  // Setting the text needs no connection. The missing one is noticed by Prepare, which has to
  // reach the server.
  q->SetSQL("SELECT 1");
  EXPECT_EQ(FailureOf([&] { q->Prepare(); }), "TDacPostgreSQLQuery.Prepare - No connection");
}

}  // namespace
}  // namespace voxa
