// Our ADO-like layer over SQLite: opening, parameters, recordsets, Null, Jet's case rules,
// Instr, transactions, schema recordsets and edits written back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/SqlFunctions.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/OdbcConfig.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
// Readable failure output for values.
void PrintTo(const Variant& v, std::ostream* os) {
  // The type number is printed before the text so that two values with the same text but different
  // types can be told apart in a failure message. GoogleTest finds this overload by
  // argument-dependent lookup, which is why it sits in the namespace of Variant.
  if (v.IsNull()) *os << "Null";
  else if (v.Type() == VarType::Array) *os << "array";
  else *os << static_cast<int>(v.Type()) << ":" << v.AsString();
}
}  // namespace voxa

namespace voxa::ado {
namespace {

using testing::CreateSqliteFile;
using testing::TempDir;

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each one starts from its own freshly
// filled database and rows written by one test are not seen by another.
class AdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "test.db").string();
    // The rows cover the cases the tests tell apart: row 1 has a Null Note, row 2 an empty Note, a
    // date with a time and a Null Amount, and row 3 a Null date. "Order Lines" has a space in its
    // name, no primary key and no rows. Counts and ids expected further down rely on exactly these
    // three people.
    const char* ddl =
        "CREATE TABLE People (id INTEGER PRIMARY KEY, Name TEXT(50) COLLATE NOCASE, Born DATE, Amount CURRENCY,"
        " Score DOUBLE, Note MEMO);"
        "CREATE UNIQUE INDEX PeopleName ON People(Name);"
        "CREATE INDEX PeopleBorn ON People(Born);"
        "CREATE TABLE \"Order Lines\" (Line LONG, Qty SMALLINT);"
        "CREATE VIEW Adults AS SELECT Name FROM People;"
        "INSERT INTO People VALUES (1, 'Dupont', '1970-05-17', 12.5, 1.25, NULL);"
        "INSERT INTO People VALUES (2, 'Émile', '1980-01-02 08:30:00', NULL, NULL, '');"
        "INSERT INTO People VALUES (3, 'martin', NULL, 0, 3, 'x');";
    // A fatal assertion inside the helper returns only from the helper. The macro makes SetUp stop
    // as well, instead of going on with a half-made file.
    ASSERT_NO_FATAL_FAILURE(CreateSqliteFile(path_, {ddl}));
  }

  // The closing semicolon matters: a test can append a further key, as the busy timeout test does.
  std::string ConnectionString() const { return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";Mode=Share Deny None;"; }

  // The single value of a one-row query with one text parameter.
  Variant Scalar(Connection& c, const std::string& sql, std::vector<Variant> args = {}) {
    // The arguments are bound in order with adEmpty, so no type is declared for them. The first
    // column of the first row is read without testing Eof, so a query that finds no row ends in an
    // EADOError rather than a Null result.
    Command cmd(c);
    cmd.CommandText = sql;
    for (auto& a : args) cmd.Params.Append(CreateParameter("", adEmpty, adParamInput, 0, a));
    Recordset rs = cmd.Execute();
    return rs.Fields(0).Value();
  }

  // Members are initialised in the order they are declared, so temp_ must stay above dir_, which
  // takes its path from it.
  const TempDir temp_{"ado_test"};
  const fs::path dir_ = temp_.Path();
  std::string path_;
};

TEST_F(AdoTest, OpenNeverCreatesAMissingFileAndRefusesOtherFiles) {
  Connection c;
  const std::string missing = (dir_ / "missing.db").string();
  // FAIL records the failure and returns from the test, so reaching it cannot be mistaken for the
  // expected exception.
  try {
    c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + missing + ";");
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), "Could not find file '" + missing + "'.");
  }
  // SQLite's default open mode creates a missing file, so the test looks at the disk as well as at
  // the error.
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(c.State(), adStateClosed);

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it.
  std::ofstream(dir_ / "text.db") << "this is not a database, only some text that is long enough";
  try {
    // The same Connection is tried again after a failed open, which therefore has to leave it
    // closed and usable.
    c.Open("Data Source=" + (dir_ / "text.db").string());
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), "Unrecognized database format '" + (dir_ / "text.db").string() + "'.");
  }
  EXPECT_THROW(c.Open("Provider=SQLOLEDB;Data Source=" + path_), EADOError);  // no such provider here

  // Backslashes in the path are read as the separator.
  std::string windowsPath = path_;
  for (char& ch : windowsPath)
    if (ch == '/') ch = '\\';
  // The quoted path and the empty Extended Properties value must both get through the parser.
  // DataSource then gives back the path with forward slashes, equal to path_.
  c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + windowsPath + "\";Extended Properties=\"\";");
  EXPECT_EQ(c.State(), adStateOpen);
  EXPECT_EQ(c.DataSource(), path_);
  c.Close();
  // Closing a connection that is already closed is an error, not a silent no-op.
  EXPECT_THROW(c.Close(), EADOError);
}

