// Servers: postgresql
// The driver contract through the ADO driver, over each back end of our ADO layer (a SQLite file
// opened as a Jet database, SQLite and PostgreSQL through their ODBC drivers): connection, the
// transaction counter, catalogue, typed parameters written and read back as text, Null against
// the empty text, query options and errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dac/AdoDatabase.h"
#include "dac/AdoQuery.h"
#include "foundation/WideStrings.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/dac/AdoProviders.h"
#include "tests/support/ForeignDatabase.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::AdoProvider;
using testing::FailureOf;
using testing::TForeignDatabase;
using testing::TempDir;

namespace fs = std::filesystem;

// Runs one set of contract tests against three back ends, repeating each test body for the
// AdoProvider pointers listed at the end. SetUp has the provider build fresh tables and keeps its
// connection string; OpenDatabase and Query turn that into an open database and a prepared
// statement, and Committed checks the outcome from outside that connection. Expected texts that
// differ by back end come from the provider's fields. This registration runs during static
// initialization, so gtest knows the PostgreSQL environment before it runs the tests.
const bool kPgServerRegistered = testing::RegisterPgTestServer();

class AdoDriverTest : public ::testing::TestWithParam<AdoProvider*> {
 protected:
  void SetUp() override {
    // The SQLite providers return null here and go straight on; only PostgreSQL depends on a
    // server process.
    if (const auto* server = P().Server()) VOXA_REQUIRE_SCRIPT_SERVER(*server, "test server of " + P().Name);
    connection_ = P().Create(dir_);
    // The SQLite providers record a failed file creation as a non-fatal failure and still return a
    // connection string, so setup has to stop here before a test body runs on missing tables.
    ASSERT_FALSE(HasFailure());
    // The format settings are shared state outside the fixture, so the old ones are kept for
    // TearDown. The fixed separators and patterns make expected texts such as "1234.5" and
    // "17/05/2024 08:30:00" independent of the settings found at the start.
    savedFormats_ = FormatSettings();
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().DateSeparator = '/';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
  }
  void TearDown() override {
    FormatSettings() = savedFormats_;
  }

  AdoProvider& P() const { return *GetParam(); }

  // The comma text of connection parameters, with the back end's connection string.
  std::string Params(std::initializer_list<std::string> extra = {"SQLFormat=TEXT"}) const {
    // The list quotes items that need it when it makes the comma text. The PostgreSQL connection
    // string holds blanks and a quoted password, and would fall apart if the items were joined by
    // hand.
    TWideStrings list;
    list.Add("ConnectionString=" + connection_);
    for (const std::string& item : extra) list.Add(item);
    return list.GetCommaText();
  }

  // A list passed here replaces the default instead of adding to it, so callers that want one more
  // option repeat "SQLFormat=TEXT". An empty list leaves the connection string alone.
  Ref<TDacAdoDatabase> OpenDatabase(std::initializer_list<std::string> extra = {"SQLFormat=TEXT"}) {
    auto db = MakeRef<TDacAdoDatabase>();
    db->SetParams(Params(extra));
    db->Open();
    return db;
  }

  // The query comes back prepared but not run: callers set parameter types and values next, then
  // call Open or ExecSQL.
  Ref<TDacAdoQuery> Query(const Ref<TDacAdoDatabase>& db, const std::string& sql) {
    auto q = MakeRef<TDacAdoQuery>();
    q->SetDatabase(db);
    q->SetSQL(sql);
    q->Prepare();
    return q;
  }

  // One value read by another connection, which sees only committed data.
  std::string Committed(const std::string& sql) const { return P().Committed(sql); }

  // Runs on the given connection, so the statement belongs to the transaction that db has open, if
  // there is one.
  void Exec(const Ref<TDacAdoDatabase>& db, const std::string& sql) { Query(db, sql)->ExecSQL(); }

  // Must stay declared before dir_, which is initialized from it: members are constructed in
  // declaration order.
  const TempDir temp_{"adodriver_test"};
  const fs::path dir_ = temp_.Path();
  std::string connection_;
  TFormatSettings savedFormats_;
};

