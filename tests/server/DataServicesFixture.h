// What the data-service tests share: a collection with the data source "Shop" (tables Items,
// holding the rows a, b and c, and Log), its named queries, the module whose action "PerRow"
// DBForEach runs per row, and a request attached to the collection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "request/XMLRequest.h"
#include "server/XMLComponent.h"
#include "tests/server/DescribedModules.h"

namespace voxa::testing {

// The service DBForEach runs per row: notes the row's Label in "Seen" and in the table Log, names
// another service in VOXA_XMLService (which must not change the next row's), breaks or fails at
// the row the context names.
class TRowsWM : public TXMLModule {
 public:
  explicit TRowsWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TRowsWM"; }
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TRowsWM",
        .Parent = &TXMLModule::Description(),
        .Name = "RowsWM",
        .Components = {{"TXMLComponent", "PerRow", {}, {{"BeforeXMLService", "Row"}}}},
        .Handlers = {Handler<&TRowsWM::Row>("Row")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }

  void Row(TObject*, const Ref<IXMLService>&, bool& Handled) {
    Handled = true;
    const Ref<IXMLContext> context = GetContext();
    const std::string label = context->GetValue("Label");
    context->SetValue("Seen", context->GetValue("Seen") + label + ";");
    context->SetValue("VOXA_XMLService", "Elsewhere");
    // A write in the loop's transaction: kept when the loop ends well, taken back when it fails.
    GetXMLCollection()->DBBatch("AddLog");
    if (label == context->GetValue("BreakAt")) context->SetValue("VOXA_Break", "1");
    if (label == context->GetValue("FailAt")) throw Exception("row " + label + " failed");
  }
};

/// The tables every driver's fixture makes.
inline const std::vector<std::string> kDataServicesSchema = {
    "CREATE TABLE Items (Id INTEGER, Label TEXT)", "CREATE TABLE Log (Label TEXT)",
    "INSERT INTO Items VALUES (1, 'a'), (2, 'b'), (3, 'c')"};

class DataServicesFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDacDrivers(); }
  /// Makes the tables on a fresh database and sets Database's driver and parameters for it.
  virtual void Configure(TDacDatabase& Database) = 0;
  /// The rows of Table as a connection of its own sees them.
  virtual std::string Count(const std::string& Table) = 0;

  void SetUp() override {
    auto* database = new TDacDatabase(nullptr);  // a configured data source: the collection frees it
    database->SetName("Shop");
    collection->AddComponent(database, "Config");
    ASSERT_NO_FATAL_FAILURE(Configure(*database));
    collection->Add(module);
    AddQuery(*database, "ItemById", "SELECT Id, Label FROM Items WHERE Id = :Id");
    AddQuery(*database, "AllItems", "SELECT Id, Label FROM Items ORDER BY Id");
    AddQuery(*database, "AddItem", "INSERT INTO Items (Id, Label) VALUES (:Id, :Label)");
    AddQuery(*database, "AddLog", "INSERT INTO Log (Label) VALUES (:Label)");
    collection->SetXMLRequest(request);
  }
  // A named query of the module (which frees it) on Database.
  void AddQuery(TDacDatabase& Database, const std::string& Name, const std::string& SQL) {
    auto* query = new TDacQuery(module);
    query->SetName(Name);
    query->SetDatabase(&Database);
    query->SQL().SetTextStr(SQL);
    collection->AddComponent(query, "RowsWM");
  }
  Ref<IXMLContext> Context() { return request->GetContext(); }

  CurrentApplication application;
  CollectionHolder<> collection;
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  TXMLModule* module = TXMLModule::Create<TRowsWM>(nullptr);  // the collection frees it
};

}  // namespace voxa::testing