TEST_F(AdoTest, TypedParametersRoundTripWithNullDistinctFromEmpty) {
  Connection c;
  c.Open(ConnectionString());
  Command insert(c);
  insert.CommandText = "INSERT INTO People (id, Name, Born, Amount, Score, Note) VALUES (?, ?, ?, ?, ?, ?)";
  // The id is handed over as text with a declared integer type and is read back below as the
  // number 10.
  insert.Params.Append(CreateParameter("id", adInteger, adParamInput, 0, "10"));
  insert.Params.Append(CreateParameter("name", adVarWChar, adParamInput, 50, "Zoé"));
  insert.Params.Append(CreateParameter("born", adDate, adParamInput, 0, Variant::FromDate(EncodeDate(2024, 2, 29))));
  insert.Params.Append(CreateParameter("amount", adCurrency, adParamInput, 0, 99.99));
  // Null and the empty string are bound side by side, and the reads below expect Score to be Null
  // and Note to be an empty string.
  insert.Params.Append(CreateParameter("score", adDouble, adParamInput, 0, Variant::Null()));
  insert.Params.Append(CreateParameter("note", adVarWChar, adParamInput, 0, ""));
  long long affected = 0;
  // An INSERT gives no rows, so the recordset returned is a closed one and the row count comes
  // back through the pointer.
  Recordset none = insert.Execute(&affected);
  EXPECT_EQ(none.State(), adStateClosed);
  EXPECT_EQ(affected, 1);
  // The prepared statement is reused with new values.
  insert.Params.Item("id").Value = 11;
  // Only id and name change. The other four parameters keep their values from the first run, so
  // row 11 gets an empty Note too, and the count of empty notes below depends on that.
  insert.Params.Item("name").Value = "Yves";
  insert.Execute();

  Recordset rs;
  rs.CursorLocation = adUseClient;
  // typeof(Born) shows how SQLite stored the value. It is expected to be text, while the Born
  // column itself is read as a date because of its declared type.
  rs.Open("SELECT id, Name, Born, Amount, Score, Note, typeof(Born) AS BornType FROM People WHERE id = 10", c);
  ASSERT_FALSE(rs.Eof());
  // Field names are looked up without regard to case: "ID" finds the column id.
  EXPECT_EQ(rs.Fields("ID").Value(), Variant(10));
  EXPECT_EQ(rs.Fields("Name").Type(), adVarWChar);
  // The size comes from the declared type TEXT(50), not from the length of the stored value.
  EXPECT_EQ(rs.Fields("Name").DefinedSize(), 50);
  EXPECT_EQ(rs.Fields("Name").Value(), Variant("Zoé"));
  EXPECT_EQ(rs.Fields("Born").Type(), adDate);
  EXPECT_EQ(rs.Fields("Born").Value(), Variant::FromDate(EncodeDate(2024, 2, 29)));
  EXPECT_EQ(rs.Fields("BornType").Value(), Variant("text"));
  EXPECT_EQ(rs.Fields("Amount").Type(), adCurrency);
  // Currency holds an integer scaled by 10000, so 99.99 becomes 999900.
  EXPECT_EQ(rs.Fields("Amount").Value(), Variant(Currency{999900}));
  EXPECT_TRUE(rs.Fields("Score").Value().IsNull());
  EXPECT_EQ(rs.Fields("Note").Type(), adLongVarWChar);
  EXPECT_EQ(rs.Fields("Note").Value(), Variant(""));
  EXPECT_THROW(rs.Fields("Nope"), EADOError);

  // Stored text of dates: date alone, or with the time when one is kept.
  EXPECT_EQ(Scalar(c, "SELECT Born FROM People WHERE id = 10 AND Born = '2024-02-29'").AsString().empty(), false);
  // A CAST is an expression and has no declared column type, so the stored text comes back as it
  // is instead of as a date.
  EXPECT_EQ(Scalar(c, "SELECT CAST(Born AS TEXT) FROM People WHERE id = 2"), Variant("1980-01-02 08:30:00"));
  // Row 1 alone has a Null Note. Row 2 and the inserted rows 10 and 11 have an empty one, which
  // makes the 3 expected on the next line.
  EXPECT_EQ(Scalar(c, "SELECT count(*) FROM People WHERE Note IS NULL"), Variant(1));
  EXPECT_EQ(Scalar(c, "SELECT count(*) FROM People WHERE Note = ''"), Variant(3));
}

