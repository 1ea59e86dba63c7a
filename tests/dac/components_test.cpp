// Servers: mariadb postgresql
// The database and query components and the DAC routines, one suite over the three drivers: ADO on
// a SQLite file, MySQL on a private MariaDB server and PostgreSQL on a private server. Statements
// bound from a context and rows back into it, nested transactions, failures with their context,
// the catalogue through configured system queries, pooled mode (its own connection per open
// result, statements on the master clone, force-commit of all of them) and the connection probe
// after the server killed the session.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "dac/SystemTables.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLCursor.h"
#include "tests/dac/MariaDbTestServer.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/DacQueries.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::NewQuery;

const bool mariadb = testing::RegisterMariaDbTestServer();
const bool postgres = testing::RegisterPgTestServer();

std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no failure";
}

class Components : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { RegisterDacDrivers(); }

  void SetUp() override {
    ASSERT_TRUE(mariadb && postgres);
    if (Backend() == "MariaDB") {
      VOXA_REQUIRE_MARIADB_SERVER();
    }
    if (Backend() == "PostgreSQL") {
      VOXA_REQUIRE_PG_SERVER();
    }
    if (Backend() == "SQLite") {
      ASSERT_NO_FATAL_FAILURE(testing::CreateSqliteFile((dir_ / "dealer.db").string(), {}));
    }
    auto setup = NewDatabase();
    Run(*setup, "DROP TABLE IF EXISTS cars");
    Run(*setup, "CREATE TABLE cars (id INTEGER PRIMARY KEY, plate VARCHAR(12), km INTEGER)");
    Run(*setup, "INSERT INTO cars (id, plate, km) VALUES (1, 'AA-001', 10), (2, 'AA-002', 20), (3, 'AA-003', 30)");
  }

  const std::string& Backend() const { return GetParam(); }

  // A closed database of this backend, pooled or not.
  std::unique_ptr<TDacDatabase> NewDatabase(bool pooled = false) {
    auto db = std::make_unique<TDacDatabase>();
    db->SetName("DB");
    db->SetConnectionPool(pooled);
    if (Backend() == "SQLite") {
      db->SetMiddleware("ADO");
      db->Params().SetValue("ConnectionString", "Data Source=" + (dir_ / "dealer.db").string() + ";");
    } else if (Backend() == "MariaDB") {
      db->SetMiddleware("MySQL");
      db->Params().SetCommaText(testing::MariaDbTestServer::Instance()->Params());
    } else {
      db->SetMiddleware("PostgreSQL");
      db->Params().SetCommaText(testing::PgTestServer::Instance()->Params());
    }
    return db;
  }

  void Run(TDacDatabase& db, const std::string& sql) { NewQuery(db, sql)->ExecSQL(); }

  // The first field of the first row, read by a connection of its own (committed data only).
  std::string Committed(const std::string& sql) {
    auto db = NewDatabase();
    auto q = NewQuery(*db, sql);
    q->Open();
    const std::string value = q->GetFieldNoAsString(0);
    q->Close();
    return value;
  }

  std::string Value(TDacQuery& q, int field = 0) {
    q.Open();
    const std::string value = q.GetFieldNoAsString(field);
    q.Close();
    return value;
  }

  testing::TempDir dir_{"components_test"};
};

