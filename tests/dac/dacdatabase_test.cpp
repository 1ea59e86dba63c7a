// The database and query components and the DAC routines over the ADO driver, on a SQLite file
// in a temp folder: driver choice, nested transactions, the pool, errors with their context,
// fields and parameters, statistics, rows copied into a context, configuration from DataSource
// XML and the catalogue through configured system queries.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "dac/SystemTables.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/DacQueries.h"
#include "tests/support/ForeignDatabase.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::NewQuery;

// Turns the outcome of f into one string, so a single comparison checks both the exception class
// and its text. A run that throws nothing gives "no failure", which matches none of the expected
// messages. Exceptions that do not derive from Exception pass through to the test framework.
std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "no failure";
}

// A scripted driver (no real peer stands behind a made-up middleware): its Open fails with a
// message that repeats the password it was given, and it can report a lost connection.
class TEchoDatabase : public voxa::testing::TForeignDatabase {
 public:
  void CloseImpl() override { open_ = false; }
  bool GetConnectedImpl() override { return open_; }
  // Throws on every call, so open_ stays false and GetConnectedImpl keeps answering false. The
  // password comes out of the comma text stored by SetParamsImpl, so the parameters must arrive
  // before the open for the message to repeat it.
  void OpenImpl() override {
    TWideStrings p;
    p.SetCommaText(params_);
    throw Exception("login refused for password " + p.GetValue("Password"));
  }
  void SetParamsImpl(const std::string& Params) override { params_ = Params; }

 private:
  std::string params_;
  bool open_ = false;
};

// A scripted driver whose connection breaks on demand: every transaction call then fails.
class TBreakingDatabase : public voxa::testing::TForeignDatabase {
 public:
  // Static because the instance is created inside the registered factory, where the test has no
  // handle on it. The flag is shared by all instances and outlives a test, so it is reset before
  // the database is opened.
  static inline bool broken = false;
  void CloseImpl() override { open_ = false; }
  void CommitImpl() override { Fail(); }
  bool GetConnectedImpl() override { return open_; }
  void OpenImpl() override { open_ = true; }
  void StartTransactionImpl() override { Fail(); }

 private:
  // Does nothing while broken is false, so a transaction can start normally and then fail at its
  // commit.
  void Fail() {
    if (broken) throw EOleException("server closed the connection");
  }
  // Breaking the connection does not clear this flag: GetConnectedImpl would go on answering true
  // until CloseImpl runs. A database found closed after the failure was therefore closed by the
  // component.
  bool open_ = false;
};

// Fixture for the tests on the ADO driver. Each test starts from a fresh file with three cars, Ids
// 1 to 3 with Km 10, 20 and 30 and no Price, plus an empty table whose name contains a quote. The
// row counts expected below all start from these three.
class DacDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDacDrivers(); }

  void SetUp() override {
    path_ = (dir_ / "dealer.db").string();
    // A fatal failure inside the helper returns from the helper only; the wrapper makes SetUp stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(testing::CreateSqliteFile(
        path_, {"CREATE TABLE Cars (Id INTEGER PRIMARY KEY, Plate VARCHAR(12), Km INTEGER, Price CURRENCY);"
                "CREATE TABLE \"it's\" (Code VARCHAR(5));"
                "INSERT INTO Cars (Id, Plate, Km) VALUES (1, 'AA-001', 10), (2, 'AA-002', 20), (3, 'AA-003', 30);"}));
    // The format settings are shared state, so they are copied before the separator is changed and
    // TearDown puts the copy back.
    saved_ = FormatSettings();
    FormatSettings().DecimalSeparator = '.';
  }
  void TearDown() override { FormatSettings() = saved_; }

  // A closed ADO database on the test file.
  std::unique_ptr<TDacDatabase> NewDatabase(const std::string& middleware = "ADO") {
    auto db = std::make_unique<TDacDatabase>();
    db->SetName("DB");
    db->SetMiddleware(middleware);
    db->Params().SetValue("ConnectionString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";");
    return db;
  }

  // Counts through the database it is given, so on an unpooled one it also sees rows that are not
  // yet committed. In pooled mode the query opens on a pool member while statements run on the
  // master clone, so there it shows what was committed.
  int CountCars(TDacDatabase& db) {
    auto q = NewQuery(db, "SELECT COUNT(*) AS N FROM Cars");
    q->Open();
    const int n = std::stoi(q->GetFieldNoAsString(0));
    q->Close();
    return n;
  }

  testing::TempDir dir_{"dacdatabase_test"};
  std::string path_;
  TFormatSettings saved_;
};