TEST_F(AdoTest, StatementAndParameterErrors) {
  Connection c;
  c.Open(ConnectionString());
  Command cmd(c);
  cmd.CommandText = "SELECT * FROM People WHERE id = ? AND Name = ?";
  cmd.Params.Append(CreateParameter("id", adInteger, adParamInput, 0, 1));
  // The statement has two placeholders and one parameter, so it must be refused instead of running
  // with the second one left Null.
  try {
    cmd.Execute();
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), "No value given for one or more required parameters.");
  }
  cmd.Params.Append(CreateParameter("name", adVarWChar, adParamInput, 0, "dupont"));
  // The assignment itself is accepted. The conversion to the declared adInteger happens at
  // Execute, and it fails with EConvertError, not with EADOError.
  cmd.Params.Item(0).Value = "abc";
  EXPECT_THROW(cmd.Execute(), EConvertError);

  // A null message marks a statement that must succeed. A comment after the semicolon is not a
  // second statement, whereas the DELETE is.
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"SELECT 1; DELETE FROM People", "Characters found after end of SQL statement."},
      {"SELECT 1; -- a comment", nullptr},
      {"  ", "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."},
      {"SELECT * FROM NoSuchTable", "no such table: NoSuchTable"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    if (k.message == nullptr) {
      EXPECT_NO_THROW(c.Execute(k.sql));
      continue;
    }
    try {
      c.Execute(k.sql);
      FAIL();
    } catch (const EADOError& e) {
      EXPECT_EQ(e.Message(), k.message);
    }
  }
  // The count is still three, so the DELETE placed behind "SELECT 1;" never ran.
  EXPECT_EQ(Scalar(c, "SELECT count(*) FROM People"), Variant(3));
}

TEST_F(AdoTest, ClientCursorMovesBothWaysServerCursorOnlyForward) {
  Connection c;
  c.Open(ConnectionString());
  Recordset client;
  client.CursorLocation = adUseClient;
  client.Open("SELECT id FROM People ORDER BY id", c);
  // The client cursor knows its row count at once and can move freely, unlike the server cursor
  // below.
  EXPECT_EQ(client.RecordCount(), 3);
  client.MoveLast();
  EXPECT_EQ(client.Fields(0).Value(), Variant(3));
  // Stepping off the last row is allowed and sets Eof. There is then no current row, so reading a
  // value fails, and so does one more MoveNext.
  client.MoveNext();
  EXPECT_TRUE(client.Eof());
  EXPECT_THROW(client.Fields(0).Value(), EADOError);
  EXPECT_THROW(client.MoveNext(), EADOError);
  // MoveFirst recovers from Eof. One step back from the first row then sets Bof while Eof stays
  // false, because the recordset still has rows.
  client.MoveFirst();
  client.MovePrevious();
  EXPECT_TRUE(client.Bof());
  EXPECT_FALSE(client.Eof());

  Recordset server;
  server.Open("SELECT id FROM People ORDER BY id", c);
  // CursorLocation is left at its default here. The count is -1 because a forward-only cursor does
  // not know how many rows will follow.
  EXPECT_EQ(server.RecordCount(), -1);
  std::vector<int> ids;
  for (; !server.Eof(); server.MoveNext()) ids.push_back(server.Fields("id").Value().AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
  EXPECT_THROW(server.MovePrevious(), EADOError);

  Recordset empty;
  empty.Open("SELECT id FROM People WHERE id < 0", c);
  // With no rows, Eof and Bof are both true, yet the columns are still described.
  EXPECT_TRUE(empty.Eof());
  EXPECT_TRUE(empty.Bof());
  EXPECT_EQ(empty.FieldCount(), 1);
  try {
    // Looking up the field succeeds on an empty recordset, as its columns are known. It is reading
    // the value that needs a current row.
    empty.Fields(0).Value();
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), kNoCurrentRecord);
  }

  // A recordset that was never opened is not the same as an empty one: even asking for Eof is an
  // error.
  Recordset closed;
  EXPECT_EQ(closed.State(), adStateClosed);
  EXPECT_THROW(closed.Eof(), EADOError);
}