INSTANTIATE_TEST_SUITE_P(Drivers, Components, ::testing::Values("SQLite", "MariaDB", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

TEST_P(Components, StatementsParametersAndRows) {
  auto db = NewDatabase();
  auto q = NewQuery(*db, "SELECT id, plate, km FROM cars WHERE km >= :MinKm ORDER BY id");
  q->ParamTypes().Add("MinKm= integer ");
  db->Open();
  q->Prepare();
  EXPECT_EQ(q->GetParamCount(), 1);
  EXPECT_EQ(q->GetParamName(0), "MinKm");
  q->SetParamAsString("minkm", "20");
  q->Open();
  EXPECT_EQ(q->GetFieldCount(), 3);
  EXPECT_EQ(q->GetFieldAsString("PLATE"), "AA-002");
  q->Next();
  EXPECT_EQ(q->GetFieldNoAsString(0), "3");
  q->Next();
  EXPECT_TRUE(q->GetEof());
  q->Close();

  // A new statement is sent at once and prepared again at the next use.
  q->SQL().SetTextStr("SELECT plate FROM cars WHERE id = :Id AND plate <> ':x' AND plate <> 'it''s'");
  EXPECT_FALSE(q->GetPrepared());
  q->Prepare();
  EXPECT_EQ(q->GetParamCount(), 1);
  q->SetParamNoAsString(0, "1");
  EXPECT_EQ(Value(*q), "AA-001");

  // Opening an open database reconnects the server drivers under the query: it prepares again
  // on the new connection with the values it was given (ADO refuses a second open and closes).
  if (Backend() == "SQLite") return;
  db->Open();
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(Value(*q), "AA-001");
}

TEST_P(Components, AFailedOpenSaysWhyWithoutThePassword) {
  auto db = NewDatabase();
  const std::string wrong = "not-the-Secret-42";
  if (Backend() == "SQLite")
    db->Params().SetValue("ConnectionString", "Data Source=" + (dir_ / "missing.db").string() + ";Password=" + wrong);
  else
    db->Params().SetValue("Password", wrong);
  const std::string message = FailureOf([&] { db->Open(); });
  EXPECT_EQ(message.rfind("TDacDatabase.Open - ", 0), 0u) << message;
  EXPECT_EQ(message.find(wrong), std::string::npos) << message;
  EXPECT_FALSE(db->GetConnected());
}

TEST_P(Components, BatchForEachExtractAndFetchThroughAContext) {
  auto db = NewDatabase();
  db->Open();
  Ref<IXMLContext> context = MakeRef<TXMLContext>();
  auto insert = NewQuery(*db, "INSERT INTO cars (id, plate, km) VALUES (:Id, :Plate, :Km)", "Insert");
  insert->ParamTypes().Add("Id=INTEGER");
  insert->ParamTypes().Add("Km=INTEGER");
  context->SetValue("Id", "4");
  context->SetValue("Plate", "O'Neil \"x\" ?");
  context->SetValue("Km", "40");
  DAC::Batch(*insert, context);

  auto one = NewQuery(*db, "SELECT plate, km FROM cars WHERE id = :Id");
  one->ParamTypes().Add("Id=INTEGER");
  DAC::Extract(*one, context);
  EXPECT_EQ(context->GetValue("plate"), "O'Neil \"x\" ?");
  EXPECT_EQ(context->GetValue("km"), "40");
  context->SetValue("Id", "99");
  DAC::Extract(*one, context);  // no row: the fields are cleared
  EXPECT_EQ(context->GetValue("plate"), "");

  auto all = NewQuery(*db, "SELECT id, plate FROM cars WHERE km >= :MinKm ORDER BY id");
  all->ParamTypes().Add("MinKm=INTEGER");
  context->SetValue("MinKm", "20");
  std::vector<std::string> seen;
  DAC::DBForEach(*all, context, [&](TObject*, TDacQuery& q, const Ref<IXMLContext>& c) {
    seen.push_back(c->GetValue("id") + ":" + c->GetValue("plate"));
    DAC::Fetch(q, c);
    if (seen.size() == 2) c->SetValue("VOXA_Break", "1");
  }, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"2:AA-002", "3:AA-003"}));
  EXPECT_FALSE(all->GetActive());

  // A failure inside an enclosing transaction rolls all of it back and names the query.
  db->StartTransaction();
  context->SetValue("Id", "5");
  DAC::Batch(*insert, context);
  context->SetValue("Id", "1");
  const std::string message = FailureOf([&] { DAC::Batch(*insert, context); });
  EXPECT_EQ(message.rfind("DAC.Batch - Insert\r\nINSERT INTO cars (id, plate, km) VALUES (:Id, :Plate, :Km)\r\n\r\n"
                          "TDacQuery.ExecSQL - ", 0), 0u) << message;
  db->Commit();
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM cars"), "4");
}

