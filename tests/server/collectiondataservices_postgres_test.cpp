// Servers: postgresql
// The data services' transactions on PostgreSQL: a row loop that ends with a break keeps what its
// rows wrote, one whose row fails takes it all back and leaves the connection usable, and an
// extract without a row empties the query's fields.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/DataServicesFixture.h"
#include "tests/support/DacQueries.h"
#include "tests/support/Messages.h"
#include "tests/support/PgTestServer.h"

namespace voxa {
namespace {

const bool postgres = testing::RegisterPgTestServer();

class DataServicesPostgresTest : public testing::DataServicesFixture {
 protected:
  void Configure(TDacDatabase& Database) override {
    ASSERT_TRUE(postgres);
    VOXA_REQUIRE_PG_SERVER();
    TDacDatabase setup;
    Open(setup);
    for (const char* table : {"Items", "Log"}) testing::NewQuery(setup, std::string("DROP TABLE IF EXISTS ") + table)->ExecSQL();
    for (const std::string& sql : testing::kDataServicesSchema) testing::NewQuery(setup, sql)->ExecSQL();
    Database.SetMiddleware("PostgreSQL");
    Database.Params().SetCommaText(testing::PgTestServer::Instance()->Params());
  }
  std::string Count(const std::string& Table) override {
    TDacDatabase checker;
    Open(checker);
    const auto query = testing::NewQuery(checker, "SELECT COUNT(*) FROM " + Table);
    query->Open();
    return query->GetFieldNoAsString(0);
  }
  static void Open(TDacDatabase& Database) {
    Database.SetMiddleware("PostgreSQL");
    Database.Params().SetCommaText(testing::PgTestServer::Instance()->Params());
    Database.Open();
  }
};

TEST_F(DataServicesPostgresTest, RowLoopsCommitOrRollBackAndExtractEmptiesWithoutARow) {
  Context()->SetValue("BreakAt", "b");
  collection->DBForEach("AllItems", "PerRow");
  EXPECT_EQ(Context()->GetValue("Seen"), "a;b;");
  EXPECT_EQ(Count("Log"), "2");

  Context()->SetValue("Seen", "");
  Context()->SetValue("BreakAt", "");
  Context()->SetValue("FailAt", "c");
  EXPECT_EQ(testing::MessageOf([&] { collection->DBForEach("AllItems", "PerRow"); }).rfind("DAC.DBForEach - AllItems\r\n", 0),
            0u);
  EXPECT_EQ(Context()->GetValue("Seen"), "a;b;c;");
  EXPECT_EQ(Context()->GetValue("VOXA_XMLService"), "PerRow");
  EXPECT_EQ(Count("Log"), "2");

  Context()->SetValue("Id", "2");
  collection->DBExtract("ItemById");
  EXPECT_EQ(Context()->GetValue("Label"), "b");
  Context()->SetValue("Id", "99");
  collection->DBExtract("ItemById");
  EXPECT_EQ(Context()->GetValue("Label"), "");
}

}  // namespace
}  // namespace voxa