TEST_F(DacDatabaseTest, MiddlewareChoosesTheDriver) {
  auto db = NewDatabase("");
  db->Open();  // no middleware: stays closed, raises nothing
  EXPECT_FALSE(db->GetConnected());

  // A new component starts with the middleware "BDE", for which no driver can be created here. The
  // expected text shows the nesting: the message of CreateDatabase sits inside the one added by
  // Open.
  TDacDatabase bde;
  bde.SetName("Legacy");
  EXPECT_EQ(bde.GetMiddleware(), "BDE");
  const std::string msg = FailureOf([&] { bde.Open(); });
  EXPECT_EQ(msg.rfind("EDatabaseError: TDacDatabase.Open - TDacDatabase.CreateDatabase - Legacy - Cannot create "
                      "RavIzeBDE.DacBDEDatabase\r\n", 0), 0u) << msg;

  // The lower-case name still finds the ADO driver. Opening replaces the SQLFormat "LIST" by
  // "TEXT", and UseSystemTables "0" still counts as set, because the value is used as the name of
  // a configured entry and not as a flag.
  db = NewDatabase("ado");
  db->Params().SetValue("SQLFormat", "LIST");
  db->Params().SetValue("UseSystemTables", "0");
  db->Open();
  EXPECT_TRUE(db->GetConnected());
  EXPECT_EQ(db->Params().GetValue("SQLFormat"), "TEXT");
  EXPECT_TRUE(db->GetUseSystemTables());

  // SetParams compares before it acts: an equal list leaves the connection open, while one changed
  // entry closes it, and the caller has to open it again.
  TWideStrings same;
  same.Assign(db->Params());
  db->SetParams(same);
  EXPECT_TRUE(db->GetConnected());
  same.SetValue("CommandTimeOut", "5");
  db->SetParams(same);
  EXPECT_FALSE(db->GetConnected());
}

TEST_F(DacDatabaseTest, StreamedStateTakesEffectWhenLoadingEnds) {
  auto db = NewDatabase();
  auto q = NewQuery(*db, "SELECT Id FROM Cars");
  // Between Loading and EndLoading the two setters only record the wanted state. The database ends
  // its loading first, so it is connected when the query becomes active.
  db->Loading();
  q->Loading();
  db->SetConnected(true);
  q->SetActive(true);
  EXPECT_FALSE(db->GetConnected());
  db->EndLoading();
  q->EndLoading();
  EXPECT_TRUE(db->GetConnected());
  EXPECT_TRUE(q->GetActive());
  q->SetActive(false);
  EXPECT_FALSE(q->GetActive());
}

TEST_F(DacDatabaseTest, PasswordsNeverReachMessages) {
  // Registered as "ECHO" and chosen as "Echo": the case of a driver name does not matter.
  RegisterDacDriver("ECHO", {[] { return Ref<IDacDatabase>(MakeRef<TEchoDatabase>()); }, nullptr});
  TDacDatabase db;
  db.SetMiddleware("Echo");
  db.Params().SetValue("Password", "s3cr3t!");
  const std::string msg = FailureOf([&] { db.Open(); });
  // The driver puts the password into its message in clear, so the masking has to happen in the
  // component. The second check makes sure that the rest of the message survives, since an empty
  // message would pass the first one.
  EXPECT_EQ(msg.find("s3cr3t!"), std::string::npos) << msg;
  EXPECT_NE(msg.find("TDacDatabase.Open - login refused for password ********"), std::string::npos) << msg;
  EXPECT_FALSE(db.GetConnected());
}

TEST_F(DacDatabaseTest, AFailedCommitOnABrokenConnectionClosesTheDatabase) {
  RegisterDacDriver("BREAKING", {[] { return Ref<IDacDatabase>(MakeRef<TBreakingDatabase>()); }, nullptr});
  TBreakingDatabase::broken = false;
  TDacDatabase db;
  db.SetMiddleware("Breaking");
  db.Open();
  // Must run before the flag is set, because this driver's start would fail too. It also brings
  // the nesting counter to 1, without which Commit would not reach the driver.
  db.StartTransaction();
  TBreakingDatabase::broken = true;
  EXPECT_EQ(FailureOf([&] { db.Commit(); }), "EDatabaseError: TDacDatabase.Commit - server closed the connection");
  EXPECT_FALSE(db.GetConnected());
  // The driver object is dropped along with the connection, not just marked closed.
  EXPECT_EQ(db.GetDatabase(), nullptr);
}

