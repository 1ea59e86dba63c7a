// Servers: mariadb
// The MySQL driver's database against a private MariaDB server: parameters, open and close,
// the nested-transaction counter on InnoDB seen from a second connection, and the catalogue.
#include <gtest/gtest.h>

#include "dac/MySqlDatabase.h"
#include "dac/MySqlQuery.h"
#include "tests/dac/MariaDbTestServer.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::MariaDbTestServer;
using testing::MessageOf;

const bool registered = testing::RegisterMariaDbTestServer();

Ref<TDacMySQLDatabase> OpenDatabase(const std::string& extra = {}) {
  Ref<TDacMySQLDatabase> db = MakeRef<TDacMySQLDatabase>();
  db->SetParams(MariaDbTestServer::Instance()->Params(extra));
  db->Open();
  return db;
}

void Exec(const Ref<TDacMySQLDatabase>& db, const std::string& sql) {
  Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(db.get()));
  q->SetSQL(sql);
  q->ExecSQL();
}

// The first column of the first row of a statement, read on its own connection.
std::string Scalar(const Ref<TDacMySQLDatabase>& db, const std::string& sql) {
  Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(db.get()));
  q->SetSQL(sql);
  q->Open();
  return q->GetFieldNoAsString(0);
}

TEST(MySqlDatabase, SetParamsReadsKeys) {
  Ref<TDacMySQLDatabase> db = MakeRef<TDacMySQLDatabase>();
  EXPECT_FALSE(db->TransactionSupport());  // until SetParams runs
  db->SetParams("Host=h,Port=abc,\"ClientFlag=client_compress, CLIENT_SSL,NOT_A_FLAG\",TransactionSupport=false");
  EXPECT_EQ(db->Port(), 3306);
  EXPECT_EQ(db->ClientFlag(), 2080u);
  EXPECT_FALSE(db->TransactionSupport());
  EXPECT_TRUE(db->CheckDuplicatedParams());
  db->SetParams("Port=3307,CheckDuplicatedParams=0,TransactionSupport=yes");
  EXPECT_EQ(db->Port(), 3307);
  EXPECT_EQ(db->ClientFlag(), 0u);
  EXPECT_TRUE(db->TransactionSupport());
  EXPECT_FALSE(db->CheckDuplicatedParams());
}

TEST(MySqlDatabase, OpenCloseAndConnectErrors) {
  VOXA_REQUIRE_MARIADB_SERVER();
  Ref<TDacMySQLDatabase> db = OpenDatabase();
  EXPECT_TRUE(db->GetConnected());
  EXPECT_TRUE(MySQLVersionIsPrepared(db->ServerVersion())) << db->ServerVersion();
  EXPECT_TRUE(db->RealTransactions());
  db->Open();  // reopening replaces the connection
  EXPECT_TRUE(db->GetConnected());
  db->Close();
  EXPECT_FALSE(db->GetConnected());
  EXPECT_TRUE(db->ServerVersion().empty());
  db->Close();  // closing twice is harmless

  // The client's own text, no prefix, and never the password; a failed open is not connected.
  const std::string wrong = "Wr0ngSecretPw";
  Ref<TDacMySQLDatabase> bad = MakeRef<TDacMySQLDatabase>();
  bad->SetParams("Host=127.0.0.1,Port=" + std::to_string(MariaDbTestServer::Instance()->Port()) +
                 ",User=voxa,Password=" + wrong + ",Database=voxa_test");
  const std::string message = MessageOf([&] { bad->Open(); });
  EXPECT_EQ(message.rfind("Access denied for user 'voxa'", 0), 0u) << message;
  EXPECT_EQ(message.find(wrong), std::string::npos);
  EXPECT_FALSE(bad->GetConnected());

  bad->SetParams(MariaDbTestServer::Instance()->Params());
  EXPECT_EQ(bad->GetTableNames().find("Access denied"), std::string::npos);  // opens again
  EXPECT_TRUE(bad->GetConnected());
}

class MySqlTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    VOXA_REQUIRE_MARIADB_SERVER();
    db = OpenDatabase();
    observer = OpenDatabase();
    Exec(db, "DROP TABLE IF EXISTS tx");
    Exec(db, "CREATE TABLE tx (id INT) ENGINE=InnoDB");
  }
  std::string Seen() { return Scalar(observer, "SELECT COUNT(*) FROM tx"); }

  Ref<TDacMySQLDatabase> db, observer;
};

TEST_F(MySqlTransactions, NestedPairsCommitOnceAtTheOutermost) {
  db->StartTransaction();
  db->StartTransaction();
  db->StartTransaction();
  EXPECT_EQ(db->TransactionCount(), 3);
  Exec(db, "INSERT INTO tx VALUES (1)");
  db->Commit();
  db->Commit();
  EXPECT_EQ(Seen(), "0");
  db->Commit();
  EXPECT_EQ(Seen(), "1");
  EXPECT_EQ(db->TransactionCount(), 0);
  db->Commit();  // a fourth does nothing
  EXPECT_EQ(db->TransactionCount(), 0);

  // After the transaction, a statement outside one is committed as it runs.
  Exec(db, "INSERT INTO tx VALUES (2)");
  EXPECT_EQ(Seen(), "2");
}

