// The database and query components choosing the PostgreSQL middleware, against a private
// server: statements bound from a context, rows back into it, and a refused login whose
// message does not repeat the password.
// Servers: postgresql
#include <gtest/gtest.h>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "foundation/XMLContext.h"
#include "tests/dac/PgTestServer.h"

namespace voxa {
namespace {

// A single context object carries values in both directions: Batch fills :Id and :Plate from it,
// then Extract takes :Id from it for the select and puts the fetched row back. The table has to
// exist before the insert runs, so the DDL goes first. A second database object then attempts a
// login with a wrong password.
const bool registered = testing::RegisterPgTestServer();

TEST(DacPostgres, MiddlewareSelectsThePostgreSQLDriver) {
  VOXA_REQUIRE_PG_SERVER();
  RegisterDacDrivers();
  TDacDatabase db;
  db.SetName("Pg");
  db.SetMiddleware("PostgreSQL");
  db.Params().SetCommaText(testing::PgTestServer::Instance()->Params());
  db.Open();
  ASSERT_TRUE(db.GetConnected());

  TDacQuery ddl;
  ddl.SetDatabase(&db);
  ddl.SQL().SetTextStr("CREATE TABLE IF NOT EXISTS dac_cars (id integer PRIMARY KEY, plate varchar(12))");
  ddl.ExecSQL();
  TDacQuery insert;
  insert.SetName("Insert");
  insert.SetDatabase(&db);
  insert.SQL().SetTextStr("INSERT INTO dac_cars (id, plate) VALUES (:Id, :Plate)");
  Ref<IXMLContext> context = MakeRef<TXMLContext>();
  context->SetValue("Id", "1");
  // The apostrophe would end a quoted SQL literal early if the value were pasted in unescaped.
  context->SetValue("Plate", "O'Neil");
  DAC::Batch(insert, context);

  TDacQuery select;
  select.SetDatabase(&db);
  select.SQL().SetTextStr("SELECT plate FROM dac_cars WHERE id = :Id");
  DAC::Extract(select, context);
  EXPECT_EQ(context->GetValue("PLATE"), "O'Neil");

  TWideStrings fields;
  db.GetFieldDefs("dac_cars", fields);
  // The catalogue answer uses the portable type name, so varchar(12) in the DDL comes back as
  // VARCHAR(12).
  EXPECT_EQ(fields.GetValue("plate"), "VARCHAR(12)") << fields.GetCommaText();
  db.Close();

  TDacDatabase wrong;
  wrong.SetMiddleware("postgresql");
  wrong.Params().SetCommaText(testing::PgTestServer::Instance()->Params("postgres", "not-the-Secret-42"));
  std::string message;
  try {
    wrong.Open();
  } catch (const EDatabaseError& e) {
    message = e.Message();
  }
  // Searching backwards from position 0 can match only at the start, so this also fails when Open
  // throws nothing and message stays empty.
  EXPECT_EQ(message.rfind("TDacDatabase.Open - ", 0), 0u) << message;
  EXPECT_EQ(message.find("not-the-Secret-42"), std::string::npos) << message;
  EXPECT_FALSE(wrong.GetConnected());
}

}  // namespace
}  // namespace voxa
