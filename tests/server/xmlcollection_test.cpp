// The XML collection: modules described in code joining it with their databases, queries and
// actions, duplicate names, the lookups, the cached queries of instructions, profiling and the
// document cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "foundation/XMLCursor.h"
#include "server/XMLComponent.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Messages.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/SteppingClock.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;
using testing::MessageOf;
using testing::NewModule;

// The description is a function-local static, built on the first call and then shared by all
// modules made from it. The order of the components matters: the collection takes them over in
// this order, and a test compares the names one by one.
const TModuleDescription& OrdersDescription() {
  static const TModuleDescription description{
      .ClassName = "TOrdersWM",
      .Parent = &TXMLModule::Description(),
      .Name = "OrdersWM",
      .Components = {{"TDacDatabase", "Orders", {{"Middleware", "ADO"}}},
                     {"TDacQuery", "OrderList", {{"Database", "Orders"}, {"SQL", "SELECT Id FROM Orders"}}},
                     {"TXMLComponent", "OrderShow", {{"ZIRUzud", "OrderShow.xml"}}},
                     {"TXMLComponent", "OrderSave", {{"ZIRUzud", "OrderSave.xml"}}},
                     {"TXMLComponent", "OrderDelete", {{"ZIRUzud", "OrderDelete.xml"}}}}};
  return description;
}

// A second module with a database of the same name and a query on it.
const TModuleDescription& StockDescription() {
  // StockList names its database only as "Orders", a name this module and the orders module both
  // use. Which of the two databases the query runs on is therefore settled when the module joins.
  static const TModuleDescription description{
      .ClassName = "TStockWM",
      .Parent = &TXMLModule::Description(),
      .Name = "StockWM",
      .Components = {{"TDacDatabase", "Orders", {{"Middleware", "ADO"}}},
                     {"TDacQuery", "StockList", {{"Database", "Orders"}, {"SQL", "SELECT Id FROM Stock"}}},
                     {"TXMLComponent", "StockShow", {}}}};
  return description;
}

// A module whose second action repeats an action of the orders module.
const TModuleDescription& ActionClashDescription() {
  // The clashing action stands between two harmless ones, so a test can see that joining goes
  // component by component and where it stops.
  static const TModuleDescription description{.ClassName = "TActionClashWM",
                                              .Parent = &TXMLModule::Description(),
                                              .Name = "ActionClashWM",
                                              .Components = {{"TXMLComponent", "ClashFirst", {}},
                                                             {"TXMLComponent", "OrderSave", {}},
                                                             {"TXMLComponent", "ClashLast", {}}}};
  return description;
}

// A module whose database takes the name of the orders module's query.
const TModuleDescription& KindClashDescription() {
  // Here the two components of one name are of different classes, which yields a message naming
  // both classes, unlike the clash of two actions.
  static const TModuleDescription description{.ClassName = "TKindClashWM",
                                              .Parent = &TXMLModule::Description(),
                                              .Name = "KindClashWM",
                                              .Components = {{"TDacDatabase", "OrderList", {}}}};
  return description;
}

// The application is declared before the collection, so it is constructed first and destroyed
// last. PoolName is set before any module is added because each action is entered in the
// application's ActionPools under that name.
class XMLCollectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDacDrivers(); }
  void SetUp() override { collection->PoolName = "Main"; }

  CurrentApplication application;
  CollectionHolder<> collection;
};

