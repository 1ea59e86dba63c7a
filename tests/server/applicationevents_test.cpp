// Application events: the components of AppEvents, then the compiled handlers, the first that
// reports ending the event; ActionNotFound ends only on a handled new action; the handlers run
// outside ComponentsLock; a failing handler's line.
// Labels: threads
#include "server/ApplicationEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request/XMLRequest.h"
#include "server/ApplicationEventsFiring.h"
#include "tests/server/DescribedModules.h"

namespace voxa {
namespace {

using testing::CurrentApplication;

// What the handlers of a test did, and what each of them answers.
struct TScript {
  // In calling order, including handlers that were asked and declined.
  std::vector<std::string> Ran;
  std::vector<std::string> Handling;  // these report handled
  std::string NewAction;              // what ActionNotFound handlers answer
  // Kept for comparing identity; the pointers hold no reference.
  std::vector<const IDispatch*> Senders;

  // Records the call before answering, so Ran shows who was asked and the result who claims the
  // event. With Handling {"EvB"}, asking EvA and then EvB returns false, then true, and Ran holds
  // both.
  bool Run(const std::string& Name, const Ref<IDispatch>& Sender) {
    Ran.push_back(Name);
    Senders.push_back(Sender.get());
    return std::find(Handling.begin(), Handling.end(), Name) != Handling.end();
  }
};

class TRecordingAppEvents : public TCustomXMLApplicationEvents {
 public:
  // Name is what Run records and looks up in Handling.
  TRecordingAppEvents(const std::string& Name, TScript& Script)
      : TCustomXMLApplicationEvents(nullptr), script_(Script) {
    SetName(Name);
  }
  void DoAfterDispatch(const Ref<IDispatch>&, TObject&) override {}
  void DoBeforeDispatch(const Ref<IDispatch>&, TObject&) override {}
  void DoActionNotFound(const Ref<IDispatch>& Sender, TActionNotFoundEventArgs& e) override {
    // Holds for EvB even after EvA has set Handled with the same action: each handler must start
    // from a cleared flag.
    EXPECT_FALSE(e.Handled);
    if (script_.Run(GetName(), Sender)) {
      e.Handled = true;
      e.NewAction = e.Action;  // the same action: the event goes on
    }
  }
  void DoCreate(const Ref<IDispatch>&, TObject&) override {}
  void DoDestroy(const Ref<IDispatch>&, TObject&) override {}
  void DoEnqueueAsyncRequest(const Ref<IDispatch>& Sender, TEnqueueAsyncRequestEventArgs& e) override {
    if (script_.Run(GetName(), Sender)) e.Handled = true;
  }
  void DoException(const Ref<IDispatch>& Sender, TXMLApplicationOnExceptionEventArgs& e) override {
    EXPECT_EQ(e.ExceptionMessage, "disk full");
    if (script_.Run(GetName(), Sender)) e.Handled = true;
  }
  void DoInitialize(const Ref<IDispatch>&, TObject&) override {}
  const char* ClassName() const noexcept override { return "TRecordingAppEvents"; }

 private:
  // A reference, so a test that assigns a new TScript to the fixture's script changes the answers
  // of components already registered.
  TScript& script_;
};

class ApplicationEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added in the order EvA, EvB, which is the order the tests expect in Ran.
    for (TRecordingAppEvents* events : {&first, &second})
      application->AppEvents.AddObject("Orders." + events->GetName(), events);
    for (const char* name : {"CodeA", "CodeB"}) {
      // Copied into a string that each lambda captures by value, since the handlers are called
      // after this loop has ended.
      const std::string handler = name;
      application->OnActionNotFound.push_back(
          TActionNotFoundEvent([this, handler](const Ref<IDispatch>& Sender, TActionNotFoundEventArgs& e) {
            EXPECT_FALSE(e.Handled);
            EXPECT_EQ(e.NewAction, "");
            if (script.Run(handler, Sender)) {
              e.Handled = true;
              e.NewAction = script.NewAction;
            }
          }));
      // The name goes in at the same index as its handler: the two lists run in parallel and must
      // grow together.
      application->ActionNotFoundNames.Add(handler);
      application->OnEnqueueAsyncRequest.push_back(
          TEnqueueAsyncRequestEvent([this, handler](const Ref<IDispatch>& Sender, TEnqueueAsyncRequestEventArgs& e) {
            if (script.Run(handler, Sender)) e.Handled = true;
          }));
      application->OnException.push_back(TXMLApplicationOnExceptionEvent(
          [this, handler](const Ref<IDispatch>& Sender, TXMLApplicationOnExceptionEventArgs& e) {
            // Thrown before Run, so a failing CodeB does not appear in Ran. The script's NewAction
            // doubles as the switch for this.
            if (handler == "CodeB" && script.NewAction == "fail") throw Exception("handler failed");
            EXPECT_EQ(e.ExceptionMessage, "disk full");
            if (script.Run(handler, Sender)) e.Handled = true;
          }));
      application->OnExceptionNames.Add(handler);
    }
  }

  CurrentApplication application;
  // Declared ahead of the two components that refer to it, so it is built before them and
  // destroyed after them.
  TScript script;
  TRecordingAppEvents first{"EvA", script};
  TRecordingAppEvents second{"EvB", script};
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
};

