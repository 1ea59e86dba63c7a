// The collection dispatch thread: a pool that asks for one gives each new collection its own;
// a request handed to it runs on that thread, Handled comes back, an exception of the dispatch
// reaches the requesting side, and the thread ends with its collection.
// Labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "foundation/XMLCursor.h"
#include "platform/Exception.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLCollectionThread.h"

namespace voxa {
namespace {

TEST(XMLCollectionThread, APoolsCollectionDispatchesOnItsOwnThread) {
  HostSetup();
  Ref<TXMLApplication> app = MakeRef<TXMLApplication>("/srv/app");
  app->XMLModules = NewXMLCursor();
  app->XMLModules->LoadXML("<XMLModules/>");
  app->ServerConfig = NewXMLCursor();
  app->ServerConfig->LoadXML("<Server><Pool><Name>User</Name><DispatchThread>1</DispatchThread></Pool></Server>");
  // Initialising a collection is the configuration's work, not looked at here.
  app->CollectionFactory = [](const Ref<IXMLRequest>&, const std::string&, TXMLCollectionPool&) {
    Ref<TXMLCollection> collection = MakeRef<TXMLCollection>();
    collection->SetNeedToInitialize(false);
    return collection;
  };
  std::thread::id ranOn;
  TXMLCollection* served = nullptr;
  app->CollectionDispatch = [&](TXMLCollection& Collection, const Ref<IXMLRequest>& Request, bool& Handled) {
    ranOn = std::this_thread::get_id();
    served = &Collection;
    if (Request->GetContext()->GetValue("Action") == "FAIL") throw EVOXAExit("RequestKilled");
    Handled = !Handled;
  };

  TXMLCollectionPool pool("User");
  Ref<TXMLCollection> made = app->CreateNewXMLCollection(nullptr, "User", pool);
  TXMLCollection* collection = made.get();
  auto* thread = dynamic_cast<TXMLCollectionThread*>(collection->GetDispatchThread());
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->ThreadName, "Pool[User]");

  const Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  bool handled = false;
  thread->DispatchRequest(request, handled);
  EXPECT_TRUE(handled);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(served, collection);

  request->GetContext()->SetValue("Action", "FAIL");
  try {
    thread->DispatchRequest(request, handled);
    FAIL() << "no exception";
  } catch (const EVOXAExit& e) {
    EXPECT_EQ(e.Message(), "RequestKilled");
  }
  EXPECT_TRUE(handled) << "unchanged by a failed dispatch";

  // Without the pool's or the settings' switch a collection has no thread.
  TXMLCollectionPool plain("Plain");
  const Ref<TXMLCollection> other = app->CreateNewXMLCollection(nullptr, "Plain", plain);
  EXPECT_EQ(other->GetDispatchThread(), nullptr);

  // A collection that goes ends its thread, which frees itself (and leaves the thread registry).
  const std::int32_t id = thread->ID();
  ASSERT_NE(id, 0);
  pool.Free(made);
  plain.Free(other);
  made = nullptr;
  auto listed = [id] {
    TXMLThreadList* list = ThreadList.load();
    std::lock_guard guard(list->Lock);
    for (const TXMLThread* t : list->List)
      if (t->ID() == id) return true;
    return false;
  };
  while (listed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
}  // namespace voxa
