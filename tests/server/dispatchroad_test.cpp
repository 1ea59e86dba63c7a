// The road of a request through a pool, on collections built from a configuration folder: the
// loop over an action and its next actions with the events around it, pool redirects, commit
// or roll back and close of the data sources (SQLite), dynamic databases, sub-requests,
// unresolved actions and local requests.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "server/ApplicationEvents.h"
#include "tests/server/DispatchFixture.h"
#include "tests/support/SqliteFile.h"

namespace voxa {
namespace {

using testing::DispatchApplication;
using testing::ContextOf;
using testing::OrderOf;

DispatchApplication::TParams SqliteParams(const testing::TempDir& Dir, const std::string& File) {
  return {{"ConnectionString", "Data Source=" + (Dir / File).string() + ";"}};
}

class DispatchTest : public ::testing::Test {
 protected:
  // The databases exist before the collections connect.
  bool MakeDatabases() {
    for (const char* file : {"main.db", "copy.db"})
      testing::CreateSqliteFile((scratch / file).string(), {"CREATE TABLE Items (Label TEXT)"});
    return true;
  }
  int Rows(const char* File) { return std::stoi(testing::SqliteValue((scratch / File).string(), "SELECT COUNT(*) FROM Items")); }
  void Set(const char* Name, const char* Value) { app.Application->InitParams->SetValue(Name, Value); }

