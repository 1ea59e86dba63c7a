// Hook services of an event: run in the table's order, Async ones as sub-requests, the others
// on the caller's documents (with the container values set for them and put back, also when a
// hook fails) or as actions; a failing hook stops the rest. Service execution is replaced by a
// recording collection, so the test sees exactly the calls the hooks make.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/XMLCursor.h"
#include "request/XMLRequest.h"
#include "tests/server/DescribedModules.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;

// Records each service run: how it ran and the container values it saw.
class TRecordingCollection : public TXMLCollection {
 public:
  std::vector<std::string> calls;

 protected:
  void ExecuteImpl(const std::string& ServiceName) override { Record("Execute " + ServiceName); }
  Ref<IXMLCursor> Execute2Impl(const std::string& ServiceName, const Ref<IXMLCursor>&,
                               const Ref<IXMLCursor>& OutputDoc) override {
    Record("Execute2 " + ServiceName);
    return OutputDoc;
  }

 private:
  void Record(const std::string& call) {
    const Ref<IXMLContext> context = GetXMLRequest()->GetContext();
    calls.push_back(call + " [" + context->GetValue("VOXA_ContainerName") + "|" +
                    context->GetValue("VOXA_SkipContainer") + "] stack " +
                    std::to_string(Supports<IXMLRequest2>(GetXMLRequest())->GetCallStack().GetCount()));
    if (call.ends_with("Broken")) throw Exception("hook failed");
  }
};

THookItem Hook(const std::string& service, bool async = false) {
  THookItem item;
  item.ServiceName = service;
  item.HookName = "h" + service;
  item.ContainerName = "C" + service;
  item.SkipContainer = "S" + service;
  item.Async = async;
  return item;
}

class CollectionHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request->GetContext()->SetValue("VOXA_ContainerName", "outer");
    request->GetContext()->SetValue("VOXA_SkipContainer", "0");
    collection->SetXMLRequest(request);
  }
  void SetHooks(std::vector<THookItem> hooks) {
    THookTable table;
    table.emplace(signature, std::make_shared<const std::vector<THookItem>>(std::move(hooks)));
    application->SetHooks(std::move(table));
  }
  void ExpectContainerValuesRestored() {
    EXPECT_EQ(request->GetContext()->GetValue("VOXA_ContainerName"), "outer");
    EXPECT_EQ(request->GetContext()->GetValue("VOXA_SkipContainer"), "0");
    EXPECT_EQ(request->GetCallStack().GetCount(), 0);
  }

  const std::string signature = "Orders.BeforeXMLService";
  CurrentApplication application;
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  CollectionHolder<TRecordingCollection> collection;
};

TEST_F(CollectionHooksTest, HooksRunInOrderAsyncOnesLater) {
  SetHooks({Hook("Audit"), Hook("Mail", true), Hook("Stock")});
  const Ref<IXMLCursor> input = NewXMLCursor();
  const Ref<IXMLCursor> output = NewXMLCursor();
  collection->ExecuteHooks("orders.beforexmlservice", input, output);
  // Two entries on the call stack while a hook runs: the signature's and the hook's.
  EXPECT_EQ(collection->calls, (std::vector<std::string>{"Execute2 Audit [CAudit|SAudit] stack 2",
                                                         "Execute2 Stock [CStock|SStock] stack 2"}));
  ASSERT_NE(request->GetSubRequests(), nullptr);
  ASSERT_EQ(request->GetSubRequests()->size(), 1u);
  EXPECT_EQ(request->GetSubRequests()->front()->GetContext()->GetValue("Action"), "Mail");
  ExpectContainerValuesRestored();

  // Without an output document a hook runs as an action, with the caller's container values.
  collection->calls.clear();
  collection->ExecuteHooks(signature, input, nullptr);
  EXPECT_EQ(collection->calls.front(), "Execute Audit [outer|0] stack 2");
  // A signature without hooks runs nothing.
  collection->calls.clear();
  collection->ExecuteHooks("Orders.AfterXMLService", input, output);
  EXPECT_TRUE(collection->calls.empty());
}

TEST_F(CollectionHooksTest, AFailingHookStopsTheRestAndPutsTheValuesBack) {
  SetHooks({Hook("Audit"), Hook("Broken"), Hook("Stock")});
  try {
    collection->ExecuteHooks(signature, NewXMLCursor(), NewXMLCursor());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "hook failed");
  }
  EXPECT_EQ(collection->calls.size(), 2u);
  EXPECT_EQ(request->GetLogErrors()->GetTextStr(),
            "TXMLCollection.ExecuteHooks - EventSignature[Orders.BeforeXMLService]\r\n");
  ExpectContainerValuesRestored();
}

}  // namespace
}  // namespace voxa