TEST_F(DacDatabaseTest, NestedTransactionsCommitOnlyAtTheOutermostLevel) {
  auto db = NewDatabase();
  // This message has no "TDacDatabase.StartTransaction - " prefix and keeps the plain Exception
  // class, unlike failures that are wrapped with their context.
  EXPECT_EQ(FailureOf([&] { db->StartTransaction(); }), "Exception: Database is not connected");
  db->Open();
  auto insert = NewQuery(*db, "INSERT INTO Cars (Id, Plate) VALUES (:Id, 'X')");
  // Prepares before setting the value, because parameters exist only on a prepared statement.
  auto add = [&](const char* id) {
    insert->Prepare();
    insert->SetParamNoAsString(0, id);
    insert->ExecSQL();
  };

  // The counter goes to 2 with the two starts, to 1 with the inner Commit and to 0 with the
  // Rollback, which removes row 10. The last Commit finds 0 and does nothing, so the three
  // original cars remain.
  db->StartTransaction();
  db->StartTransaction();
  add("10");
  db->Commit();     // inner level: nothing committed yet
  db->Rollback();   // rolls back the whole transaction at once
  db->Commit();     // counter already 0: nothing
  EXPECT_EQ(CountCars(*db), 3);

  // Shows that the surplus Commit did not push the counter below 0: one start and one commit are
  // again a complete transaction, and the count goes from 3 to 4.
  db->StartTransaction();
  add("11");
  db->Commit();
  EXPECT_EQ(CountCars(*db), 4);
}

TEST_F(DacDatabaseTest, QueryFailuresCarryTheirContext) {
  auto db = NewDatabase();
  TDacQuery lone;
  lone.SetName("Lone");
  EXPECT_EQ(FailureOf([&] { lone.Open(); }), "EDatabaseError: TDacQuery.Open - Database not assigned for query Lone");

  auto q = NewQuery(*db, "SELECT Plate FROM Cars WHERE Id = :Id");
  // The statement contains :Id, but parameters are counted from the prepared statement and nothing
  // is prepared yet.
  EXPECT_EQ(q->GetParamCount(), 0);
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_EQ(FailureOf([&] { q->GetEof(); }), "Exception: Query is not ready");

  db->Open();
  q->Prepare();
  // Index 2 is out of range, as :Id is the only parameter. The check starts at the colon, so it
  // leaves the exception class open, and it ends at the line break, so it leaves the driver's own
  // words open.
  const std::string param = FailureOf([&] { q->SetParamNoAsString(2, "x"); });
  EXPECT_NE(param.find(": TDacQuery.SetParamNoAsString - Q #2 x\r\n"), std::string::npos) << param;
  const std::string field = FailureOf([&] { q->GetFieldAsString("Nope"); });
  EXPECT_NE(field.find(": TDacQuery.GetFieldAsString - Q FieldName[Nope]\r\n"), std::string::npos) << field;

  auto bad = NewQuery(*db, "SELECT * FROM Missing");
  const std::string open = FailureOf([&] { bad->Open(); });
  EXPECT_EQ(open.rfind("EDatabaseError: TDacQuery.Open - ", 0), 0u) << open;
  EXPECT_NE(open.find("Missing"), std::string::npos) << open;
  EXPECT_TRUE(db->GetConnected());  // the probe found the connection working
}