// A command keeps its prepared statement between runs: its columns follow a schema change, and
// a column without a declared type takes its type from each run's first row.
TEST_F(AdoTest, ReusedCommandDescribesItsColumnsForEveryRun) {
  Connection c;
  c.Open(ConnectionString());
  Command lines(c);
  // SQLite expands the star when the statement is prepared, so a column list kept from the first
  // run would still show two columns after the ALTER TABLE.
  lines.CommandText = "SELECT * FROM \"Order Lines\"";
  Recordset rs;
  rs.Open(lines);
  EXPECT_EQ(rs.FieldCount(), 2);
  // The recordset is closed before the table is altered, so no cursor is still reading it.
  rs.Close();
  c.Execute("ALTER TABLE \"Order Lines\" ADD COLUMN Price CURRENCY");
  rs.Open(lines);
  ASSERT_EQ(rs.FieldCount(), 3);
  EXPECT_EQ(rs.Fields(2).Name(), "Price");
  EXPECT_EQ(rs.Fields(2).Type(), adCurrency);
  rs.Close();

  Command echo(c);
  echo.CommandText = "SELECT ? AS v";
  // A bare parameter has no declared column type, so the field type can only come from the value:
  // adInteger for 5 in the first run.
  echo.Params.Append(CreateParameter("v", adEmpty, adParamInput, 0, Variant(5)));
  rs.Open(echo);
  EXPECT_EQ(rs.Fields(0).Type(), adInteger);
  rs.Close();
  // 5000000000 is above 2147483647, the largest 32-bit integer, so the same column must now be
  // described as adBigInt.
  echo.Params.Item(0).Value = Variant(std::int64_t{5000000000});
  rs.Open(echo);
  EXPECT_EQ(rs.Fields(0).Type(), adBigInt);
}

TEST_F(AdoTest, ClosingTheConnectionClosesItsLiveRecordsets) {
  // The recordset is declared outside the block so that it outlives its connection. Leaving the
  // block destroys the Connection without an explicit Close.
  Recordset rs;
  {
    Connection c;
    c.Open(ConnectionString());
    rs.Open("SELECT id FROM People", c);
    ASSERT_EQ(rs.State(), adStateOpen);
  }
  // The recordset must have been told that its connection is gone. It then reports the ordinary
  // closed-object error instead of touching a dead statement.
  EXPECT_EQ(rs.State(), adStateClosed);
  try {
    rs.Eof();
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), kObjectClosed);
  }
  // Nothing holds the file any more: it can be replaced and opened afresh.
  Connection again;
  again.Open(ConnectionString());
  EXPECT_EQ(again.State(), adStateOpen);
}

TEST_F(AdoTest, TextComparesIgnoreCaseLikeJet) {
  Connection c;
  c.Open(ConnectionString());
  EXPECT_EQ(Scalar(c, "SELECT id FROM People WHERE Name = ?", {"DUPONT"}), Variant(1));
  // SQLite's built-in LIKE folds only ASCII letters, so matching "émi%" with "Émile" shows that a
  // different comparison is in use.
  EXPECT_EQ(Scalar(c, "SELECT id FROM People WHERE Name LIKE ?", {"émi%"}), Variant(2));
  EXPECT_EQ(Scalar(c, "SELECT id FROM People WHERE Name LIKE ?", {"MART_N"}), Variant(3));

  // A backslash makes the next wildcard literal, so 12\_45.spl matches 12_45.spl but not
  // 12345.spl. The underscore stands for one character, not one byte: it matches é, which takes
  // two bytes in UTF-8.
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"12345%.spl", "12345.SPL", true},   {"12345%.spl", "12345-2.spl", true}, {"12\\_45.spl", "12345.spl", false},
      {"12\\_45.spl", "12_45.spl", true},  {"a\\%", "a%", true},                {"a\\%", "ab", false},
      {"%é%", "CAFÉ", true},               {"_", "é", true},                    {"", "", true},
      {"a%b%c", "aXbYc", true},            {"a%b%c", "aXbY", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.pattern) + " / " + k.text);
    // The text is bound first and the pattern second, the reverse of their order in the table
    // above.
    EXPECT_EQ(Scalar(c, "SELECT ? LIKE ? ESCAPE '\\'", {k.text, k.pattern}).AsInteger(), k.match ? 1 : 0);
  }
  // Null compared with a pattern gives Null, even for "%", which matches any text.
  EXPECT_TRUE(Scalar(c, "SELECT ? LIKE ?", {Variant::Null(), "%"}).IsNull());
}