TEST_P(AdoDriverTest, OpensClosesAndAnswersThroughDispatch) {
  auto db = MakeRef<TDacAdoDatabase>();
  Ref<IDacDatabase> intf = db;
  EXPECT_FALSE(intf->GetConnected());
  intf->SetParams(Params());
  intf->Open();
  EXPECT_TRUE(intf->GetConnected());
  // This is a second interface of the same object, so the Close made through intf below shows up
  // in the dispatch answer.
  Ref<IDispatch> disp = Supports<IDispatch>(intf);
  DispatchArgs none;
  // True arrives as the automation value -1, not 1. The lower-case name also shows that methods
  // are found whatever their letter case.
  EXPECT_EQ(disp->Invoke("getconnected", DispatchKind::Method, none).AsInteger(), -1);
  intf->Close();
  EXPECT_EQ(disp->Invoke("GetConnected", DispatchKind::Method, none).AsInteger(), 0);
  intf->Open();  // a closed database opens again
  EXPECT_TRUE(intf->GetConnected());

  // A script drives a query by name; its errors arrive with the message only.
  Ref<IDispatch> q = MakeRef<TDacAdoQuery>();
  // The database is handed over as a dispatch Variant, the only form in which a script holds it;
  // SetDatabase has to find the ADO database behind it.
  DispatchArgs args{Variant(disp)};
  q->Invoke("SetDatabase", DispatchKind::Method, args);
  args = {Variant("SELECT Plate FROM Cars WHERE Km = :Km")};
  q->Invoke("setsql", DispatchKind::Method, args);
  q->Invoke("Prepare", DispatchKind::Method, none);
  // Parameter 0 is :Km, and its value is given as text. The fixture's rows have Km 10 and 20, so
  // "20" must select AA-002.
  args = {Variant(0), Variant("20")};
  q->Invoke("SetParamNoAsString", DispatchKind::Method, args);
  q->Invoke("Open", DispatchKind::Method, none);
  EXPECT_EQ(q->Invoke("GetEof", DispatchKind::Method, none).AsInteger(), 0);
  args = {Variant(0)};
  EXPECT_EQ(q->Invoke("GetFieldNoAsString", DispatchKind::Method, args).AsString(), "AA-002");
  args = {Variant("Nope")};
  EXPECT_EQ(FailureOf([&] { q->Invoke("GetParamAsString", DispatchKind::Method, args); }), "Unknown parameter Nope");

  // The rest applies to the back end that opens the file itself; the ODBC drivers word a missing
  // file their own way.
  if (!P().Native) return;
  auto missing = MakeRef<TDacAdoDatabase>();
  // The whole item is quoted by hand because "Data Source" contains a blank, which would otherwise
  // end the item in a comma text.
  missing->SetParams("\"ConnectionString=Data Source=" + (dir_ / "none.db").string() + "\"");
  EXPECT_EQ(FailureOf([&] { missing->Open(); }), "Could not find file '" + (dir_ / "none.db").string() + "'.");
  // SQLite creates a missing file by default, so the failed Open must also be shown to have left
  // none behind.
  EXPECT_FALSE(fs::exists(dir_ / "none.db"));
}