TEST_F(DacDatabaseTest, FieldsAndParametersByNameAndIndex) {
  auto db = NewDatabase();
  // This first statement is used only for its parameters. Price is null in all the rows, so the
  // comparison with :Amount selects none.
  auto q = NewQuery(*db, "SELECT Id, Plate, Km FROM Cars WHERE Km >= :MinKm AND Price >= :Amount ORDER BY Id");
  q->ParamTypes().Add("MinKm=integer");
  q->ParamTypes().Add("Amount= money ");
  q->Open();  // connects the database first
  EXPECT_TRUE(db->GetConnected());
  EXPECT_EQ(q->GetParamName(1), "Amount");
  // Types are trimmed and put in upper case when read: "integer" gives "INTEGER" and " money "
  // gives "MONEY".
  EXPECT_EQ(q->GetParamTypeNo(0), "INTEGER");
  EXPECT_EQ(q->GetParamTypeNo(1), "MONEY");

  q->Close();
  q->SQL().SetTextStr("SELECT Id, Plate, Km FROM Cars WHERE Km >= :MinKm ORDER BY Id");
  q->Prepare();  // values are set on the prepared statement
  q->SetParamAsString("MinKm", "20");
  q->Open();
  EXPECT_EQ(q->GetFieldCount(), 3);
  EXPECT_EQ(q->GetFieldName(1), "Plate");
  EXPECT_EQ(q->GetFieldAsString("Plate"), "AA-002");
  EXPECT_EQ(q->GetFieldNoAsString(2), "20");
  EXPECT_EQ(q->GetParamNoAsString(0), "20");
  q->Next();
  EXPECT_EQ(q->GetFieldAsString("Id"), "3");
  q->Next();
  // Km >= 20 selects cars 2 and 3, so the second Next moves past the last row.
  EXPECT_TRUE(q->GetEof());

  // Changing the SQL of an open query re-sends it at once; the next Open prepares again.
  q->SQL().SetTextStr("SELECT Plate FROM Cars WHERE Id = 1");
  EXPECT_FALSE(q->GetPrepared());
  q->Open();
  EXPECT_EQ(q->GetFieldNoAsString(0), "AA-001");
}

TEST_F(DacDatabaseTest, StatisticsAndFetchHandler) {
  auto db = NewDatabase();
  auto q = NewQuery(*db, "SELECT Id FROM Cars ORDER BY Id");
  TStats shared;
  db->SetDatabaseStats(&shared);  // set after the query was attached: still counted
  q->Open();
  q->Next();
  q->Next();
  q->Next();
  q->Close();
  // Open lands on the first of three rows and the third Next runs past the last, which gives 3
  // fetches. Opens are counted apart, in OpenStats, while Stats counts executions.
  EXPECT_EQ(q->Stats().Fetches, 3);
  EXPECT_EQ(q->OpenStats().Read().Count, 1);
  auto update = NewQuery(*db, "UPDATE Cars SET Km = Km + 1");
  update->ExecSQL();
  EXPECT_EQ(update->Stats().Read().Count, 1);
  // The shared statistics add up both kinds over all the queries of the database: one Open and one
  // ExecSQL. Single fetches are not part of this count.
  EXPECT_EQ(shared.Read().Count, 2);

  int seen = 0;
  // Setting skip drops the row and moves on to the next one. With every row refused, Open itself
  // runs through all three and ends at the end of the result.
  q->OnFetch = [&](TDacQuery&, bool& skip) {
    ++seen;
    skip = true;
  };
  q->Open();
  EXPECT_TRUE(q->GetEof());
  EXPECT_EQ(seen, 3);
}