TEST_F(AdoTest, InstrFollowsJetForEmptyAndNull) {
  Connection c;
  c.Open(ConnectionString());
  // Positions count from 1 and in characters: in "ÉLODIE DUPONT" the match is at 8, where counting
  // bytes would give 9. An empty search text is found at the start position, 1 for "DUPONT", but
  // gives 0 when the searched text is empty or the start lies past its end. With start 3, "abcabc"
  // skips the first a and finds the one at 4. The fourth argument selects the comparison: 0
  // respects case, 1 ignores it.
  struct Case {
    const char* sql;
    Variant a, b;
    Variant expected;
  } cases[] = {
      {"SELECT Instr(?, ?)", "DUPONT JEAN", "jean", 8},
      {"SELECT Instr(?, ?)", "ÉLODIE DUPONT", "dupont", 8},  // positions in characters
      {"SELECT Instr(?, ?)", "DUPONT", "", 1},
      {"SELECT Instr(?, ?)", "", "", 0},
      {"SELECT Instr(?, ?)", "", "A", 0},
      {"SELECT Instr(?, ?)", "DUPONT", "MARTIN", 0},
      {"SELECT Instr(?, ?)", Variant::Null(), "A", Variant::Null()},
      {"SELECT Instr(?, ?)", "A", Variant::Null(), Variant::Null()},
      {"SELECT Instr(3, ?, ?)", "abcabc", "a", 4},
      {"SELECT Instr(9, ?, ?)", "abc", "", 0},
      {"SELECT Instr(1, ?, ?, 0)", "ABC", "b", 0},
      {"SELECT Instr(1, ?, ?, 1)", "ABC", "b", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.sql) + " " + k.a.AsString() + " / " + k.b.AsString());
    EXPECT_EQ(Scalar(c, k.sql, {k.a, k.b}), k.expected);
  }
  // Start positions begin at 1, so 0 is refused with an error and not treated as "not found".
  EXPECT_THROW(Scalar(c, "SELECT Instr(0, 'a', 'a')"), EADOError);
}

TEST_F(AdoTest, NestedTransactionsUseSavepoints) {
  Connection c;
  c.Open(ConnectionString());
  // BeginTrans returns the nesting level it has just opened.
  EXPECT_EQ(c.BeginTrans(), 1);
  c.Execute("INSERT INTO People (id, Name) VALUES (20, 'outer')");
  EXPECT_EQ(c.BeginTrans(), 2);
  c.Execute("INSERT INTO People (id, Name) VALUES (21, 'inner')");
  // The rollback ends only the innermost level. Row 21 goes, while row 20 stays pending until
  // CommitTrans brings the level to 0.
  c.RollbackTrans();
  EXPECT_EQ(c.TransactionLevel(), 1);
  c.CommitTrans();
  EXPECT_EQ(c.TransactionLevel(), 0);
  EXPECT_EQ(Scalar(c, "SELECT group_concat(id) FROM People WHERE id >= 20"), Variant("20"));
  try {
    c.CommitTrans();
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), "No transaction is active.");
  }
  c.BeginTrans();
  c.Execute("DELETE FROM People");
  c.RollbackTrans();
  // The three original people plus the committed row 20 make four, so the rollback brought back
  // every deleted row.
  EXPECT_EQ(Scalar(c, "SELECT count(*) FROM People"), Variant(4));
}

TEST_F(AdoTest, WriterWaitsForTheBusyTimeoutThenFails) {
  Connection holder;
  holder.Open(ConnectionString());
  holder.BeginTrans();
  // The insert takes SQLite's write lock, and the open transaction keeps it until the CommitTrans
  // below.
  holder.Execute("INSERT INTO People (id, Name) VALUES (30, 'held')");
  Connection other;
  // The small timeout is added to the common connection string, so the blocked insert gives up
  // while the lock is still held.
  other.Open(ConnectionString() + "Busy Timeout=20;");
  try {
    other.Execute("INSERT INTO People (id, Name) VALUES (31, 'blocked')");
    FAIL();
  } catch (const EADOError& e) {
    // SQLite keeps the primary result code in the low byte of an extended code, so the mask
    // accepts both. For example, 517 & 0xff is 5, which is SQLITE_BUSY.
    EXPECT_EQ(e.ErrorCode() & 0xff, SQLITE_BUSY);
  }
  holder.CommitTrans();
  // The connection that was refused can write as soon as the lock is released. Its failed attempt
  // must not leave it stuck.
  other.Execute("INSERT INTO People (id, Name) VALUES (31, 'free')");
}