TEST_P(AdoDriverTest, TransactionCounterCommitsAtDepthZeroAndRollsBackAtOnce) {
  auto db = OpenDatabase();
  // Two starts make depth 2. The first Commit only lowers it to 1, so the outside reader still
  // counts the 2 fixture rows; the second reaches 0, really commits, and the count becomes 3.
  db->StartTransaction();
  db->StartTransaction();
  Exec(db, "INSERT INTO Cars (Plate) VALUES ('TX-1')");
  db->Commit();
  EXPECT_EQ(db->TransactionCount(), 1);
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars"), "2");
  db->Commit();
  EXPECT_EQ(db->TransactionCount(), 0);
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars"), "3");
  db->Commit();  // nothing open: nothing happens
  EXPECT_EQ(db->TransactionCount(), 0);

  // From depth 3 a single Rollback goes to 0 and discards the row, unlike Commit, which would need
  // three calls.
  for (int i = 0; i < 3; ++i) db->StartTransaction();
  Exec(db, "INSERT INTO Cars (Plate) VALUES ('TX-2')");
  db->Rollback();
  EXPECT_EQ(db->TransactionCount(), 0);
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars WHERE Plate = 'TX-2'"), "0");

  // ForceCommit also leaves depth 3 in one call, but keeps the row.
  for (int i = 0; i < 3; ++i) db->StartTransaction();
  Exec(db, "INSERT INTO Cars (Plate) VALUES ('TX-3')");
  db->ForceCommit();
  EXPECT_EQ(db->TransactionCount(), 0);
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars WHERE Plate = 'TX-3'"), "1");

  // The counter survives Close; the commit that finds no transaction fails and still resets it.
  db->StartTransaction();
  db->Close();
  db->Open();
  EXPECT_EQ(db->TransactionCount(), 1);
  EXPECT_EQ(FailureOf([&] { db->Commit(); }), "TDacADODatabase.Commit\r\nNo transaction is active.");
  EXPECT_EQ(db->TransactionCount(), 0);
  db->StartTransaction();
  // No Open follows: Rollback must fail and reset the counter on a closed database too, and the
  // StartTransaction below fails because the database is still closed.
  db->Close();
  EXPECT_EQ(FailureOf([&] { db->Rollback(); }), "TDacADODatabase.Rollback\r\nNo transaction is active.");
  EXPECT_EQ(db->TransactionCount(), 0);

  // A failing start leaves the counter as it was.
  EXPECT_NE(FailureOf([&] { db->StartTransaction(); }), "no failure");
  EXPECT_EQ(db->TransactionCount(), 0);
}

TEST_P(AdoDriverTest, TransactionSupportOffNeitherStartsNorCounts) {
  auto db = OpenDatabase({"SQLFormat=TEXT", "TransactionSupport=disabled"});
  // The call succeeds but does nothing, so the insert is committed by itself, is visible outside
  // at once, and leaves the later Rollback nothing to undo.
  db->StartTransaction();
  EXPECT_EQ(db->TransactionCount(), 0);
  Exec(db, "INSERT INTO Cars (Plate) VALUES ('NT-1')");
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars WHERE Plate = 'NT-1'"), "1");
  db->Rollback();
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars WHERE Plate = 'NT-1'"), "1");

  auto indexing = MakeRef<TDacAdoDatabase>();
  // This provider name alone turns transaction support off, without the option used above. The
  // database is never opened, so the checks below read only what SetParams stored and the
  // defaults.
  indexing->SetParams("Provider=MSIDXS");
  EXPECT_FALSE(indexing->TransactionSupport());
  indexing->SetParams("");
  EXPECT_EQ(indexing->Connection().Provider, "MSIDXS");  // an empty text changes no provider
  EXPECT_FALSE(indexing->TransactionSupport());
  EXPECT_EQ(indexing->Connection().IsolationLevel, ado::adXactReadCommitted);
  EXPECT_EQ(indexing->Connection().CommandTimeout, 30);
}

TEST_P(AdoDriverTest, CatalogueListsTablesFieldsAndIndexes) {
  auto db = OpenDatabase();
  const testing::AdoCatalogue& expected = P().Catalogue;
  EXPECT_EQ(db->GetTableNames(), expected.Tables);
  // The table name comes from the catalogue because PostgreSQL stores the unquoted Cars as cars,
  // and the lookup uses the stored name.
  EXPECT_EQ(db->GetFieldDefs(expected.CarsTable), expected.CarsFields);
  EXPECT_EQ(db->GetFieldDefs("Order Lines"), expected.OrderLinesFields);
  EXPECT_EQ(db->GetIndexDefs(expected.CarsTable), expected.CarsIndexes);
  // The quote and the condition are taken as part of a table name that matches nothing. If they
  // reached the SQL as a condition, the indexes of other tables would be listed.
  EXPECT_EQ(db->GetIndexDefs("Cars' OR 1=1 --"), "");
  EXPECT_EQ(db->GetProcedureNames(0), "");
  // An unknown table is an error for fields, whereas GetIndexDefs answers it with an empty text.
  EXPECT_NE(FailureOf([&] { db->GetFieldDefs("NoSuchTable"); }), "no failure");

  // With this option the names carry their schema: "public.cars" on PostgreSQL, and ".Cars" on
  // SQLite, where the schema part is empty.
  auto schema = OpenDatabase({"SQLFormat=TEXT", "UseTableSchema=true"});
  EXPECT_EQ(schema->GetTableNames(), expected.SchemaTables);
  db->Close();
  EXPECT_EQ(db->GetIndexDefs(expected.CarsTable), "");  // never fails
}