TEST_F(XMLCollectionTest, ADescribedModuleJoinsWithItsDatabaseQueryAndActions) {
  TXMLModule* orders = NewModule<OrdersDescription>();
  collection->Add(orders);

  EXPECT_EQ(collection->ModuleByName("ordersWM"), orders);
  // Both sides are compared as the same interface. The holder's get() yields the reference and the
  // second get() the raw pointer, which the cast then brings to IXMLCollection2.
  EXPECT_EQ(orders->GetXMLCollection().get(), static_cast<IXMLCollection2*>(collection.get().get()));
  std::vector<std::string> names;
  for (int i = 0; i < collection->GetComponentCount(); ++i) names.push_back(collection->GetComponent(i)->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"Orders", "OrderList", "OrderShow", "OrderSave", "OrderDelete"}));
  ASSERT_EQ(collection->GetDatabaseCount(), 1);
  // An empty name stands for the first database, and other names are matched without regard to
  // case.
  EXPECT_EQ(collection->DatabaseByName(""), collection->DatabaseByName("ORDERS"));
  EXPECT_EQ(collection->QueryByName("OrderList")->GetDatabase(), collection->DatabaseByName("Orders"));

  for (const char* action : {"OrderShow", "OrderSave", "OrderDelete"}) {
    EXPECT_EQ(application->ActionPools->GetValue(action), "Main") << action;
    // The cast is to a reference, so a component of another class raises std::bad_cast here
    // instead of leaving a null pointer to be followed.
    TXMLService& service = dynamic_cast<TCustomXMLComponent&>(*collection->ComponentByName(action)).GetXMLService();
    EXPECT_EQ(service.GetXMLModule(), "OrdersWM");
    EXPECT_EQ(service.GetXMLCollection().get(), static_cast<IXMLCollection2*>(collection.get().get()));
    EXPECT_EQ(collection->GetXMLService(action).get(), static_cast<IXMLService*>(&service));
  }
  // A query is no service; a missing name is no component.
  EXPECT_FALSE(collection->GetXMLService("OrderList"));
  EXPECT_EQ(MessageOf([&] { collection->FindXMLService("Nowhere"); }),
            "TXMLCollection.FindXMLService - Name=Nowhere\r\nXMLService \"Nowhere\" does not exist.");
  EXPECT_EQ(MessageOf([&] { collection->FindComponent("Nowhere"); }),
            "TXMLCollection.FindComponent - ActionName=Nowhere\r\nComponent \"Nowhere\" not found.");
  // OrderList exists, so Execute gets past the lookup and fails on the kind of component.
  // GetXMLService answers the same name with an empty reference and no exception.
  EXPECT_EQ(MessageOf([&] { collection->Execute("OrderList"); }), "Component OrderList is not an XMLService");

  // Cleanup leaves nothing pointing back at the collection.
  collection->Cleanup();
  // The module and its services lose their reference to the collection, but the components can
  // still be looked up by name, as the next line does.
  EXPECT_FALSE(orders->GetXMLCollection());
  EXPECT_FALSE(dynamic_cast<TCustomXMLComponent&>(*collection->ComponentByName("OrderShow")).GetXMLService().GetXMLCollection());
}

TEST_F(XMLCollectionTest, ADatabaseNamedTwiceIsSharedAndTheLaterModulesQueriesUseTheFirst) {
  collection->Add(NewModule<OrdersDescription>());
  TXMLModule* stock = NewModule<StockDescription>();
  // Taken from the module before it joins. Afterwards two databases answer to this name, and a
  // lookup through the collection would not tell which one came with the stock module.
  auto* stockDatabase = dynamic_cast<TDacDatabase*>(stock->FindComponent("Orders"));
  collection->Add(stock);

  TDacDatabase* first = collection->DatabaseByName("Orders");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, stockDatabase);
  EXPECT_EQ(collection->GetDatabaseCount(), 1);
  // The component map names the later one; the list keeps the first, and both modules' queries run on it.
  EXPECT_EQ(collection->ComponentByName("Orders"), stockDatabase);
  // The plain name and the name with its module in front take different routes to the query. Both
  // must show it moved to the shared database, although its own module brought another one.
  EXPECT_EQ(collection->QueryByName("StockList")->GetDatabase(), first);
  EXPECT_EQ(collection->QueryByName("StockWM.StockList")->GetDatabase(), first);
}

TEST_F(XMLCollectionTest, AnActionOrAKindNamedTwiceStopsTheSecondModule) {
  collection->Add(NewModule<OrdersDescription>());
  EXPECT_EQ(MessageOf([&] { collection->Add(NewModule<ActionClashDescription>()); }),
            "TXMLCollection.AddComponent Component[OrderSave] defined in Module[OrdersWM] and in "
            "Module[ActionClashWM].");
  // What joined before the offending component stays; what came after it did not join.
  EXPECT_NE(collection->ComponentByName("ClashFirst"), nullptr);
  EXPECT_EQ(collection->ComponentByName("ClashLast"), nullptr);
  // The name still leads to the first module's action, so the refused component has not displaced
  // it in the lookup.
  EXPECT_EQ(collection->ModuleByName("OrdersWM")->FindComponent("OrderSave"), collection->ComponentByName("OrderSave"));

  // The collection goes on accepting and checking modules after the failed one. This refusal is
  // again for a name from the orders module, now held by a query.
  EXPECT_EQ(MessageOf([&] { collection->Add(NewModule<KindClashDescription>()); }),
            "TXMLCollection.AddComponent Component[OrderList] defined in Module[OrdersWM] as TDacQuery and in "
            "Module[KindClashWM] as TDacDatabase");
}

