// Servers: postgresql
// The gram's transactions against a private PostgreSQL server: two data sources (two connections)
// are one unit of work. A failing instruction rolls both back before OnCompensate and OnAbort; a
// commit that fails (a deferred constraint) fails the run and rolls back what was not committed
// yet; a database whose rollback fails is closed; the default source and named ones, and the sources of an imported gram, run in the gram's
// transactions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/DacQueries.h"
#include "tests/support/PgTestServer.h"
#include "tests/ziruzud/GramFixture.h"
#include "dac/DacDrivers.h"

namespace voxa {
namespace {

using testing::GramOwner;
using testing::PreparedGram;

const bool postgres = testing::RegisterPgTestServer();

std::unique_ptr<TDacDatabase> NewDatabase(const std::string& Name) {
  auto db = std::make_unique<TDacDatabase>();
  db->SetName(Name);
  db->SetMiddleware("PostgreSQL");
  db->Params().SetCommaText(testing::PgTestServer::Instance()->Params());
  return db;
}

class GramTransactions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDacDrivers(); }

  void SetUp() override {
    ASSERT_TRUE(postgres);
    VOXA_REQUIRE_PG_SERVER();
    auto setup = NewDatabase("Setup");
    for (const char* sql : {"DROP TABLE IF EXISTS orders, stock, ledger",
                            "CREATE TABLE orders (id INTEGER PRIMARY KEY)",
                            "CREATE TABLE stock (id INTEGER PRIMARY KEY)",
                            // Checked only when the transaction commits.
                            "CREATE TABLE ledger (id INTEGER, CONSTRAINT ledger_id UNIQUE (id) DEFERRABLE INITIALLY DEFERRED)"})
      testing::NewQuery(*setup, sql)->ExecSQL();
    collection_->Databases = {main_.get(), stock_.get()};
  }

  // Rows of a table that another connection sees (committed rows only).
  std::string Committed(const std::string& Table) {
    auto db = NewDatabase("Reader");
    auto q = testing::NewQuery(*db, "SELECT count(*) FROM " + Table);
    q->Open();
    const std::string count = q->GetFieldNoAsString(0);
    q->Close();
    return count;
  }

  // Compiled handlers of the four gram events that note their names.
  void RecordEvents(TZIRUzud& Gram) {
    Gram.OnBeforeZIRUzud = [this](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                                  bool&) { events_.push_back("BeforeZIRUzud"); };
    Gram.OnAfterZIRUzud = [this](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
      events_.push_back("AfterZIRUzud");
    };
    Gram.OnCompensate = [this](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
      // The compensation runs after the roll-back: not even the gram's own connection sees the row.
      auto q = testing::NewQuery(*main_, "SELECT count(*) FROM orders");
      q->Open();
      events_.push_back("OnCompensate orders=" + q->GetFieldNoAsString(0));
      q->Close();
    };
    Gram.OnAbort = [this](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
      events_.push_back("OnAbort");
    };
  }

  std::string FailureOf(TZIRUzud& Gram) {
    try {
      Gram.Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  std::unique_ptr<TDacDatabase> main_ = NewDatabase("Main");
  std::unique_ptr<TDacDatabase> stock_ = NewDatabase("Stock");
  Ref<testing::TGramCollection> collection_ = MakeRef<testing::TGramCollection>();
  std::vector<std::string> events_;
};

TEST_F(GramTransactions, AFailingInstructionRollsBackEverySourceBeforeCompensateAndAbort) {
  GramOwner gram(PreparedGram(collection_, R"x(<Gram name="Orders">
      <TestSQL Name="Order" DataSource="Main" SQL="INSERT INTO orders VALUES (1)"/>
      <Block Name="Outer">
        <TestSQL Name="Reserve" DataSource="Stock" SQL="INSERT INTO stock VALUES (1)"/>
        <TestFail Name="Broken" Message="no stock left"/>
      </Block>
    </Gram>)x"));
  RecordEvents(*gram);

  EXPECT_EQ(FailureOf(*gram), "no stock left");
  EXPECT_EQ(events_, (std::vector<std::string>{"BeforeZIRUzud", "OnCompensate orders=0", "OnAbort"}));
  EXPECT_EQ(Committed("orders"), "0");
  EXPECT_EQ(Committed("stock"), "0");
  const std::vector<std::string> lines = testing::ErrorLines(*collection_->Request);
  ASSERT_GE(lines.size(), 5u);
  // The chain from the inside out: the failing instruction, its block, the gram.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "TXMLInstruction.Process - Operation=TestFail Name=Broken",
                      "TZIRUzud.ProcessXMLInstructions - Name=Orders - FileName=Orders.ziruzud",
                      "TXMLInstruction.Process - Operation=Block Name=Outer",
                      "TZIRUzud.ProcessXMLInstructions - Name=Orders - FileName=Orders.ziruzud",
                      "TZIRUzud.Process - Name=Orders - FileName=Orders.ziruzud",
                  }));
}