TEST_P(AdoDriverTest, TypedParametersOfEveryPortableTypeRoundTripAsText) {
  auto db = OpenDatabase();
  auto insert = Query(db,
                      "INSERT INTO Cars (Plate, Notes, Km, Big, Price, Cost, Sold, Photo) "
                      "VALUES (:Plate, :Notes, :Km, :Big, :Price, :Cost, :Sold, :Photo)");
  // The rows stand in the order of the statement's parameters, because the loop below matches them
  // by position. The values are chosen to expose a lossy path: 9007199254740993 is 2^53 + 1, which
  // a double cannot hold, and the note has a comma, quotes and a non-ASCII letter.
  const struct {
    const char *name, *type, *value;
  } params[] = {
      {"Plate", "VARCHAR(12)", "AB-123-CD"}, {"Notes", "MEMO", "note, with \"quotes\" and é"},
      {"Km", "INTEGER", "150000"},           {"Big", "INT64", "9007199254740993"},
      {"Price", "FLOAT", "1234.5"},          {"Cost", "MONEY", "19999.99"},
      {"Sold", "DATE", "17/05/2024 08:30:00"}, {"Photo", "BLOB", "raw bytes"},
  };
  // An assertion rather than an expectation, since the loop below addresses eight parameters by
  // number.
  ASSERT_EQ(insert->GetParamCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(insert->GetParamName(i), params[i].name);
    // Types are set before values because a value's text is converted by its parameter's type when
    // it is set.
    insert->SetParamTypeNo(i, params[i].type);
  }
  for (const auto& p : params) insert->SetParamAsString(p.name, p.value);
  EXPECT_EQ(insert->GetParamType("Km"), "INTEGER");
  EXPECT_EQ(insert->GetParamAsString("Sold"), "17/05/2024 08:30:00");
  insert->ExecSQL();

  // Sold is read twice: once as a date field, formatted by the settings, and once cast to text,
  // which shows the form that is stored.
  auto select = Query(db, "SELECT Plate, Notes, Km, Big, Price, Cost, Sold, Photo, CAST(Sold AS TEXT) AS Stored "
                          "FROM Cars WHERE Plate = :Plate");
  select->SetParamNoAsString(0, "AB-123-CD");
  select->Open();
  ASSERT_FALSE(select->GetEof());
  // Fields are found by name whatever the letter case: PostgreSQL reports these columns as plate,
  // notes and so on.
  for (const auto& p : params) EXPECT_EQ(select->GetFieldAsString(p.name), p.value) << p.name;
  EXPECT_EQ(select->GetFieldAsString("Stored"), "2024-05-17 08:30:00");  // a date, not the user's text
  EXPECT_EQ(select->GetFieldType("Km"), "INTEGER");
  EXPECT_EQ(select->GetFieldTypeNo(3), "INT64");
  // The portable type depends on the back end: MONEY for Jet's CURRENCY column, FLOAT for the two
  // ODBC back ends.
  EXPECT_EQ(select->GetFieldType("Cost"), P().MoneyType);
  EXPECT_EQ(select->GetFieldType("Sold"), "DATE");
  EXPECT_EQ(select->GetFieldType("Plate"), "VARCHAR(12)");
  select->Next();
  EXPECT_TRUE(select->GetEof());
  select->Close();
  EXPECT_FALSE(select->GetActive());

  // Under another decimal separator and date format the same values are written and read in them.
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().DateSeparator = '-';
  auto update = Query(db, "UPDATE Cars SET Price = :Price, Sold = :Sold WHERE Plate = 'AB-123-CD'");
  update->SetParamTypeNo(0, "FLOAT");
  update->SetParamTypeNo(1, "DATE");
  update->SetParamNoAsString(0, "0,25");
  update->SetParamNoAsString(1, "2024-06-01");
  update->ExecSQL();
  // The query was closed but keeps its parameter value, so it finds the same row again and reads
  // it under the new settings.
  select->Open();
  EXPECT_EQ(select->GetFieldAsString("Price"), "0,25");
  // The stored time is midnight, so only the date part appears in the text.
  EXPECT_EQ(select->GetFieldAsString("Sold"), "2024-06-01");
  // This read does not go through the format settings: the comma in "0,25" was only the user's
  // notation, and the stored number is 0.25.
  EXPECT_EQ(Committed("SELECT Price FROM Cars WHERE Plate = 'AB-123-CD'"), "0.25");

  // Bad text is refused when the value is set, before the statement runs. The date fails twice
  // over: the active format is yyyy-mm-dd, and February has no 31st day.
  EXPECT_EQ(FailureOf([&] { update->SetParamNoAsString(0, "abc"); }),
            "'abc' is not a valid floating point value for parameter Price");
  EXPECT_EQ(FailureOf([&] { update->SetParamNoAsString(1, "31/02/2024"); }),
            "'31/02/2024' is not a valid date and time for parameter Sold");
}