TEST_F(XMLCollectionTest, QueryByNameFindsModuleQueriesAndRefusesOtherComponents) {
  collection->Add(NewModule<OrdersDescription>());
  TDacQuery* list = collection->QueryByName("OrderList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(collection->QueryByName("OrdersWM.OrderList"), list);
  // An unknown module in front of the dot gives null, just as an unknown plain name does, so
  // callers must test the result.
  EXPECT_EQ(collection->QueryByName("NoSuchWM.OrderList"), nullptr);
  EXPECT_EQ(collection->QueryByName("Missing"), nullptr);
  EXPECT_EQ(MessageOf([&] { collection->QueryByName("OrdersWM.OrderShow"); }),
            "Component OrderShow is not a TDacQuery");
  // Once the module is known, a missing component raises the same message as one of the wrong
  // kind. Only the part before the dot may be unknown without an exception.
  EXPECT_EQ(MessageOf([&] { collection->QueryByName("OrdersWM.Missing"); }), "Component Missing is not a TDacQuery");
}

TEST_F(XMLCollectionTest, CachedQueriesAreKeptPerDataSourceStatementAndParameterTypes) {
  testing::TempDir dir("cachedquery");
  // Both files hold the same table with one different row. The same statement is valid on either,
  // and the text read back tells which file answered.
  for (const std::string name : {"A", "B"}) {
    const std::string path = (dir / (name + ".db")).string();
    ASSERT_NO_FATAL_FAILURE(testing::CreateSqliteFile(
        path, {"CREATE TABLE T (v TEXT)", "INSERT INTO T VALUES ('from " + name + "')"}));
    auto* database = new TDacDatabase(nullptr);  // made by the configuration: the collection frees it
    database->SetName(name);
    database->SetMiddleware("ADO");
    database->Params().SetValue("ConnectionString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";");
    collection->AddComponent(database, "Config");
  }
  const std::string sql = "SELECT v FROM T";
  // Statement and parameter types are equal in these two requests, so only the data source can
  // keep them apart. If it were left out of the comparison, B would be given A's query.
  TDacQuery* onA = collection->GetCachedQuery("A", sql, "");
  TDacQuery* onB = collection->GetCachedQuery("B", sql, "");
  ASSERT_NE(onA, onB);
  for (auto [query, expected] : {std::pair{onA, "from A"}, std::pair{onB, "from B"}}) {
    query->Open();
    EXPECT_EQ(query->GetFieldAsString("v"), expected);
    // Closed again because the query stays in the collection and is handed out once more to the
    // next caller with the same request.
    query->Close();
  }
  // The same request again is the same query; the blank data source is the first database.
  EXPECT_EQ(collection->GetCachedQuery("A", sql, ""), onA);
  // A was added first, so the blank name resolves to it and finds the query already cached under A
  // instead of making another.
  EXPECT_EQ(collection->GetCachedQuery("", sql, ""), onA);
  // Differs from the first request in the parameter types alone, which is enough for a query of
  // its own.
  EXPECT_NE(collection->GetCachedQuery("A", sql, "v=INTEGER"), onA);
}

TEST_F(XMLCollectionTest, NestedProfilesOfOneNameShareTheirRecord) {
  // Each reading of this clock moves it on by 10, which makes the durations exact. If the inner
  // begin reads T, the inner end reads T+10 and the outer end T+20, giving 10 and 20. With a start
  // of its own the outer run would have lasted three steps, 30.
  testing::SteppingClock clock(10);
  collection->ProfileEnd();  // an empty stack: nothing happens
  collection->ProfileBegin("Page");
  collection->ProfileBegin("Page");
  collection->ProfileEnd();
  collection->ProfileEnd();
  // One end more than there were begins. It finds the stack empty and adds no measurement, so the
  // count below stays at two.
  collection->ProfileEnd();

  const Ref<IXMLContext2> profiles = Supports<IXMLContext2>(collection->GetProfileStats());
  ASSERT_EQ(profiles->GetCount(), 1);
  const TStats::Values stats = Supports<TProfileStats>(profiles->GetObject("Page"))->Stats.Read();
  EXPECT_EQ(stats.Count, 2);
  // The inner begin restarted the record: the outer run measures from there, one step and two.
  EXPECT_EQ(stats.Min, 10);
  EXPECT_EQ(stats.Max, 20);
}

TEST_F(XMLCollectionTest, RemovingACachedDocumentKeepsItsEntry) {
  const Ref<IXMLContext2> cache = Supports<IXMLContext2>(collection->GetXMLCache());
  cache->SetValueAndObject("Menu", "2030-01-01", NewXMLCursor());
  // Takes away only the document. The value stored beside it remains, so code that reads the cache
  // must expect an entry whose object is empty.
  collection->RemoveXMLCacheItem("Menu");
  // A name that was never cached is accepted without an exception and creates no entry, which the
  // count of one confirms.
  collection->RemoveXMLCacheItem("Absent");
  EXPECT_EQ(cache->GetCount(), 1);
  EXPECT_EQ(cache->GetValue("Menu"), "2030-01-01");
  EXPECT_FALSE(cache->GetObject("Menu"));
}

}  // namespace
}  // namespace voxa