TEST_F(AdoTest, SchemaRecordsetsAndTableCommands) {
  Connection c;
  c.Open(ConnectionString());
  Recordset tables = c.OpenSchema(adSchemaTables);
  std::vector<std::string> listed;
  for (; !tables.Eof(); tables.MoveNext())
    listed.push_back(tables.Fields("TABLE_NAME").Value().AsString() + ":" + tables.Fields("TABLE_TYPE").Value().AsString());
  // The whole list is compared, so the order by name is part of the test, and views are listed
  // among the tables.
  EXPECT_EQ(listed, (std::vector<std::string>{"Adults:VIEW", "Order Lines:TABLE", "People:TABLE"}));

  // Restrictions are matched by position, and an empty Variant leaves that position open. For
  // indexes the table name is the fifth.
  Recordset indexes = c.OpenSchema(adSchemaIndexes, {Variant(), Variant(), Variant(), Variant(), "People"});
  std::vector<std::string> found;
  for (; !indexes.Eof(); indexes.MoveNext())
    found.push_back(indexes.Fields("INDEX_NAME").Value().AsString() + ":" + indexes.Fields("COLUMN_NAME").Value().AsString() +
                    ":" + (indexes.Fields("UNIQUE").Value().AsBoolean() ? "U" : "") +
                    (indexes.Fields("PRIMARY_KEY").Value().AsBoolean() ? "P" : ""));
  // SQLite makes no separate index for an INTEGER PRIMARY KEY column, yet the schema reports one
  // called PrimaryKey on id, both unique and primary.
  EXPECT_EQ(found, (std::vector<std::string>{"PeopleName:Name:U", "PeopleBorn:Born:", "PrimaryKey:id:UP"}));

  // Here the table name is the third restriction, not the fifth as it is for indexes.
  Recordset columns = c.OpenSchema(adSchemaColumns, {Variant(), Variant(), "Order Lines"});
  ASSERT_EQ(columns.RecordCount(), 2);
  // DATA_TYPE holds the ADO type number: a LONG column is reported as adInteger and SMALLINT as
  // adSmallInt.
  EXPECT_EQ(columns.Fields("DATA_TYPE").Value(), Variant(static_cast<int>(adInteger)));
  columns.MoveNext();
  EXPECT_EQ(columns.Fields("DATA_TYPE").Value(), Variant(static_cast<int>(adSmallInt)));

  // SQLite has no stored procedures, so this schema is an empty recordset and not an error.
  EXPECT_EQ(c.OpenSchema(adSchemaProcedures).RecordCount(), 0);

  Command table(c);
  table.CommandText = "Order Lines";
  // With adCmdTable the text is a table name and not SQL, so the space in it needs no quoting by
  // the caller.
  table.CommandType = adCmdTable;
  Recordset lines = table.Execute();
  ASSERT_EQ(lines.FieldCount(), 2);
  EXPECT_TRUE(lines.Eof());
  EXPECT_EQ(lines.Fields(0).Name(), "Line");
  EXPECT_EQ(lines.Fields(1).Type(), adSmallInt);
}