TEST_P(AdoDriverTest, NullReadsEmptyOrZeroAndEmptyTextStaysText) {
  auto db = OpenDatabase();
  Exec(db, "INSERT INTO Cars (Plate, Notes, Km, Cost, Sold) VALUES ('NULLS', NULL, NULL, NULL, NULL)");
  if (P().TypelessColumns) Exec(db, "INSERT INTO Cars (Plate, Sold) VALUES ('ODD', 'not a date')");
  auto insert = Query(db, "INSERT INTO Cars (Plate, Notes, Km, Sold) VALUES ('EMPTY', :Notes, :Km, :Sold)");
  // Notes keeps its default text type while the other two are typed, so the same empty text takes
  // three paths: text, number and date.
  insert->SetParamTypeNo(1, "INTEGER");
  insert->SetParamTypeNo(2, "DATE");
  insert->SetParamNoAsString(0, "");
  insert->SetParamNoAsString(1, "");
  insert->SetParamNoAsString(2, "");
  insert->ExecSQL();
  // A count of 0 means that the empty note was stored as an empty text and not as Null.
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM Cars WHERE Plate = 'EMPTY' AND Notes IS NULL"), "0");
  EXPECT_EQ(Committed("SELECT Km FROM Cars WHERE Plate = 'EMPTY'"), "0");  // an empty number is 0

  auto q = Query(db, "SELECT Notes, Km, Cost, Sold FROM Cars WHERE Plate = :P");
  // Both rows must read alike although they are stored differently. EMPTY never names Cost, so
  // that column is Null in both rows and reads as "0".
  for (const char* plate : {"NULLS", "EMPTY"}) {
    q->SetParamNoAsString(0, plate);
    q->Open();
    EXPECT_EQ(q->GetFieldNoAsString(0), "") << plate;
    EXPECT_EQ(q->GetFieldNoAsString(1), "0") << plate;
    EXPECT_EQ(q->GetFieldNoAsString(2), "0") << plate;
    EXPECT_EQ(q->GetFieldNoAsString(3), "") << plate;  // Null, or the zero date an empty date is stored as
    q->Close();
  }
  // A text that is no date comes back unchanged from a date column instead of raising an error.
  // PostgreSQL would refuse such a row, and the SQLite ODBC provider does not claim this
  // behaviour.
  if (P().TypelessColumns) {
    q->SetParamNoAsString(0, "ODD");
    q->Open();
    EXPECT_EQ(q->GetFieldNoAsString(3), "not a date");
  }
  q->SetParamNoAsString(0, "none");
  q->Open();
  EXPECT_TRUE(q->GetEof());
  // With no current row, fields read as Null does, by column type: the memo is empty and the
  // integer is "0". Neither raises.
  EXPECT_EQ(q->GetFieldAsString("Notes"), "");
  EXPECT_EQ(q->GetFieldAsString("Km"), "0");
}