// In the first case EvA and EvB report handled but answer "Orders", the action already asked for,
// so the event goes on until CodeA answers "Shipping". In the second, "ORDERS" equals "Orders"
// without regard to case, so all four run and nothing counts as handled.
TEST_F(ApplicationEventsTest, ActionNotFoundEndsOnlyOnAHandledNewAction) {
  const struct {
    std::vector<std::string> Handling;
    std::string NewAction;
    std::vector<std::string> Ran;
    bool Handled;
    std::string Result;
  } cases[] = {
      // Components answer the same action: the next handler is asked.
      {{"EvA", "EvB", "CodeA"}, "Shipping", {"EvA", "EvB", "CodeA"}, true, "Shipping"},
      // The same action in other letters is the same action.
      {{"CodeA", "CodeB"}, "ORDERS", {"EvA", "EvB", "CodeA", "CodeB"}, false, "unchanged"},
      {{}, "Shipping", {"EvA", "EvB", "CodeA", "CodeB"}, false, "unchanged"},
  };
  for (const auto& c : cases) {
    // A fresh script per case also empties Ran, which would otherwise carry over the calls of the
    // case before.
    script = TScript{{}, c.Handling, c.NewAction, {}};
    // Starts as true, and newAction as a marker, to show that an unhandled event writes false to
    // handled but leaves newAction alone.
    bool handled = true;
    std::string newAction = "unchanged";
    DoActionNotFound(*application, request, "Orders", handled, newAction);
    EXPECT_EQ(script.Ran, c.Ran);
    EXPECT_EQ(handled, c.Handled);
    EXPECT_EQ(newAction, c.Result);
  }
  // Looks at the calls of the last case: the sender is the application itself, not the request.
  EXPECT_EQ(script.Senders.front(), static_cast<IDispatch*>(&*application));
}

TEST_F(ApplicationEventsTest, TheFirstHandlerThatReportsEndsTheEvent) {
  const struct {
    std::vector<std::string> Handling;
    std::vector<std::string> Ran;
    bool Handled;
  } cases[] = {
      {{"EvB", "CodeA"}, {"EvA", "EvB"}, true},
      {{"CodeA", "CodeB"}, {"EvA", "EvB", "CodeA"}, true},
      {{}, {"EvA", "EvB", "CodeA", "CodeB"}, false},
  };
  for (const auto& c : cases) {
    script = TScript{{}, c.Handling, "", {}};
    bool handled = false;
    DoEnqueueAsyncRequest(*application, request, handled);
    EXPECT_EQ(script.Ran, c.Ran);
    EXPECT_EQ(handled, c.Handled);

    // Handling stays as it is, so the second event is fired with the same answers and must stop at
    // the same handler.
    script.Ran.clear();
    handled = false;
    DoApplicationException(*application, request, "disk full", handled);
    EXPECT_EQ(script.Ran, c.Ran);
    EXPECT_EQ(handled, c.Handled);
  }
  // Handlers that merely decline or end an event leave no error line; the log list does not even
  // exist yet.
  EXPECT_EQ(request->GetLogErrors(), nullptr);
}

TEST_F(ApplicationEventsTest, HandlersRunOutsideTheComponentsLock) {
  bool lockFree = false;
  // Placed before CodeA and CodeB; it is reached because the default script lets both components
  // decline.
  application->OnEnqueueAsyncRequest.insert(
      application->OnEnqueueAsyncRequest.begin(),
      TEnqueueAsyncRequestEvent([&](const Ref<IDispatch>&, TEnqueueAsyncRequestEventArgs&) {
        // Tried from another thread because the firing thread cannot test its own hold: on a plain
        // mutex that is undefined, and on a recursive one it would succeed. The join makes
        // lockFree readable afterwards.
        std::thread([&] {
          lockFree = application->ComponentsLock.try_lock();
          if (lockFree) application->ComponentsLock.unlock();
        }).join();
      }));
  bool handled = false;
  DoEnqueueAsyncRequest(*application, request, handled);
  EXPECT_TRUE(lockFree);
}

TEST_F(ApplicationEventsTest, HandlersAddedMeanwhileUnderTheLockAreSeenWhole) {
  // A collection initialising on another thread adds its module's handlers as events fire.
  std::thread adding([&] {
    for (int i = 0; i < 50; ++i) {
      // Held over both additions, so an event firing in between never finds a handler without its
      // name.
      std::lock_guard guard(application->ComponentsLock);
      // An empty event: firing must pass over it without calling it or ending the event.
      application->OnActionNotFound.push_back(TActionNotFoundEvent());
      application->ActionNotFoundNames.Add("Late" + std::to_string(i));
    }
  });
  for (int i = 0; i < 50; ++i) {
    bool handled = false;
    std::string newAction;
    DoActionNotFound(*application, request, "Orders", handled, newAction);
    EXPECT_FALSE(handled);
  }
  // Must come before the thread object goes out of scope, as destroying a joinable std::thread
  // terminates the process.
  adding.join();
}

TEST_F(ApplicationEventsTest, AFailingHandlerAddsItsLineAndIsRaisedAgain) {
  // Handling is empty, so the event gets as far as CodeB, and "fail" makes that one throw.
  script = TScript{{}, {}, "fail", {}};
  bool handled = false;
  try {
    DoApplicationException(*application, request, "disk full", handled);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "handler failed");
  }
  EXPECT_EQ(script.Ran, (std::vector<std::string>{"EvA", "EvB", "CodeA"}));
  ASSERT_NE(request->GetLogErrors(), nullptr);
  // The name at the end comes from OnExceptionNames at the failing handler's index, here 1 for
  // CodeB.
  EXPECT_EQ(request->GetLogErrors()->GetTextStr(), "TXMLApplication.HandleException.DoException - CodeB\r\n");
}

}  // namespace
}  // namespace voxa