  testing::TempDir scratch{"dispatch-db"};
  bool made = MakeDatabases();
  DispatchApplication app{"ADO", SqliteParams(scratch, "main.db")};
};

TEST_F(DispatchTest, RunsTheActionAndItsNextActionsWithTheEventsAround) {
  const struct {
    const char* action;
    const char* order;  // what ran, events included
  } cases[] = {
      {"Hello", "collection:before before:DispatchWM Hello after:DispatchWM collection:after"},
      // The module's BeforeDispatch fires again only when the module changes.
      {"Lead", "collection:before before:DispatchWM Lead Hello after:DispatchWM collection:after"},
      {"Cross",
       "collection:before before:DispatchWM Cross before:OtherWM Elsewhere before:DispatchWM Hello "
       "after:DispatchWM collection:after"},
      // A next action equal to the action ends the loop.
      {"Again", "collection:before before:DispatchWM Again after:DispatchWM collection:after"},
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request = app.NewRequest(c.action);
    EXPECT_TRUE(app.Dispatch(request)) << c.action;
    EXPECT_EQ(OrderOf(request), c.order) << c.action;
    EXPECT_EQ(request->GetContext()->GetValue("NextAction"), "") << c.action;
    EXPECT_EQ(request->GetContext()->GetValue("VOXA_SOAPBodyElementName"),
              std::string("tns:") + (std::string(c.action) == "Again" ? "Again" : "Hello") + "Response")
        << c.action;
  }
}

TEST_F(DispatchTest, EventsThatReportHandledEndTheDispatchWithoutAfterDispatch) {
  const struct {
    const char* stop;
    const char* order;
    bool handled;
  } cases[] = {
      {"collection", "collection:before", true},
      {"DispatchWM", "collection:before before:DispatchWM", false},
      // Stopped at the second module: the first's action ran.
      {"OtherWM", "collection:before before:DispatchWM Cross before:OtherWM", false},
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request = app.NewRequest("Cross");
    request->GetContext()->SetValue("Stop", c.stop);
    EXPECT_EQ(app.Dispatch(request), c.handled) << c.stop;
    EXPECT_EQ(OrderOf(request), c.order) << c.stop;
  }
}

TEST_F(DispatchTest, FailuresOfTheLoop) {
  const struct {
    const char* action;
    const char* message;
    const char* errorCode;
  } cases[] = {
      {"Ping", "CIRCULAR_DISPATCH_DETECTED", "CIRCULAR_DISPATCH_DETECTED"},
      {"Missing", "Component \"Missing\" not found.", ""},
      {"", "BLANK_ACTION_AT_XMLCOLLECTIONDISPATCHREQUEST", ""},
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request = app.NewRequest(c.action);
    try {
      app.Dispatch(request);
      ADD_FAILURE() << c.action << " did not fail";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.action;
    }
    EXPECT_EQ(request->GetErrorCode(), c.errorCode) << c.action;
    // Each level of the road left its line; the collection heard of the failure.
    EXPECT_NE(request->GetLogItemsXML().find("TXMLApplication.XMLCollectionDispatchRequest"), std::string::npos);
    EXPECT_NE(OrderOf(request).find("collection:exception(" + std::string(c.message)), std::string::npos)
        << OrderOf(request);
  }
  const Ref<TXMLRequest> request = app.NewRequest("Ping");
  try {
    app.Dispatch(request);
    ADD_FAILURE() << "Ping went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "CIRCULAR_DISPATCH_DETECTED") << OrderOf(request);
  }
  EXPECT_NE(request->GetLogErrors()->GetTextStr().find("Current action:Ping - Previous actions: Ping,Pong"),
            std::string::npos)
      << request->GetLogErrors()->GetTextStr() << "|" << request->GetLogItemsXML();
  EXPECT_EQ(app.Pool->GetFreeCount(), 1) << "the collection is back";
}

TEST_F(DispatchTest, AnOnExceptionHandlerThatTakesTheFailureEndsTheRoadNormally) {
  const Ref<TXMLRequest> request = app.NewRequest("Boom");
  request->GetContext()->SetValue("Stop", "exception");
  app.Application->StartAsyncThread(std::make_shared<TXMLRequestQueue>(), [](const Ref<IXMLRequest>&) {});
  EXPECT_NO_THROW(app.Dispatch(request));
  EXPECT_NE(OrderOf(request).find("collection:exception(boom)"), std::string::npos);
}

TEST_F(DispatchTest, NextActionIsTheServersOnly) {
  // A client's NextAction neither runs nor keeps a service from naming the next action.
  const struct {
    const char* action;
    const char* order;
  } cases[] = {
      {"Hello", "collection:before before:DispatchWM Hello after:DispatchWM collection:after"},
      {"Lead", "collection:before before:DispatchWM Lead Hello after:DispatchWM collection:after"},
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request = app.NewRequest(c.action);
    ContextOf(request)->SetClientValue("NextAction", "Cross");
    EXPECT_TRUE(app.Dispatch(request));
    EXPECT_EQ(OrderOf(request), c.order) << c.action;
  }
}

TEST_F(DispatchTest, AnActionOfAnotherPoolIsLeftForTheHostWhenRedirectsAreOn) {
  {
    std::lock_guard guard(app.Application->ComponentsLock);
    app.Application->ActionPools->SetValue("Remote", "Admin");
  }
  const Ref<TXMLRequest> refused = app.NewRequest("Remote");
  EXPECT_THROW(app.Dispatch(refused), EVOXAExit) << "redirects are off";

  Set("VOXA_PoolRedirect", "1");
  const Ref<TXMLRequest> request = app.NewRequest("Remote");
  EXPECT_FALSE(app.Dispatch(request));
  EXPECT_EQ(ContextOf(request)->GetServerValue("Action"), "Remote");
  EXPECT_EQ(OrderOf(request), "collection:before") << "no action ran, no AfterDispatch";
}

TEST_F(DispatchTest, AGoodDispatchCommitsAndAFailedOneRollsBack) {
  const struct {
    const char* forceCommit;
    bool keepConnection;
    bool fail;
    int rows;  // seen from another connection
    bool connected;
  } cases[] = {
      {"", true, false, 1, true},
      {"", false, false, 1, false},
      {"", true, true, 0, true},
      {"", false, true, 0, false},
      // Without the forced commit the transaction stays open, unless closing ends it.
      {"0", true, false, 0, true},
      {"0", false, false, 0, false},
  };
  for (const auto& c : cases) {
    const std::string label = std::string("ForceCommit=") + c.forceCommit + " KeepConnection=" +
                              (c.keepConnection ? "1" : "0") + " Fail=" + (c.fail ? "1" : "0");
    Set("VOXA_ForceCommit", c.forceCommit);
    app.Main().SetKeepConnection(c.keepConnection);
    const int before = Rows("main.db");
    const Ref<TXMLRequest> request = app.NewRequest("Write");
    request->GetContext()->SetValue("Label", "row");
    request->GetContext()->SetValue("Fail", c.fail ? "1" : "0");
    if (c.fail)
      EXPECT_THROW(app.Dispatch(request), Exception) << label;
    else
      EXPECT_TRUE(app.Dispatch(request)) << label;
    EXPECT_EQ(Rows("main.db") - before, c.rows) << label;
    EXPECT_EQ(app.Main().GetConnected(), c.connected) << label;
    if (app.Main().GetConnected()) app.Main().Rollback();  // what ForceCommit "0" left open
  }
}

TEST_F(DispatchTest, DynamicDatabasesFollowTheServersChoiceOnly) {
  Set("VOXA_DynamicDatabases", "1");
  app.Application->DatabasesFileName = (app.Dir / "Databases.xml").string();
  testing::WriteFile(app.Application->DatabasesFileName,
                     "<DataSources><DataSource><Name>Copy</Name><Middleware>ADO</Middleware><Params><Param>"
                     "<Name>ConnectionString</Name><Value>Data Source=" +
                         (scratch / "copy.db").string() + ";</Value></Param></Params></DataSource></DataSources>");
  const auto write = [&](const std::string& Key, bool FromClient) {
    const Ref<TXMLRequest> request = app.NewRequest("Write");
    request->GetContext()->SetValue("Label", "row");
    if (FromClient)
      ContextOf(request)->SetClientValue("VOXA_Main", Key);
    else if (!Key.empty())
      request->GetContext()->SetValue("VOXA_Main", Key);
    app.Dispatch(request);
  };
  write("Copy", false);
  EXPECT_EQ(Rows("copy.db"), 1);
  EXPECT_EQ(Rows("main.db"), 0);
  write("Copy", true);
  EXPECT_EQ(Rows("main.db"), 1) << "a client's value is ignored";
  write("", false);
  EXPECT_EQ(Rows("main.db"), 2) << "without a key the configured entry again";
  EXPECT_EQ(Rows("copy.db"), 1);

  try {
    write("Copy' or Name='Main", false);
    ADD_FAILURE() << "an unknown entry was used";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().substr(e.Message().rfind('\n') + 1), "Database not found: Main");
  }
  app.Application->DatabasesFileName = (app.Dir / "none.xml").string();
  try {
    write("Copy", false);
    ADD_FAILURE() << "a missing databases file went unnoticed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Databases file not found: " + app.Application->DatabasesFileName);
  }
}