TEST_P(AdoDriverTest, QueryResultsOptionsAndErrors) {
  auto db = OpenDatabase();
  auto update = Query(db, "UPDATE Cars SET Km = 1 WHERE Plate = 'AA-001'");
  // Open insists on a result set, and its failure leaves the query inactive. ExecSQL further down
  // accepts the same statement.
  EXPECT_EQ(FailureOf([&] { update->Open(); }), "TDacAdoQuery.Open - No result set");
  EXPECT_FALSE(update->GetActive());

  auto select = Query(db, "SELECT Plate, Km FROM Cars ORDER BY Plate");
  // ExecSQL on a SELECT leaves its result open on the first row, so the fields can be read without
  // calling Open.
  select->ExecSQL();
  EXPECT_TRUE(select->GetActive());
  EXPECT_EQ(select->GetFieldCount(), 2);
  EXPECT_EQ(select->GetFieldName(1), P().Folded("Km"));
  EXPECT_EQ(select->GetFieldNoAsString(0), "AA-001");
  update->ExecSQL();  // no rows: a closed result, and Eof
  EXPECT_TRUE(update->GetActive());
  EXPECT_TRUE(update->GetEof());
  EXPECT_EQ(update->GetFieldCount(), 0);

  auto q = Query(db, "SELECT Plate FROM Cars WHERE Plate = :Plate");
  EXPECT_EQ(q->GetCommandType(), "QUERY");
  // The type is accepted in any letter case and given back in capitals. It returns to "text"
  // below, because q is opened as a statement later.
  q->SetCommandType("storedproc");
  EXPECT_EQ(q->GetCommandType(), "STOREDPROC");
  EXPECT_EQ(FailureOf([&] { q->SetCommandType("proc"); }), "Unsupported command type proc");
  q->SetCommandType("text");
  EXPECT_EQ(FailureOf([&] { q->GetParamAsString("Nope"); }), "Unknown parameter Nope");
  EXPECT_EQ(FailureOf([&] { q->GetParamType("Nope"); }), "Unknown parameter Nope");
  EXPECT_EQ(FailureOf([&] { q->SetParamType("Nope", "INTEGER"); }), "Unknown parameter Nope");
  q->SetParamAsString("Nope", "x");  // an unknown name is ignored
  // A number past the last parameter gives an empty name, where an unknown name raises in the
  // getters above.
  EXPECT_EQ(q->GetParamName(5), "");

  // A text parameter grows to its longest value.
  EXPECT_EQ(q->GetParamTypeNo(0), "VARCHAR(1)");
  // Ten characters raise the size from 1 to 10, and the six of "AA-001" afterwards leave it at 10.
  q->SetParamNoAsString(0, "0123456789");
  EXPECT_EQ(q->GetParamTypeNo(0), "VARCHAR(10)");
  q->SetParamNoAsString(0, "AA-001");
  EXPECT_EQ(q->GetParamTypeNo(0), "VARCHAR(10)");
  // These names are not parameters of the statement but options of the query, which SetParamType
  // accepts where "Nope" was refused. A time-out that is not a number raises nothing and does not
  // keep Open from working.
  q->SetParamType("CommandTimeout", "x");
  q->SetParamType("LockType", "lockReadOnly");
  q->SetParamType("CursorLocation", "UseServer");
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "AA-001");
  q->Close();

  // Statements are rewritten when set and must be prepared again.
  EXPECT_TRUE(q->GetPrepared());
  q->SetSQL("SELECT :A, :B");
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(q->GetParamCount(), 2);
  // Parameter names are compared without regard to letter case, so :A and :a count as one name
  // used twice.
  EXPECT_EQ(FailureOf([&] { q->SetSQL("SELECT :A, :a"); }), "PreprocessSQL - Duplicated ParamName[a]");
  EXPECT_EQ(q->GetParamName(0), "A");
  EXPECT_NE(FailureOf([&] { q->Open(); }), "no failure");  // the refused statement left none to run
  // With the check off, the two markers remain separate parameters with a value each: "1" and "2"
  // are read back together as "12".
  auto lenient = OpenDatabase({"SQLFormat=TEXT", "CheckDuplicatedParams=0"});
  auto twice = Query(lenient, "SELECT :A AS X, :a AS Y");
  twice->SetParamNoAsString(0, "1");
  twice->SetParamNoAsString(1, "2");
  twice->Open();
  EXPECT_EQ(twice->GetFieldAsString("X") + twice->GetFieldAsString("Y"), "12");

  // Another connection has not prepared the statement.
  EXPECT_TRUE(select->GetPrepared());
  // Preparation belongs to a connection, so a query moved to another one has to be prepared again
  // even though its text is the same.
  select->SetDatabase(OpenDatabase());
  EXPECT_FALSE(select->GetPrepared());
  EXPECT_EQ(FailureOf([&] { select->SetDatabase(MakeRef<TForeignDatabase>()); }),
            "TDacAdoQuery.SetDatabase - Database is not an ADO database");
  // Null is accepted and detaches the query; running it without a database is then an error.
  select->SetDatabase(nullptr);
  EXPECT_FALSE(select->GetActive());
  EXPECT_NE(FailureOf([&] { select->ExecSQL(); }), "no failure");
}

