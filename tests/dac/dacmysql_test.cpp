// The database and query components choosing the MySQL middleware, against a private MariaDB
// server: statements bound from a context, rows back into it, nested transactions.
// Servers: mariadb
#include <gtest/gtest.h>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "foundation/XMLContext.h"
#include "tests/dac/MariaDbTestServer.h"

namespace voxa {
namespace {

const bool registered = testing::RegisterMariaDbTestServer();

TEST(DacMySql, MiddlewareSelectsTheMySQLDriver) {
  VOXA_REQUIRE_MARIADB_SERVER();
  RegisterDacDrivers();
  TDacDatabase db;
  db.SetName("My");
  db.SetMiddleware("MySQL");
  db.Params().SetCommaText(testing::MariaDbTestServer::Instance()->Params());
  db.Open();
  ASSERT_TRUE(db.GetConnected());

  TDacQuery ddl;
  ddl.SetDatabase(&db);
  ddl.SQL().SetTextStr("CREATE TABLE IF NOT EXISTS dac_cars (id INTEGER PRIMARY KEY, plate VARCHAR(12)) ENGINE=InnoDB");
  ddl.ExecSQL();
  TDacQuery insert;
  insert.SetName("Insert");
  insert.SetDatabase(&db);
  insert.SQL().SetTextStr("INSERT INTO dac_cars (id, plate) VALUES (:Id, :Plate)");
  Ref<IXMLContext> context = MakeRef<TXMLContext>();

  db.StartTransaction();
  context->SetValue("Id", "1");
  context->SetValue("Plate", "O'Neil");
  DAC::Batch(insert, context);  // inside the enclosing transaction: not committed by itself
  db.Rollback();
  context->SetValue("Id", "2");
  DAC::Batch(insert, context);

  TDacQuery select;
  select.SetDatabase(&db);
  select.SQL().SetTextStr("SELECT id, plate FROM dac_cars ORDER BY id");
  std::vector<std::string> rows;
  DAC::DBForEach(select, context, [&](TObject*, TDacQuery&, const Ref<IXMLContext>& c) {
    rows.push_back(c->GetValue("id") + ":" + c->GetValue("plate"));
  }, nullptr);
  EXPECT_EQ(rows, (std::vector<std::string>{"2:O'Neil"}));
}

}  // namespace
}  // namespace voxa