TEST_F(DispatchTest, SubRequestsAreQueuedAlsoWhenTheDispatchFails) {
  std::mutex lock;
  std::vector<std::string> ran;
  app.Application->StartAsyncThread(std::make_shared<TXMLRequestQueue>(), [&](const Ref<IXMLRequest>& Request) {
    std::lock_guard guard(lock);
    ran.push_back(Request->GetContext()->GetValue("Action"));
  });
  const Ref<TXMLRequest> request = app.NewRequest("Boom");
  EXPECT_THROW(app.Dispatch(request), Exception);
  // A later road of the same request (as its error page takes) queues nothing again.
  request->GetContext()->SetValue("Action", "Hello");
  EXPECT_TRUE(app.Dispatch(request));
  app.Application->StopAsyncThread();
  EXPECT_EQ(ran, std::vector<std::string>{"HELLO"});
}

TEST_F(DispatchTest, ResolveActionStopsWhenAnActionComesBack) {
  {
    std::lock_guard guard(app.Application->ComponentsLock);
    // Old -> Older -> Old loops; Legacy -> Hello resolves.
    app.Application->OnActionNotFound.push_back(TActionNotFoundEvent([](const Ref<IDispatch>&, TActionNotFoundEventArgs& e) {
      e.Handled = true;
      e.NewAction = e.Action == "Old" ? "Older" : e.Action == "Older" ? "Old" : e.Action == "Legacy" ? "Hello" : e.Action;
    }));
    app.Application->ActionNotFoundNames.Add("DispatchWM");
  }
  const Ref<TXMLRequest> legacy = app.NewRequest("Legacy");
  app.Application->ResolveAction(legacy);
  EXPECT_EQ(ContextOf(legacy)->GetServerValue("Action"), "Hello");

  const struct {
    const char* action;
    const char* message;
  } cases[] = {
      {"Old", "Component \"Old\" not found."},
      {"Same", "Component \"Same\" not found."},  // the handler gave the action back
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request = app.NewRequest(c.action);
    try {
      app.Application->ResolveAction(request);
      ADD_FAILURE() << c.action << " resolved";
    } catch (const EVOXAExit& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(DispatchTest, ALocalRequestRunsOnItsPoolAndKeepsItsFailureToItself) {
  {
    std::lock_guard guard(app.Application->ComponentsLock);
    ASSERT_GE(app.Application->ActionPools->IndexOf("Hello"), 0) << "the collection mapped its actions";
  }
  const Ref<TXMLRequest> good = app.NewRequest("");
  ContextOf(good)->SetClientValue("Request.RemoteAddr", "192.0.2.1");
  app.Application->ExecuteLocalRequest(good, "hello");
  EXPECT_EQ(OrderOf(good), "collection:before before:DispatchWM Hello after:DispatchWM collection:after");
  EXPECT_TRUE(good->GetLocal());
  EXPECT_EQ(ContextOf(good)->GetServerValue("Request.RemoteAddr"), "127.0.0.1");
  EXPECT_EQ(good->GetAction(), "HELLO");

  const struct {
    const char* raiseException;
    bool fromClient;
    bool response;
  } cases[] = {
      {"1", false, false},
      {"", false, true},
      {"1", true, true},  // a client cannot switch the error response off
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> failing = app.NewRequest("");
    if (c.fromClient)
      ContextOf(failing)->SetClientValue("VOXA_RaiseException", c.raiseException);
    else
      failing->GetContext()->SetValue("VOXA_RaiseException", c.raiseException);
    EXPECT_NO_THROW(app.Application->ExecuteLocalRequest(failing, "Boom"));
    EXPECT_EQ(failing->GetContext()->GetValue("VOXA_DisplayFormError"), "0");
    EXPECT_EQ(!failing->GetContent().empty(), c.response) << c.raiseException << " client " << c.fromClient;
  }
}

}  // namespace
}  // namespace voxa