TEST_P(Components, NestedTransactionsAndFailuresWithTheirContext) {
  auto db = NewDatabase();
  db->Open();
  auto insert = NewQuery(*db, "INSERT INTO cars (id, plate) VALUES (:Id, 'T')");
  insert->ParamTypes().Add("Id=INTEGER");
  db->StartTransaction();
  db->StartTransaction();
  insert->Prepare();
  insert->SetParamNoAsString(0, "10");
  insert->ExecSQL();
  db->Commit();
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM cars"), "3") << "committed at depth 1";
  db->Commit();
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM cars"), "4");

  // A value that does not convert names the query, the parameter, and hides a secret.
  const std::string plain = FailureOf([&] { insert->SetParamNoAsString(0, "12abc"); });
  EXPECT_NE(plain.find("TDacQuery.SetParamNoAsString - Q #0 12abc\r\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("for parameter Id"), std::string::npos) << plain;
  auto login = NewQuery(*db, "SELECT COUNT(*) FROM cars WHERE km = :Password", "Login2");
  login->ParamTypes().Add("Password=INTEGER");
  login->Prepare();
  const std::string secret = FailureOf([&] { login->SetParamNoAsString(0, "Secr3tPass"); });
  EXPECT_EQ(secret.find("Secr3tPass"), std::string::npos) << secret;
  EXPECT_NE(secret.find("TDacQuery.SetParamNoAsString - Login2 #0 ********"), std::string::npos) << secret;

  // A field read that fails names the query and the field's index.
  TDacQuery lone;
  lone.SetName("Lone");
  const std::string field = FailureOf([&] { lone.GetFieldNoAsString(2); });
  EXPECT_EQ(field.rfind("TDacQuery.GetFieldNoAsString - Lone Index[2]\r\n", 0), 0u) << field;

  auto bad = NewQuery(*db, "SELECT * FROM no_such_table");
  const std::string open = FailureOf([&] { bad->Open(); });
  EXPECT_EQ(open.rfind("TDacQuery.Open - ", 0), 0u) << open;
  EXPECT_TRUE(db->GetConnected()) << "the probe found the connection working";
}

TEST_P(Components, SystemQueriesBindTheirValues) {
  const bool sqlite = Backend() == "SQLite";
  const std::string tables =
      sqlite ? "SELECT name AS TABLE_NAME FROM {$Schema}.sqlite_master WHERE type = 'table' AND name LIKE '{$Prefix}%'"
             : "SELECT table_name AS TABLE_NAME FROM information_schema.tables WHERE table_schema = '{$Schema}'"
               " AND table_name LIKE '{$Prefix}%'";
  const std::string fields =
      sqlite ? "SELECT name AS COLUMN_NAME, type AS DATA_TYPE, '' AS DATA_LENGTH FROM pragma_table_info('{$TableName}') ORDER BY cid"
             : "SELECT column_name AS COLUMN_NAME, data_type AS DATA_TYPE, '' AS DATA_LENGTH FROM information_schema.columns"
               " WHERE table_schema = '{$Schema}' AND table_name = '{$TableName}' ORDER BY ordinal_position";
  Ref<IXMLCursor> config = MakeRef<TXMLCursor>();
  config->LoadXML("<Config><SystemTables><Server>Test</Server><SystemQueries>"
                  "<TableNames><Statement><![CDATA[" + tables + "]]></Statement><Params>"
                  "<Param><Name>Schema</Name><Source>DataSource</Source><SourceField>ListSchema</SourceField></Param>"
                  "<Param><Name>Prefix</Name><Source>DataSource</Source><SourceField>ListPrefix</SourceField></Param>"
                  "</Params></TableNames>"
                  "<TableFields><Statement><![CDATA[" + fields + "]]></Statement><Params>"
                  "<Param><Name>Schema</Name><Source>DataSource</Source><SourceField>ListSchema</SourceField></Param>"
                  "</Params></TableFields></SystemQueries>"
                  "<TypeMappings><Type><Name>INTEGER</Name><SQL>INTEGER</SQL></Type><Type><Name>INT</Name><SQL>INTEGER</SQL></Type>"
                  "<Type><Name>VARCHAR(12)</Name><SQL>VARCHAR</SQL></Type><Type><Name>VARCHAR</Name><SQL>VARCHAR</SQL></Type>"
                  "<Type><Name>CHARACTER VARYING</Name><SQL>VARCHAR</SQL></Type></TypeMappings>"
                  "</SystemTables></Config>");
  auto plain = NewDatabase();
  plain->Open();
  TWideStrings list;
  plain->GetFieldDefs("cars", list);  // the driver's own catalogue
  EXPECT_EQ(list.GetCommaText(), "id=INTEGER,plate=VARCHAR(12),km=INTEGER");

  auto db = NewDatabase();
  db->Params().SetValue("UseSystemTables", "Test");
  db->Params().SetValue("ListSchema", sqlite ? "main" : Backend() == "MariaDB" ? "voxa_test" : "public");
  db->Params().SetValue("ListPrefix", "ca");
  LoadSystemTables(config, "Test", *db);
  db->Open();
  db->GetTableNames(list);
  EXPECT_EQ(list.GetCommaText(), "cars");
  db->GetFieldDefs("cars", list);
  EXPECT_EQ(list.GetCommaText(), "id=INTEGER,plate=VARCHAR,km=INTEGER");
  db->GetFieldDefs("cars' OR '1'='1", list);  // a bound value: it cannot change the statement
  EXPECT_EQ(list.GetCount(), 0);
}

// Pooled: every open result on a connection of its own, every statement on the master clone;
// a query prepares again wherever it runs, with the values and types it was given.
TEST_P(Components, PooledQueriesRunOnTheirOwnConnections) {
  auto db = NewDatabase(true);
  db->Open();
  auto a = NewQuery(*db, "SELECT plate FROM cars WHERE id = :Id", "A");
  auto b = NewQuery(*db, "SELECT plate FROM cars WHERE id = :Id", "B");
  for (auto* q : {a.get(), b.get()}) q->ParamTypes().Add("Id=INTEGER");
  a->Prepare();
  a->SetParamNoAsString(0, "1");
  b->Prepare();
  b->SetParamAsString("Id", "2");
  a->Open();
  b->Open();  // a holds the first connection: b prepares again on member 1
  EXPECT_EQ(a->GetFieldNoAsString(0), "AA-001");
  EXPECT_EQ(b->GetFieldNoAsString(0), "AA-002");
  EXPECT_NE(a->GetPoolMember(), b->GetPoolMember());
  a->Close();
  b->Close();

  // The same query executes on the master clone, then opens on a member, and back.
  auto count = NewQuery(*db, "SELECT COUNT(*) FROM cars WHERE km >= :Km", "Count");
  count->ParamTypes().Add("Km=INTEGER");
  count->Prepare();
  count->SetParamNoAsString(0, "20");
  count->ExecSQL();
  EXPECT_EQ(Value(*count), "2");
  count->ExecSQL();
  EXPECT_EQ(Value(*count), "2");

  auto insert = NewQuery(*db, "INSERT INTO cars (id, plate, km) VALUES (:Id, :Plate, :Km)", "Insert");
  Ref<IXMLContext> context = MakeRef<TXMLContext>();
  context->SetValue("Id", "7");
  context->SetValue("Plate", "P-7");
  context->SetValue("Km", "70");
  DAC::Batch(*insert, context);
  context->SetValue("Id", "8");
  DAC::Batch(*insert, context);
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM cars"), "5");
}

// Pooled force-commit commits every connection: the statements ran on the master clone.
TEST_P(Components, PooledForceCommitKeepsWhatRanOnTheMasterClone) {
  auto db = NewDatabase(true);
  db->Open();
  db->StartTransaction();
  auto insert = NewQuery(*db, "INSERT INTO cars (id, plate) VALUES (9, 'F')");
  insert->ExecSQL();
  db->ForceCommit();
  db->Close();
  EXPECT_EQ(Committed("SELECT COUNT(*) FROM cars WHERE id = 9"), "1");
}

// The server kills the session: the failing statement's probe finds the connection broken and
// closes the database; the next use connects again.
TEST_P(Components, TheProbeClosesAConnectionTheServerKilled) {
  if (Backend() == "SQLite") GTEST_SKIP() << "a database file has no server session to kill";
  const bool my = Backend() == "MariaDB";
  auto db = NewDatabase();
  db->Open();
  auto q = NewQuery(*db, "SELECT plate FROM cars WHERE id = 1");
  auto session = NewQuery(*db, my ? "SELECT CONNECTION_ID()" : "SELECT pg_backend_pid()");
  const std::string id = Value(*session);
  EXPECT_EQ(Value(*q), "AA-001");
  auto killer = NewDatabase();
  Run(*killer, my ? "KILL " + id : "SELECT pg_terminate_backend(" + id + ", 10000)");
  const std::string message = FailureOf([&] { q->Open(); });
  EXPECT_EQ(message.rfind("TDacQuery.Open - ", 0), 0u) << message;
  EXPECT_FALSE(db->GetConnected());
  EXPECT_EQ(Value(*q), "AA-001");
  EXPECT_TRUE(db->GetConnected());
}

}  // namespace
}  // namespace voxa