TEST_F(MySqlTransactions, RollbackAndForceCommitActAtOnce) {
  db->StartTransaction();
  db->StartTransaction();
  Exec(db, "INSERT INTO tx VALUES (1)");
  db->Rollback();
  EXPECT_EQ(db->TransactionCount(), 0);
  db->Commit();
  EXPECT_EQ(Seen(), "0");

  db->StartTransaction();
  db->StartTransaction();
  Exec(db, "INSERT INTO tx VALUES (1)");
  db->ForceCommit();
  EXPECT_EQ(db->TransactionCount(), 0);
  EXPECT_EQ(Seen(), "1");
  db->Rollback();  // nothing left to roll back
  EXPECT_EQ(Seen(), "1");
}

TEST_F(MySqlTransactions, TextModeCountsOnlyAndSupportOffChangesNothing) {
  db->SetMode323();
  db->StartTransaction();
  db->StartTransaction();
  EXPECT_EQ(db->TransactionCount(), 2);
  Exec(db, "INSERT INTO tx VALUES (1)");
  EXPECT_EQ(Seen(), "1");  // nothing was started on the server
  db->Rollback();
  EXPECT_EQ(db->TransactionCount(), 0);
  EXPECT_EQ(Seen(), "1");

  Ref<TDacMySQLDatabase> off = OpenDatabase("TransactionSupport=DISABLED");
  off->StartTransaction();
  EXPECT_EQ(off->TransactionCount(), 0);
  Exec(off, "INSERT INTO tx VALUES (2)");
  off->Rollback();
  off->Commit();
  EXPECT_EQ(Seen(), "2");
}

TEST_F(MySqlTransactions, FailedCommitCarriesItsContextAndResetsTheCounter) {
  db->StartTransaction();
  db->Close();  // the commit can no longer reach the server
  EXPECT_EQ(MessageOf([&] { db->Commit(); }), "TDacMySQLDatabase.Commit\r\nTDacMySQLDatabase.Commit41 - Not connected");
  EXPECT_EQ(db->TransactionCount(), 0);
  EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }), "TDacMySQLDatabase.StartTransaction41 - Not connected");
  EXPECT_EQ(db->TransactionCount(), 0);
}

TEST(MySqlCatalogue, TablesFieldsAndIndexes) {
  VOXA_REQUIRE_MARIADB_SERVER();
  Ref<TDacMySQLDatabase> db = OpenDatabase();
  for (const char* sql : {"DROP TABLE IF EXISTS cat_a", "DROP TABLE IF EXISTS cat_b", "DROP TABLE IF EXISTS tx",
                          "CREATE TABLE cat_a (ID INT NOT NULL, NAME VARCHAR(50), SUB INT NOT NULL, AMOUNT DECIMAL(10,2),"
                          " CREATED DATETIME, BIG BIGINT, PRIMARY KEY (SUB, ID), KEY by_name (NAME))",
                          "CREATE TABLE cat_b (X TEXT)"})
    Exec(db, sql);
  db->Close();

  EXPECT_EQ(db->GetTableNames(), "cat_a,cat_b");  // opens the connection itself
  EXPECT_EQ(db->GetFieldDefs("cat_a"),
            "ID=INTEGER,NAME=VARCHAR(50),SUB=INTEGER,AMOUNT=MONEY,CREATED=DATE,BIG=INT64");
  EXPECT_EQ(db->GetFieldDefs("cat_b"), "X=BLOB");
  EXPECT_EQ(MessageOf([&] { db->GetFieldDefs("no_such"); }).rfind("TDacMySQLDatabase.GetFieldDefs - Table", 0), 0u);

  EXPECT_EQ(db->GetIndexDefs("cat_a"),
            "\"PRIMARY=CREATE UNIQUE INDEX PRIMARY ON cat_a(SUB, ID)\",\"by_name=CREATE INDEX by_name ON cat_a(NAME)\"");
  EXPECT_EQ(db->GetIndexDefs("cat_b"), "");
  EXPECT_EQ(db->GetIndexDefs("no_such"), "");
  // A hostile name stays one quoted identifier.
  EXPECT_EQ(db->GetIndexDefs("cat_a`; DROP TABLE cat_b; --"), "");
  EXPECT_NE(MessageOf([&] { db->GetFieldDefs("cat_a`; DROP TABLE cat_b; --"); }).find("doesn't exist"), std::string::npos);
  EXPECT_EQ(db->GetTableNames(), "cat_a,cat_b");

  EXPECT_EQ(MessageOf([&] { db->GetProcedureNames(0); }),
            "TDacMySQLDatabase.GetProcedureNames not implemented. Stored procedure are implemtend only in MySQL 5.0");
}

}  // namespace
}  // namespace voxa