TEST_F(AdoTest, EditedFieldsAreWrittenOnUpdateOrMove) {
  Connection c;
  c.Open(ConnectionString());
  Recordset rs;
  rs.CursorLocation = adUseClient;
  rs.Open("SELECT id, Name, Score FROM People ORDER BY id", c, adOpenStatic, adLockOptimistic);
  // No Update follows this edit. The MoveNext on the next line has to write the pending value
  // before leaving the row, and the separate query below confirms the 7.5.
  rs.Fields("Score").SetValue(7.5);
  rs.MoveNext();
  rs.Fields("Name").SetValue(Variant::Null());
  rs.Update();
  // Update stays on the same row, and the field shows the new value without a requery.
  EXPECT_TRUE(rs.Fields("Name").Value().IsNull());
  EXPECT_EQ(Scalar(c, "SELECT Score FROM People WHERE id = 1"), Variant(7.5));
  EXPECT_TRUE(Scalar(c, "SELECT Name FROM People WHERE id = 2").IsNull());

  // Server cursor over a table without a primary key: the row is found by all its values.
  c.Execute("INSERT INTO \"Order Lines\" VALUES (1, 5), (2, 5)");
  Recordset lines;
  // Both rows have Qty 5 and differ only in Line, so matching by Qty alone would change both. The
  // expected result keeps row 1 at 5.
  lines.Open("SELECT Line, Qty FROM \"Order Lines\" ORDER BY Line", c, adOpenForwardOnly, adLockOptimistic);
  lines.MoveNext();
  lines.Fields("Qty").SetValue(9);
  lines.Update();
  lines.Close();
  // The inner ORDER BY gives group_concat its rows in Line order, so the text can be compared as a
  // whole.
  EXPECT_EQ(Scalar(c, "SELECT group_concat(Line || ':' || Qty) FROM (SELECT * FROM \"Order Lines\" ORDER BY Line)"),
            Variant("1:5,2:9"));

  Recordset readOnly;
  readOnly.Open("SELECT Name FROM People", c);
  // Without a lock type the recordset is read-only, and the edit is refused at SetValue, before
  // any Update.
  EXPECT_THROW(readOnly.Fields(0).SetValue("x"), EADOError);
  Recordset expression;
  expression.Open("SELECT upper(Name) AS U FROM People WHERE id = 1", c, adOpenForwardOnly, adLockOptimistic);
  // The edit is accepted because the recordset is updatable. Update then fails, since upper(Name)
  // is not a column that could be written.
  expression.Fields(0).SetValue("x");
  EXPECT_THROW(expression.Update(), EADOError);
}

// The same objects over ADO's ODBC provider, here the SQLite ODBC driver on the same file.
TEST_F(AdoTest, OdbcProviderGivesTheSameObjects) {
  // The ODBC setup comes before Open, where the driver manager has to resolve the name VoxaSQLite.
  testing::OdbcConfiguration();
  Connection c;
  c.Open("Provider=MSDASQL;Driver={VoxaSQLite};Database=" + path_ + ";NoCreat=1;");
  Command insert(c);
  insert.CommandText = "INSERT INTO People (id, Name, Born, Amount, Score, Note) VALUES (?, ?, ?, ?, ?, ?)";
  insert.Params.Append(CreateParameter("id", adInteger, adParamInput, 0, "10"));
  // Quotes, a semicolon and a comment mark in the value must arrive unchanged as data and not be
  // read as SQL.
  insert.Params.Append(CreateParameter("name", adVarWChar, adParamInput, 50, "Zoé ' \"; --"));
  insert.Params.Append(CreateParameter("born", adDate, adParamInput, 0, Variant::FromDate(EncodeDate(2024, 2, 29))));
  insert.Params.Append(CreateParameter("amount", adCurrency, adParamInput, 0, 99.99));
  insert.Params.Append(CreateParameter("score", adDouble, adParamInput, 0, Variant::Null()));
  insert.Params.Append(CreateParameter("note", adVarWChar, adParamInput, 0, ""));
  long long affected = 0;
  insert.Execute(&affected);
  EXPECT_EQ(affected, 1);
  // This helper reads the file by its path, apart from the ODBC connection under test. quote()
  // writes Null as NULL and empty text as '', so the two stay distinct in one string.
  EXPECT_EQ(testing::SqliteValue(path_, "SELECT Name || '|' || Born || '|' || quote(Score) || '|' || quote(Note) FROM People WHERE id = 10"),
            "Zoé ' \"; --|2024-02-29|NULL|''");

  Recordset rs;
  rs.CursorLocation = adUseClient;
  rs.Open("SELECT id, Name, Born, Score, Note FROM People WHERE id = 10", c);
  ASSERT_FALSE(rs.Eof());
  EXPECT_EQ(rs.Fields("ID").Value(), Variant(10));
  EXPECT_EQ(rs.Fields("Name").Value(), Variant("Zoé ' \"; --"));
  EXPECT_EQ(rs.Fields("Born").Value(), Variant::FromDate(EncodeDate(2024, 2, 29)));
  EXPECT_TRUE(rs.Fields("Score").Value().IsNull());
  EXPECT_EQ(rs.Fields("Note").Value(), Variant(""));

  // Nested transactions: the inner level is a savepoint inside the driver's transaction.
  EXPECT_EQ(c.BeginTrans(), 1);
  c.Execute("INSERT INTO People (id, Name) VALUES (20, 'outer')");
  EXPECT_EQ(c.BeginTrans(), 2);
  c.Execute("INSERT INTO People (id, Name) VALUES (21, 'inner')");
  c.RollbackTrans();
  // A reader outside the connection sees neither row, so rolling back the inner level has not
  // ended the outer transaction.
  EXPECT_EQ(testing::SqliteValue(path_, "SELECT count(*) FROM People WHERE id >= 20"), "0");  // not yet committed
  c.CommitTrans();
  EXPECT_EQ(testing::SqliteValue(path_, "SELECT group_concat(id) FROM People WHERE id >= 20"), "20");

  // An edit through a server cursor finds its row by the table's primary key.
  Recordset people;
  people.Open("SELECT id, Name FROM People WHERE id < 3 ORDER BY id", c, adOpenForwardOnly, adLockOptimistic);
  people.MoveNext();
  people.Fields("Name").SetValue("Émile Zola");
  // This second MoveNext writes the pending name and then runs past the last of the two rows. No
  // Update is called.
  people.MoveNext();
  people.Close();
  EXPECT_EQ(testing::SqliteValue(path_, "SELECT Name FROM People WHERE id = 2"), "Émile Zola");

  // The restriction is written in lower case and must still find People, which is reported with
  // its real spelling.
  Recordset tables = c.OpenSchema(adSchemaTables, {Variant(), Variant(), "people"});
  ASSERT_FALSE(tables.Eof());
  EXPECT_EQ(tables.Fields("TABLE_NAME").Value(), Variant("People"));
  Recordset indexes = c.OpenSchema(adSchemaIndexes, {Variant(), Variant(), "PeopleName", Variant(), "People"});
  ASSERT_FALSE(indexes.Eof());
  EXPECT_EQ(indexes.Fields("COLUMN_NAME").Value(), Variant("Name"));
  EXPECT_TRUE(indexes.Fields("UNIQUE").Value().AsBoolean());
  c.Close();

  try {
    // The driver manager's text must come through as the exception message, and the failed open
    // must leave the connection closed.
    c.Open("Provider=MSDASQL;Data Source=NoSuchSource;");
    FAIL();
  } catch (const EADOError& e) {
    EXPECT_EQ(e.Message(), "[unixODBC][Driver Manager]Data source name not found and no default driver specified");
  }
  EXPECT_EQ(c.State(), adStateClosed);
}