// A table name is always one quoted name, however it begins: nothing of it runs as SQL.
TEST_P(AdoDriverTest, TableNamesNeverBecomeStatementText) {
  auto db = OpenDatabase();
  // Two text columns let the UNION below match a two-column select, so an injected statement would
  // not fail merely for its shape.
  Exec(db, "CREATE TABLE Secret (pw VARCHAR(10), pw2 VARCHAR(10))");
  Exec(db, "INSERT INTO Secret VALUES ('hunter2', 'hunter2')");
  const std::string cars = P().Catalogue.CarsTable;
  // Each name starts like a complete quoted name, in brackets, double quotes or backticks, and
  // goes on with SQL. Stripping the first quoted part and passing on the rest would run it.
  for (const std::string& name : {"[" + cars + "] JOIN Secret", "\"" + cars + "\" WHERE 0 UNION SELECT pw, pw FROM Secret --",
                                  "`" + cars + "` JOIN Secret", "\"" + cars + "\" \"x\""}) {
    const std::string message = FailureOf([&] { db->GetFieldDefs(name); });
    EXPECT_NE(message, "no failure") << name;
    // An error text can quote data from a statement that did run, so the secret value must not
    // appear there either.
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << name;
  }
  // A bare name and three quoting styles all lead to the same table, so quoting that encloses the
  // whole name is still understood.
  for (const char* name : {"Order Lines", "\"Order Lines\"", "[Order Lines]", "`Order Lines`"})
    EXPECT_EQ(db->GetFieldDefs(name), P().Catalogue.OrderLinesFields) << name;
  auto table = MakeRef<TDacAdoQuery>();
  table->SetDatabase(db);
  // In this mode the SQL text is a table name from which the query builds its own select, so the
  // same rule has to hold on this second path.
  table->SetCommandType("TABLE");
  table->SetSQL("\"" + cars + "\" WHERE 0 UNION SELECT pw, pw2 FROM Secret --");
  table->Prepare();
  EXPECT_NE(FailureOf([&] { table->Open(); }), "no failure");
}

