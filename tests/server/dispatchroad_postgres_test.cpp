// Servers: postgresql
// The end of the road against PostgreSQL: a good dispatch commits what it wrote, a failed one
// rolls it back and leaves no transaction open behind it.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/DispatchFixture.h"
#include "tests/support/PgTestServer.h"

namespace voxa {
namespace {

using testing::DispatchApplication;

const bool postgres = testing::RegisterPgTestServer();

DispatchApplication::TParams PgParams() {
  TWideStrings params;
  params.SetCommaText(testing::PgTestServer::Instance()->Params());
  DispatchApplication::TParams pairs;
  for (int i = 0; i < params.GetCount(); ++i) pairs.emplace_back(params.GetName(i), params.GetValueFromIndex(i));
  return pairs;
}

// The rows of Items as another connection sees them.
int Rows() {
  TDacDatabase checker;
  checker.SetMiddleware("PostgreSQL");
  checker.Params().SetCommaText(testing::PgTestServer::Instance()->Params());
  checker.Open();
  const auto query = testing::NewQuery(checker, "SELECT COUNT(*) FROM Items");
  query->Open();
  return std::stoi(query->GetFieldNoAsString(0));
}

TEST(DispatchRoadPostgres, AGoodDispatchCommitsAndAFailedOneRollsBack) {
  ASSERT_TRUE(postgres);
  VOXA_REQUIRE_PG_SERVER();
  RegisterDacDrivers();
  {
    TDacDatabase setup;
    setup.SetMiddleware("PostgreSQL");
    setup.Params().SetCommaText(testing::PgTestServer::Instance()->Params());
    setup.Open();
    testing::NewQuery(setup, "DROP TABLE IF EXISTS Items")->ExecSQL();
    testing::NewQuery(setup, "CREATE TABLE Items (Label TEXT)")->ExecSQL();
  }
  DispatchApplication app("PostgreSQL", PgParams());
  const auto write = [&](bool Fail) {
    const Ref<TXMLRequest> request = app.NewRequest("Write");
    request->GetContext()->SetValue("Label", Fail ? "failed" : "good");
    request->GetContext()->SetValue("Fail", Fail ? "1" : "0");
    app.Dispatch(request);
  };
  EXPECT_THROW(write(true), Exception);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(app.Main().GetConnected());
  // Nothing of the failed request is left open: the next request's row is the only one.
  write(false);
  EXPECT_EQ(Rows(), 1);
}

}  // namespace
}  // namespace voxa