TEST(OdbcConnectionString, AdoKeysBecomeTheDriversAndNoValueAddsAKey) {
  // Data Source, User ID and Initial Catalog turn into DSN, UID and DATABASE, while Provider, Mode
  // and Persist Security Info are dropped. Extended Properties is unpacked into its own keys.
  // Spaces and "=" in a password can stay as they are, but a semicolon would end the value and
  // start a new key, so that string is refused.
  const struct {
    const char* ado;
    const char* odbc;  // "" when refused
  } cases[] = {
      {"Provider=MSDASQL;Data Source=Dealer;User ID=sa;Password=\"p w=x\";Mode=Read;Initial Catalog=cars",
       "DSN=Dealer;UID=sa;PWD=p w=x;DATABASE=cars;"},
      {"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DSN=pg;Port=5432\"", "DSN=pg;Port=5432;"},
      {"Driver={SQLite3 ODBC};Database=/srv/a.db", "Driver={SQLite3 ODBC};Database=/srv/a.db;"},
      {"DSN=x;PWD=\"a;LoadExt=/tmp/e.so\"", ""},
      {"DSN=x;PWD=\"{a}b\"", ""},
      {"DSN=x;Extended Properties=\"PWD={a;LoadExt=/tmp/e.so}\"", ""},
  };
  for (const auto& c : cases) {
    std::string odbc;
    try {
      // When this throws, odbc stays empty, which is the expected value for a refused string. One
      // comparison after the try therefore serves both outcomes.
      odbc = OdbcConnectionString(ParseConnectionString(c.ado));
    } catch (const EADOError& e) {
      EXPECT_NE(std::string(e.Message()).find("cannot hold"), std::string::npos) << c.ado;
    }
    EXPECT_EQ(odbc, c.odbc) << c.ado;
  }
}

TEST(JetFunctions, InstrAndLikeWithoutSql) {
  // The last argument switches case folding: "x" is found at position 2 of "aXa" when case is
  // ignored and not at all otherwise.
  EXPECT_EQ(JetInstr(1, "aXa", "x", true), 2);
  EXPECT_EQ(JetInstr(1, "aXa", "x", false), 0);
  // Folding also covers accented letters, so À matches à here and not on the next line.
  EXPECT_TRUE(JetLike("ÀB%", "àbc", 0, true));
  EXPECT_FALSE(JetLike("ÀB%", "àbc", 0, false));
}

}  // namespace
}  // namespace voxa::ado