TEST_F(GramTransactions, AFailingDeferredCommitFailsTheRunAndRollsBackTheSourcesNotCommitted) {
  // Main commits first (the order of registration) and fails there; Stock is not committed yet.
  GramOwner gram(PreparedGram(collection_, R"x(<Gram name="Orders">
      <TestSQL Name="Book" DataSource="Main" SQL="INSERT INTO ledger VALUES (7)"/>
      <TestSQL Name="BookAgain" DataSource="Main" SQL="INSERT INTO ledger VALUES (7)"/>
      <TestSQL Name="Reserve" DataSource="Stock" SQL="INSERT INTO stock VALUES (1)"/>
    </Gram>)x"));
  RecordEvents(*gram);

  EXPECT_NE(FailureOf(*gram).find("ledger_id"), std::string::npos);
  EXPECT_EQ(events_, (std::vector<std::string>{"BeforeZIRUzud", "AfterZIRUzud", "OnCompensate orders=0", "OnAbort"}));
  EXPECT_EQ(Committed("ledger"), "0");
  EXPECT_EQ(Committed("stock"), "0");
  const std::vector<std::string> lines = testing::ErrorLines(*collection_->Request);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "TZIRUzud.Process.CommitTransactions - DataSource=Main");
  EXPECT_EQ(lines.back(), "TZIRUzud.Process - Name=Orders - FileName=Orders.ziruzud");

  // The connections are usable again: the next run stores its rows.
  collection_->Request->ClearErrors();
  GramOwner next(PreparedGram(collection_, R"x(<Gram>
      <TestSQL DataSource="Main" SQL="INSERT INTO ledger VALUES (8)"/>
      <TestSQL DataSource="Stock" SQL="INSERT INTO stock VALUES (2)"/>
    </Gram>)x"));
  next->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  EXPECT_EQ(Committed("ledger"), "1");
  EXPECT_EQ(Committed("stock"), "1");
}

TEST_F(GramTransactions, ADatabaseWhoseRollbackFailsIsClosedAndTheRunFailsWithTheFirstError) {
  GramOwner gram(PreparedGram(collection_, R"x(<Gram>
      <TestSQL Name="Order" DataSource="Main" SQL="INSERT INTO orders VALUES (1)"/>
      <TestCall Name="Cut"/>
    </Gram>)x"));
  // The server ends Main's session in the middle of the run (the call waits until the session is
  // gone), so its rollback cannot succeed.
  testing::TTestCall::OnRun() = [&](const std::string&) {
    auto pid = testing::NewQuery(*main_, "SELECT pg_backend_pid()");
    pid->Open();
    const std::string backend = pid->GetFieldNoAsString(0);
    pid->Close();
    auto other = NewDatabase("Other");
    testing::NewQuery(*other, "SELECT pg_terminate_backend(" + backend + ", 60000)")->Open();
    throw Exception("connection cut");
  };
  bool aborted = false;
  gram->OnAbort = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
    aborted = true;
  };
  EXPECT_EQ(FailureOf(*gram), "connection cut");
  testing::TTestCall::OnRun() = nullptr;
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(main_->GetConnected());
  EXPECT_EQ(Committed("orders"), "0");

  // The next run opens Main again.
  GramOwner next(PreparedGram(collection_, R"x(<Gram><TestSQL DataSource="Main" SQL="INSERT INTO orders VALUES (2)"/></Gram>)x"));
  next->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  EXPECT_EQ(Committed("orders"), "1");
}

TEST_F(GramTransactions, TheDefaultSourceAndNamedSourcesAreOneUnitOfWork) {
  const std::string statements = R"x(
      <TestSQL Name="Order" SQL="INSERT INTO orders VALUES (1)"/>
      <TestSQL Name="Reserve" DataSource="Stock" SQL="INSERT INTO stock VALUES (1)"/>)x";
  {
    GramOwner gram(PreparedGram(collection_, "<Gram>" + statements + R"x(<TestFail Message="late failure"/></Gram>)x"));
    EXPECT_EQ(gram->DataSources.GetCommaText(), ",Stock");
    EXPECT_EQ(FailureOf(*gram), "late failure");
    EXPECT_EQ(Committed("orders"), "0");
    EXPECT_EQ(Committed("stock"), "0");
  }
  // Main is also the default (first) database: named and unnamed, it has one transaction.
  GramOwner gram(PreparedGram(collection_, "<Gram>" + statements + R"x(
      <TestSQL Name="Again" DataSource="main" SQL="INSERT INTO orders VALUES (2)"/></Gram>)x"));
  EXPECT_EQ(gram->DataSources.GetCommaText(), ",Stock,main");
  gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  EXPECT_EQ(Committed("orders"), "2");
  EXPECT_EQ(Committed("stock"), "1");
}

TEST_F(GramTransactions, AnImportedGramsSourcesJoinTheGramThatRunsItsInstructions) {
  GramOwner imported(PreparedGram(collection_, R"x(<Common>
      <TestSQL Name="Reserve" DataSource="Stock" SQL="INSERT INTO stock VALUES (1)"/>
    </Common>)x"));
  GramOwner gram(PreparedGram(collection_, R"x(<Gram>
      <TestSQL Name="Order" DataSource="Main" SQL="INSERT INTO orders VALUES (1)"/>
      <TestCall Name="Import"/>
      <TestFail Message="after the import"/>
    </Gram>)x"));
  // What an Import instruction does: join the sources at preparation, run the imported tree here.
  gram->RegisterDataSources(*imported);
  testing::TTestCall::OnRun() = [&](const std::string&) {
    gram->ProcessXMLInstructions(imported->GetRoot(), nullptr, gram->Input, gram->Output);
  };
  EXPECT_EQ(FailureOf(*gram), "after the import");
  testing::TTestCall::OnRun() = nullptr;
  EXPECT_EQ(gram->DataSources.GetCommaText(), "Main,Stock");
  EXPECT_EQ(Committed("orders"), "0");
  EXPECT_EQ(Committed("stock"), "0");
}

}  // namespace
}  // namespace voxa