// The command time-out stops a statement that runs too long; on SQLite's own back end the
// isolation level below read committed reads uncommitted data where SQLite can. (The SQLite ODBC
// driver takes the time-out for lock waits only: a running statement does not stop.)
TEST_P(AdoDriverTest, IsolationLevelAndCommandTimeOutAreApplied) {
  if (P().Name == "SqliteOdbc") GTEST_SKIP() << "the SQLite ODBC driver does not stop a running statement";
  auto db = OpenDatabase({"SQLFormat=TEXT", "CommandTimeOut=1"});
  // The recursion has no end condition, so only the time-out of 1 can finish this statement.
  auto endless = Query(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n");
  EXPECT_NE(FailureOf([&] { endless->Open(); }).find(P().Native ? "Query timeout expired" : "timeout"), std::string::npos);
  auto q = Query(db, "SELECT count(*) FROM " + P().Catalogue.CarsTable);  // the connection goes on serving
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "2");
  if (!P().Native) return;
  for (const char* level : {"READUNCOMMITTED", "SERIALIZABLE"}) {
    auto isolated = OpenDatabase({"SQLFormat=TEXT", std::string("IsolationLevel=") + level});
    isolated->StartTransaction();
    auto pragma = Query(isolated, "PRAGMA read_uncommitted");
    pragma->Open();
    EXPECT_EQ(pragma->GetFieldNoAsString(0), std::string(level) == "READUNCOMMITTED" ? "1" : "0") << level;
    pragma->Close();
    isolated->Rollback();
  }
}

// Statements are plain text whatever "SQLFormat" says (the database component always sets
// "TEXT"): commas and blanks stay where they are.
TEST_P(AdoDriverTest, StatementsArePlainTextWithoutTextFormat) {
  // The empty list drops the fixture's usual "SQLFormat=TEXT".
  auto db = OpenDatabase({});
  auto q = Query(db, "SELECT Plate, Km FROM Cars WHERE Km = :Km");
  // Only the named parameter is rewritten, to the positional marker "?"; the comma and the blanks
  // around it survive.
  EXPECT_EQ(q->CommandText(), "SELECT Plate, Km FROM Cars WHERE Km = ?");
  q->SetParamTypeNo(0, "INTEGER");
  q->SetParamNoAsString(0, "20");
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "AA-002");
}

TEST_P(AdoDriverTest, EditedFieldsAreWrittenOnNextAndOnClose) {
  auto db = OpenDatabase();
  auto q = Query(db, "SELECT Id, Plate, Km FROM Cars ORDER BY Id");
  // Asks for a result whose rows can be edited. Option names and values are taken in capitals here
  // and in mixed case in the options test above.
  q->SetParamType("LOCKTYPE", "LOCKOPTIMISTIC");
  q->Open();
  q->SetFieldAsString("Km", "11");
  // Leaving the row writes its pending edit, Km 11 for AA-001, with no separate call to post it.
  q->Next();
  q->SetFieldNoAsString(2, "22");  // the last row: written when the result is closed
  q->Close();
  // Both rows are read from outside the connection: the original 10 and 20 must have become 11 and
  // 22.
  EXPECT_EQ(Committed("SELECT Km FROM Cars WHERE Plate = 'AA-001'") + "," + Committed("SELECT Km FROM Cars WHERE Plate = 'AA-002'"),
            "11,22");
}

// The providers are globals because the suite keeps only their addresses, which must stay valid
// until the last test ends. Their constructors just fill in names and expected texts; the server
// is first asked for in SetUp.
testing::JetProvider jet;
testing::SqliteOdbcProvider sqliteOdbc;
testing::PostgresOdbcProvider postgresOdbc;
// Name becomes the suffix of each test's name, so it must be unique and made of letters, digits or
// underscores. The time-out test also compares it with "SqliteOdbc", so renaming that provider
// would silently end its skip.
INSTANTIATE_TEST_SUITE_P(Providers, AdoDriverTest, ::testing::Values(&jet, &sqliteOdbc, &postgresOdbc),
                         [](const ::testing::TestParamInfo<AdoProvider*>& info) { return info.param->Name; });

}  // namespace
}  // namespace voxa