TEST_F(DacDatabaseTest, PoolGivesEveryOpenQueryItsOwnConnection) {
  auto db = NewDatabase();
  db->SetConnectionPool(true);
  db->Open();
  ASSERT_NE(db->GetMasterClone(), nullptr);
  auto a = NewQuery(*db, "SELECT Id FROM Cars", "A");
  auto b = NewQuery(*db, "SELECT Id FROM Cars WHERE Id >= :Id", "B");
  auto c = NewQuery(*db, "SELECT Id FROM Cars", "C");
  b->Prepare();  // on the database's own connection
  b->SetParamAsString("Id", "2");
  // The order of these opens decides the members: a takes member 0, which is the database itself,
  // b takes member 1 and c takes member 2. The checks below rely on it.
  a->Open();
  b->Open();  // on member 1: prepared there again, with its value carried over
  c->Open();
  EXPECT_EQ(b->GetFieldNoAsString(0), "2");
  EXPECT_EQ(db->GetConnectionCount(), 3);
  EXPECT_EQ(db->GetConnectionsInUse(), 3);
  EXPECT_EQ(db->GetConnection(0), db.get());
  EXPECT_TRUE(db->GetConnection(2)->IsClone());

  EXPECT_EQ(a->GetPoolMember(), db.get());
  EXPECT_EQ(b->GetPoolMember(), db->GetConnection(1));
  EXPECT_EQ(c->GetPoolMember(), db->GetConnection(2));

  // Closing out of order frees the member that query held, not the last one handed out.
  a->Close();
  auto d = NewQuery(*db, "SELECT Id FROM Cars", "D");
  d->Open();
  EXPECT_EQ(d->GetPoolMember(), db.get());
  // The freed member was used again: a fourth query became active without a fourth connection.
  EXPECT_EQ(db->GetConnectionCount(), 3);
  EXPECT_EQ(db->GetConnectionsInUse(), 3);
  for (TDacQuery* q : {b.get(), c.get(), d.get()}) q->Close();
  EXPECT_EQ(db->GetConnectionsInUse(), 0);

  // Statements that change data run on the master clone; a later Open runs on a pool member.
  auto temp = NewQuery(*db, "CREATE TEMP TABLE Scratch (X INTEGER)");
  // In SQLite a temporary table is visible only to the connection that created it, so Scratch
  // marks the connection that ran this statement.
  temp->ExecSQL();
  auto probe = NewQuery(*db, "SELECT COUNT(*) FROM sqlite_temp_master");
  // Running the probe on the master clone first makes the following Open change connection and
  // prepare again. The 0 it then reads shows that the Open ran where Scratch does not exist.
  probe->ExecSQL();
  probe->Open();
  EXPECT_EQ(probe->GetFieldNoAsString(0), "0");
  probe->Close();

  // The transaction has to cover the master clone, where the insert runs. The count is then read
  // on a pool member, which sees 3 + 1 = 4 once the commit is done.
  db->StartTransaction();
  temp->SQL().SetTextStr("INSERT INTO Cars (Id, Plate) VALUES (20, 'P')");
  temp->ExecSQL();
  db->Commit();
  EXPECT_EQ(CountCars(*db), 4);

  db->Close();
  // Close gives up the whole pool, including the master clone, so pointers to members must not be
  // kept across it. The next Open builds a new one.
  EXPECT_EQ(db->GetMasterClone(), nullptr);
  EXPECT_EQ(db->GetConnectionCount(), 0);
  db->Open();
  EXPECT_NE(db->GetMasterClone(), nullptr);
}

TEST_F(DacDatabaseTest, PoolHandsEachMemberToOneThreadAtATime) {
  auto db = NewDatabase();
  db->SetConnectionPool(true);
  db->Open();
  // Guards only the bookkeeping of this test. It is not held during AcquireConnection or
  // ReleaseConnection, so the pool has to keep the threads apart by itself.
  std::mutex lock;
  std::map<TDacDatabase*, int> holders;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        TDacDatabase* member = db->AcquireConnection();
        {
          std::lock_guard<std::mutex> guard(lock);
          // The increment returns the old number of holders: 0 for a member nobody has, 1 when
          // another thread still holds it, which counts as a clash.
          if (holders[member]++ != 0) ++clashes;
        }
        // Gives the other threads a chance to run while this one holds the member, outside the
        // lock, so that a double hand-out would show.
        std::this_thread::yield();
        {
          std::lock_guard<std::mutex> guard(lock);
          // The holder count must drop before the member is released. In the reverse order another
          // thread could acquire the member in between, find the old count and report a clash that
          // did not happen.
          --holders[member];
        }
        db->ReleaseConnection(member);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(clashes, 0);
  EXPECT_EQ(db->GetConnectionsInUse(), 0);
  // Four threads hold at most one member each, so released members have to be reused: the 200
  // acquisitions may not create more than four connections.
  EXPECT_LE(db->GetConnectionCount(), 4);
}

