// Servers: mariadb
// The MySQL driver's database against a private MariaDB server: parameters, open and close, local
// files and TLS only when asked for, the nested-transaction counter on InnoDB seen from a second
// connection, autocommit after a failed commit, and the catalogue.
#include <gtest/gtest.h>

#include <filesystem>

#include "dac/MySqlDatabase.h"
#include "dac/MySqlQuery.h"
#include "tests/dac/MariaDbTestServer.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TestCA.h"
#include "tests/support/TempDir.h"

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

// LOAD DATA LOCAL reads a file of the client: only a connection that asks for it lets the server
// have one.
TEST(MySqlDatabase, LocalFilesOnlyWhenAsked) {
  VOXA_REQUIRE_MARIADB_SERVER();
  testing::TempDir dir("mysql-local-files");
  testing::WriteFile(dir / "rows.txt", "secret line\n");
  auto load = [&](const std::string& extra) {
    Ref<TDacMySQLDatabase> db = OpenDatabase(extra);
    Exec(db, "DROP TABLE IF EXISTS lf");
    Exec(db, "CREATE TABLE lf (line VARCHAR(50))");
    Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
    q->SetDatabase(Ref<IDacDatabase>(db.get()));
    q->SetMode323();  // LOAD DATA has no prepared form
    q->SetSQL("LOAD DATA LOCAL INFILE '" + (dir / "rows.txt").string() + "' INTO TABLE lf");
    std::string message = MessageOf([&] { q->ExecSQL(); });
    message += "|" + Scalar(db, "SELECT COUNT(*) FROM lf");
    Exec(db, "DROP TABLE lf");
    return message;
  };
  const std::string refused = load("");
  EXPECT_NE(refused.find("not allowed"), std::string::npos) << refused;
  EXPECT_EQ(refused.substr(refused.find('|')), "|0");
  EXPECT_EQ(load("ClientFlag=CLIENT_LOCAL_FILES"), "|1");
}

// CLIENT_SSL refuses a server without TLS and one whose certificate does not verify against the
// CA file or is for another name; with the right authority the connection is encrypted.
TEST(MySqlDatabase, ClientSslEnforcesVerifiedTls) {
  VOXA_REQUIRE_MARIADB_SERVER();
  const std::string plain = MessageOf([&] { OpenDatabase("ClientFlag=CLIENT_SSL"); });
  EXPECT_NE(plain.find("SSL"), std::string::npos) << plain;

  const std::filesystem::path& certs = testing::TestCA();
  testing::ScriptServer server("mariadb", {certs.string()});
  ASSERT_TRUE(server.Running()) << server.Error();
  auto open = [&](const std::string& ca) {
    Ref<TDacMySQLDatabase> db = MakeRef<TDacMySQLDatabase>();
    db->SetParams("Host=127.0.0.1,Port=" + std::to_string(server.Port()) + ",User=voxa,Password=" +
                  testing::ReadFile(server.Dir() / "password") + ",Database=voxa_test,ClientFlag=CLIENT_SSL,CAFile=" + ca);
    db->Open();
    return db;
  };
  Ref<TDacMySQLDatabase> db = open((certs / "ca.pem").string());
  Ref<TDacMySQLQuery> q = MakeRef<TDacMySQLQuery>();
  q->SetDatabase(Ref<IDacDatabase>(db.get()));
  q->SetSQL("SHOW STATUS LIKE 'Ssl_cipher'");
  q->Open();
  EXPECT_FALSE(q->GetFieldNoAsString(1).empty());
  q.reset();
  db->Close();
  for (const char* ca : {"unknown-ca.pem", ""}) {
    const std::string refused = MessageOf([&] { open(*ca ? (certs / ca).string() : std::string()); });
    EXPECT_NE(refused.find("certificate"), std::string::npos) << ca << ": " << refused;
  }

  // A certificate of the right authority for another name is refused too.
  testing::ScriptServer wrongName("mariadb", {certs.string(), "wrongname"});
  ASSERT_TRUE(wrongName.Running()) << wrongName.Error();
  Ref<TDacMySQLDatabase> named = MakeRef<TDacMySQLDatabase>();
  named->SetParams("Host=127.0.0.1,Port=" + std::to_string(wrongName.Port()) + ",User=voxa,Password=" +
                   testing::ReadFile(wrongName.Dir() / "password") + ",Database=voxa_test,ClientFlag=CLIENT_SSL,CAFile=" +
                   (certs / "ca.pem").string());
  EXPECT_NE(MessageOf([&] { named->Open(); }).find("certificate"), std::string::npos);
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

// Scripted: no server makes COMMIT or ROLLBACK fail on a connection that stays usable, so the
// library's commit and rollback are replaced by calls that fail on the real server.
TEST_F(MySqlTransactions, AFailedCommitOrRollbackStillRestoresAutocommit) {
  static TMySQLClient original;
  auto& client = const_cast<TMySQLClient&>(MySQLClient());
  original = client;
  struct Restore {
    TMySQLClient& client;
    ~Restore() { client = original; }
  } restore{client};
  auto failing = [](MYSQL* m) -> my_bool {
    const char sql[] = "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'";
    return original.mysql_real_query(m, sql, sizeof sql - 1) != 0;
  };
  client.mysql_commit = failing;
  client.mysql_rollback = failing;
  for (bool commit : {true, false}) {
    db->StartTransaction();
    Exec(db, "INSERT INTO tx VALUES (1)");
    const std::string message = MessageOf([&] { commit ? db->Commit() : db->Rollback(); });
    EXPECT_EQ(message, commit ? "TDacMySQLDatabase.Commit\r\nTDacMySQLDatabase.Commit41 - refused"
                              : "TDacMySQLDatabase.Rollback\r\nTDacMySQLDatabase.Rollback41 - refused");
    EXPECT_EQ(Scalar(db, "SELECT @@autocommit"), "1");
  }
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
