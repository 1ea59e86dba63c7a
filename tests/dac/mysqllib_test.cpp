// The MySQL client binding: a missing library fails with the loader's message and a later
// attempt loads it; a library without the client functions loads, and a call through a missing
// reference raises. Each step depends on the one before (one process-wide library), so they run
// as one test in order.
// Labels: threads
#include <gtest/gtest.h>

#include <thread>

#include "dac/MySqlDatabase.h"
#include "dac/MySqlLib.h"

namespace voxa {
namespace {

TEST(MySqlLib, LoadsOnFirstDatabaseRetriesAfterFailureAndReportsMissingFunctions) {
  ASSERT_FALSE(MySQLLibraryLoaded());

  try {
    LoadMySQLLibraryFile("libvoxa-no-such-client.so.3");
    FAIL() << "loaded a missing library";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Error loading library libvoxa-no-such-client.so.3 ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("cannot open shared object file"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(MySQLLibraryLoaded());

  // A library that exports none of the client's names loads; the first call needing one fails.
  LoadMySQLLibraryFile("libz.so.1");
  EXPECT_TRUE(MySQLLibraryLoaded());
  try {
    Ref<TDacMySQLDatabase> db = MakeRef<TDacMySQLDatabase>();
    FAIL() << "created over a library without the client functions";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The function mysql_get_client_info is not available in libz.so.1");
  }
  EXPECT_EQ(MySQLClient().mysql_init, nullptr);
  UnloadMySQLLibrary();
  EXPECT_FALSE(MySQLLibraryLoaded());

  // Two threads creating their first databases at once load the library once.
  Ref<TDacMySQLDatabase> first, second;
  std::thread a([&] { first = MakeRef<TDacMySQLDatabase>(); });
  std::thread b([&] { second = MakeRef<TDacMySQLDatabase>(); });
  a.join();
  b.join();
  const auto init = MySQLClient().mysql_init;
  ASSERT_NE(init, nullptr);
  Ref<TDacMySQLDatabase> third = MakeRef<TDacMySQLDatabase>();
  EXPECT_EQ(MySQLClient().mysql_init, init);
  EXPECT_FALSE(first->ClientVersion().empty());
  EXPECT_TRUE(first->ClientIsPrepared());
  EXPECT_FALSE(second->GetConnected());
}

}  // namespace
}  // namespace voxa