TEST_F(DacDatabaseTest, ComponentsLetGoOfEachOther) {
  // A query owned with its database by one owner, and a database freed before its query.
  {
    // The owner frees both components when the block ends, with the query still open. There is
    // nothing to compare here; the case passes if the destruction goes through.
    TComponent owner(nullptr);
    auto* db = new TDacDatabase(&owner);
    db->SetMiddleware("ADO");
    db->Params().SetValue("ConnectionString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";");
    auto* q = new TDacQuery(&owner);
    q->SetDatabase(db);
    q->SQL().SetTextStr("SELECT Id FROM Cars");
    q->Open();
  }
  auto db = NewDatabase();
  auto q = NewQuery(*db, "SELECT Id FROM Cars");
  q->Open();
  // The database goes first, under an open query. The query must clear its pointer to the database
  // and give up its driver query, or both would refer to a connection that no longer exists.
  db.reset();
  EXPECT_EQ(q->GetDatabase(), nullptr);
  EXPECT_EQ(q->GetQuery(), nullptr);
}

// The DAC routines: parameters from the context, fields into it, the transaction frame.
TEST_F(DacDatabaseTest, BatchBindsFromTheContextAndRollsBackTheEnclosingTransaction) {
  auto db = NewDatabase();
  db->Open();
  Ref<IXMLContext> context = MakeRef<TXMLContext>();
  context->SetValue("Id", "7");
  // Pasted into the statement, this text would end the literal and drop the table. Reading it back
  // unchanged, and counting Cars at the end, shows that it was bound as a value.
  context->SetValue("Plate", "Z'); DROP TABLE Cars; --");
  auto insert = NewQuery(*db, "INSERT INTO Cars (Id, Plate, Km) VALUES (:Id, :Plate, :Km)");
  DAC::Batch(*insert, context);  // Km is absent: the empty text
  auto check = NewQuery(*db, "SELECT Plate, Km FROM Cars WHERE Id = 7");
  // Writes Plate and Km back into the same context, so the next Batch binds Km as "0" and no
  // longer as an absent value.
  DAC::Extract(*check, context);
  EXPECT_EQ(context->GetValue("Plate"), "Z'); DROP TABLE Cars; --");
  EXPECT_EQ(context->GetValue("Km"), "0");  // the driver reads an empty number as 0

  db->StartTransaction();
  context->SetValue("Id", "8");
  DAC::Batch(*insert, context);
  context->SetValue("Id", "1");  // a duplicate key
  const std::string msg = FailureOf([&] { DAC::Batch(*insert, context); });
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the database's own error text open.
  EXPECT_EQ(msg.rfind("EDatabaseError: DAC.Batch - Q\r\nINSERT INTO Cars (Id, Plate, Km) VALUES (:Id, :Plate, :Km)\r\n"
                      "\r\nTDacQuery.ExecSQL - ", 0), 0u) << msg;
  db->Commit();  // the failure rolled the enclosing transaction back: nothing left to commit
  // The three original cars and car 7, which was inserted before the transaction began. A count of
  // 5 would mean that only the failing statement was undone and that car 8 had stayed.
  EXPECT_EQ(CountCars(*db), 4);
}

TEST_F(DacDatabaseTest, DBForEachStopsOnBreakAndExtractClearsWithoutRows) {
  auto db = NewDatabase();
  db->Open();
  Ref<IXMLContext> context = MakeRef<TXMLContext>();
  context->SetValue("VOXA_Break", "1");  // left over from an earlier loop: cleared first
  context->SetValue("MinKm", "0");
  auto q = NewQuery(*db, "SELECT Id, Plate FROM Cars WHERE Km >= :MinKm ORDER BY Id");
  std::vector<std::string> plates;
  TObject collection;
  DAC::DBForEach(*q, context, [&](TObject* c, TDacQuery& query, const Ref<IXMLContext>& ctx) {
    EXPECT_EQ(c, &collection);
    EXPECT_EQ(&query, q.get());
    plates.push_back(ctx->GetValue("Plate"));
    // The flag is looked at after the callback returns, so the second row is still handled and the
    // third is not visited.
    if (plates.size() == 2) ctx->SetValue("VOXA_Break", "1");
  }, &collection);
  EXPECT_EQ(plates, (std::vector<std::string>{"AA-001", "AA-002"}));
  EXPECT_FALSE(q->GetActive());

  // An exception from the callback keeps its class, here EUser, while the query name and its SQL
  // are put before the message. The query is closed on this path too.
  const std::string msg = FailureOf([&] {
    DAC::DBForEach(*q, context, [](TObject*, TDacQuery&, const Ref<IXMLContext>&) { throw EUser("stop"); }, nullptr);
  });
  EXPECT_EQ(msg, "EUser: DAC.DBForEach - Q\r\nSELECT Id, Plate FROM Cars WHERE Km >= :MinKm ORDER BY Id\r\n\r\nstop");
  EXPECT_FALSE(q->GetActive());

  context->SetValue("MinKm", "1000");
  DAC::Extract(*q, context);
  // No car has Km >= 1000. The field names stay in the context with empty values, so a caller
  // cannot mistake the plate left by the earlier loop for a result.
  EXPECT_EQ(context->IndexOf("Plate") >= 0, true);
  EXPECT_EQ(context->GetValue("Plate"), "");
  EXPECT_EQ(context->GetValue("Id"), "");
}

TEST_F(DacDatabaseTest, LoadConfigReadsADataSource) {
  auto db = std::make_unique<TDacDatabase>();
  // A null cursor and an empty one are both accepted and change nothing, so the middleware is
  // still the default.
  db->LoadConfig(nullptr);
  Ref<IXMLCursor> empty = MakeRef<TXMLCursor>();
  db->LoadConfig(empty);
  EXPECT_EQ(db->GetMiddleware(), "BDE");

  Ref<IXMLCursor> config = MakeRef<TXMLCursor>();
  // CommandTimeOut is given twice, first as 9 and then empty. The empty value removes the entry,
  // which leaves ConnectionString as the only parameter.
  config->LoadXML("<DataSource><Name>Main</Name><Middleware>ADO</Middleware><Params>"
                  "<Param><Name>ConnectionString</Name><Value>Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ +
                  ";</Value></Param><Param><Name>CommandTimeOut</Name><Value>9</Value></Param>"
                  "<Param><Name>CommandTimeOut</Name><Value></Value></Param></Params></DataSource>");
  db->LoadConfig(config);
  EXPECT_EQ(db->GetMiddleware(), "ADO");
  EXPECT_EQ(db->Params().GetCount(), 1);
  db->Open();
  EXPECT_TRUE(db->GetConnected());
}

// System queries over SQLite's own catalogue, with a type table and a sub-type override.
TEST_F(DacDatabaseTest, SystemQueriesWithTypeMappings) {
  Ref<IXMLCursor> config = MakeRef<TXMLCursor>();
  // The entry is looked up by its Server text, so the first one is passed over. Each Source tells
  // where a value comes from: the Params take it from the database's parameters, and the Fields
  // map result columns to the names the catalogue expects. The INTEGER mapping has two sub-types
  // that both check pk for 1, to show which of them applies.
  config->LoadXML(R"(<Config>
  <SystemTables><Server>Other</Server></SystemTables>
  <SystemTables><Server>SQLite</Server><SystemQueries>
    <DatabaseNames><Statement>SELECT '  main ' AS DB</Statement>
      <Fields><Field><Name>CATALOG_NAME</Name><Source>FIELD</Source><SourceField>DB</SourceField></Field></Fields>
    </DatabaseNames>
    <TableNames><Statement>SELECT ' ' || name || ' ' AS TABLE_NAME FROM {$Schema}.sqlite_master WHERE type = '{$Kind}' AND name LIKE '{$Prefix}%' ORDER BY name</Statement>
      <Params><Param><Name>Kind</Name><Source>DataSource</Source><SourceField>ListKind</SourceField></Param>
        <Param><Name>Schema</Name><Source>DataSource</Source><SourceField>ListSchema</SourceField></Param>
        <Param><Name>Prefix</Name><Source>DataSource</Source><SourceField>ListPrefix</SourceField></Param>
        <Param><Name>Other</Name><Source>Elsewhere</Source><SourceField>ListKind</SourceField></Param></Params>
    </TableNames>
    <TableFields><Statement>SELECT name, type AS T, type AS L, pk FROM pragma_table_info('{$TableName}')</Statement>
      <Fields><Field><Name>COLUMN_NAME</Name><SourceField>name</SourceField></Field>
        <Field><Name>DATA_TYPE</Name><Source>DATA_TYPE</Source><SourceField>T</SourceField></Field>
        <Field><Name>DATA_LENGTH</Name><Source>DATA_LENGTH</Source><SourceField>L</SourceField></Field></Fields>
    </TableFields></SystemQueries>
    <TypeMappings>
      <Type><Name>VARCHAR</Name><SQL>varchar</SQL></Type>
      <Type><Name>INTEGER</Name><SQL>INTEGER</SQL><SubType>
        <Field><Name>pk</Name><CheckValue>1</CheckValue><SQL>int64</SQL></Field>
        <Field><Name>pk</Name><CheckValue>1</CheckValue><SQL>FLOAT</SQL></Field></SubType></Type>
    </TypeMappings>
  </SystemTables></Config>)");
  auto db = NewDatabase();
  // Names the configured entry to load. The three List parameters below supply the values for
  // {$Kind}, {$Schema} and {$Prefix}.
  db->Params().SetValue("UseSystemTables", "SQLite");
  db->Params().SetValue("ListKind", "table");
  db->Params().SetValue("ListSchema", "main");
  db->Params().SetValue("ListPrefix", "C");
  LoadSystemTables(config, db->Params().GetValue("UseSystemTables"), *db);
  db->Open();

  TWideStrings list;
  db->GetDatabaseNames(list);
  EXPECT_EQ(list.GetCommaText(), "main");
  db->GetTableNames(list);
  // The prefix "C" becomes the pattern C%, which leaves out the table "it's", and the blanks that
  // the statement puts around each name are trimmed.
  EXPECT_EQ(list.GetCommaText(), "Cars");
  db->GetFieldDefs("Cars", list);
  // Id has pk = 1, so the first matching sub-type, int64, replaces INTEGER; Km has pk = 0 and
  // keeps it. Plate combines the mapped VARCHAR with the length 12 taken from its declared type.
  // Price is left out because its type has no mapping.
  EXPECT_EQ(list.GetTextStr(), "Id=INT64\r\nPlate=VARCHAR(12)\r\nKm=INTEGER\r\n");  // CURRENCY is unmapped
  db->GetFieldDefs("it's", list);  // the name is a bound value: its quote cannot end the literal
  EXPECT_EQ(list.GetTextStr(), "Code=VARCHAR(5)\r\n");

  // A missing entry leaves the statements empty: the driver answers the catalogue.
  LoadSystemTables(config, "Nowhere", *db);
  db->GetTableNames(list);
  // The driver's list is not limited by ListPrefix, so only the presence of Cars is checked.
  EXPECT_EQ(list.IndexOf("Cars") >= 0, true);
  // Unlike the table names, the database names cannot be answered here without a configured
  // statement, and the failure names the method.
  const std::string msg = FailureOf([&] { db->GetDatabaseNames(list); });
  EXPECT_NE(msg.find("TDacDatabase.SystemGetDatabaseNames\r\n"), std::string::npos) << msg;
}

// A placeholder that is a whole literal is bound; one inside a longer literal binds the whole
// literal; one that stands for a name takes only a name.
TEST(SystemStatement, PlaceholdersAreBoundOrTakeOnlyNames) {
  TWideStrings params;
  params.SetTextStr("Schema=public\r\nPrefix=ab\r\nTableName=x' OR '1'='1\r\n");
  // Names are matched without regard to case, but the marker keeps the spelling of the statement:
  // {$schema} becomes :schema. An unknown placeholder and one inside a comment stay as they are. A
  // longer literal is bound whole under a numbered name, with its doubled quotes undone, so 'it''s
  // {$prefix}' gives the value it's ab. A second use of a placeholder gets its own marker,
  // TableName_1, with the same value.
  const struct {
    const char* statement;
    const char* sql;
    const char* values;  // name=value, comma text
  } cases[] = {
      {"SELECT c FROM cols WHERE s = '{$schema}' AND t = '{$TableName}' AND v = '{$Unknown}'",
       "SELECT c FROM cols WHERE s = :schema AND t = :TableName AND v = '{$Unknown}'",
       "schema=public,\"TableName=x' OR '1'='1\""},
      {"SELECT name FROM {$Schema}.sqlite_master", "SELECT name FROM public.sqlite_master", ""},
      {"SELECT * FROM \"{$Schema}\".t -- {$TableName}", "SELECT * FROM \"public\".t -- {$TableName}", ""},
      {"WHERE name LIKE '{$Prefix}%' OR name LIKE 'it''s {$prefix}'",
       "WHERE name LIKE :SysLiteral1 OR name LIKE :SysLiteral2", "SysLiteral1=ab%,\"SysLiteral2=it's ab\""},
      {"WHERE a = '{$TableName}'||'{$TableName}'", "WHERE a = :TableName ||:TableName_1",
       "\"TableName=x' OR '1'='1\",\"TableName_1=x' OR '1'='1\""},
  };
  for (const auto& c : cases) {
    const TSystemStatement s = ExpandSystemStatement(c.statement, &params);
    EXPECT_EQ(s.SQL, c.sql) << c.statement;
    TWideStrings values;
    // Joins the bound values in the order of their markers, so the comparison checks the order as
    // well as the contents.
    for (const auto& [name, value] : s.Values) values.Add(name + "=" + value);
    EXPECT_EQ(values.GetCommaText(), c.values) << c.statement;
  }
  // Outside a literal the value becomes part of the SQL text, as public does in the second case. A
  // value that is not a plain name is therefore refused before any statement is produced.
  EXPECT_EQ(FailureOf([&] { ExpandSystemStatement("SELECT * FROM pragma_table_info({$TableName})", &params); }),
            "Exception: The value of {$TableName} is not a name: 'x' OR '1'='1'");
}

}  // namespace
}  // namespace voxa
