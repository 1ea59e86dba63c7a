// Collection and module events: the four stages (event components of a module described in
// code, compiled handlers, JScript handlers, hook services) and where each event stops; the
// answers of scripts and hooks read after being cleared, so a client's VOXA_Handled or
// VOXA_ByPass reports nothing; the no-handler path; a failing handler's line; module events.
// Hook services are replaced by a recording collection.
#include "server/CollectionEvents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/XMLHashMap.h"
#include "request/XMLRequest.h"
#include "server/CollectionEventsFiring.h"
#include "server/ComponentClasses.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;

// Every handler of these tests appends its name to the context value "Ran" and reports the
// event when the context value "Report.<its name>" is "1".
bool Ran(const Ref<IXMLContext>& Context, const std::string& Name) {
  // Each name is added with a space before it, so two handlers give " EvA EvB"; RanOf later drops
  // the first space. The name is recorded before the report is looked up, so a handler that stays
  // silent is still listed.
  Context->SetValue("Ran", Context->GetValue("Ran") + " " + Name);
  return Context->GetValue("Report." + Name) == "1";
}
// Takes the context from the request attached to the collection, so Attach has to come before any
// event is fired.
bool Ran(const Ref<IXMLCollection>& Sender, const std::string& Name) {
  return Ran(Sender->GetXMLRequest()->GetContext(), Name);
}

// Overloads chosen by the type of the event's arguments. The two plain functions win over the
// template: AfterDispatch has no result to set, OnByPass sets ByPass, and the other events set
// Handled.
void Report(TXMLCollectionAfterDispatchEventArgs&) {}
void Report(TByPassEventArgs& e) { e.ByPass = true; }
template <class Args>
void Report(Args& e) {
  e.Handled = true;
}

// The component stage. Each dispatch event goes through Answer, which records the component under
// its own name, so a single class can serve as both EvA and EvB. The service and initialise events
// are left empty because these tests don't fire them.
class TRecordingEvents : public TCustomXMLCollectionEvents {
 public:
  using TCustomXMLCollectionEvents::TCustomXMLCollectionEvents;
  void DoAfterDispatch(const Ref<IXMLCollection>& Sender, TXMLCollectionAfterDispatchEventArgs& e) override {
    Answer(Sender, e);
  }
  void DoBeforeDispatch(const Ref<IXMLCollection>& Sender, TXMLCollectionBeforeDispatchEventArgs& e) override {
    Answer(Sender, e);
  }
  void DoAuthenticate(const Ref<IXMLCollection>& Sender, TAuthenticateEventArgs& e) override { Answer(Sender, e); }
  void DoAuthorize(const Ref<IXMLCollection>& Sender, TAuthorizeEventArgs& e) override {
    // Fire passes this action name; the check shows that it reaches the component unchanged.
    // DoException does the same with its message.
    EXPECT_EQ(e.ActionName, "ListOrders");
    Answer(Sender, e);
  }
  void DoByPass(const Ref<IXMLCollection>& Sender, TByPassEventArgs& e) override { Answer(Sender, e); }
  void DoException(const Ref<IXMLCollection>& Sender, TXMLCollectionExceptionEventArgs& e) override {
    EXPECT_EQ(e.ExceptionMessage, "disk full");
    Answer(Sender, e);
  }
  void DoExecuteXMLService(const Ref<IXMLCollection>&, TExecuteXMLServiceEventArgs&) override {}
  void DoInitialize(const Ref<IXMLCollection>&, TObject&) override {}
  const char* ClassName() const noexcept override { return "TRecordingEvents"; }
  // The table is built on the first call and then shared. It starts from the published properties
  // that components have in common.
  static const TPublishedTable& Published() {
    static const TPublishedTable table = TPublished<TRecordingEvents>(ComponentPublished()).Table();
    return table;
  }

 private:
  template <class Args>
  void Answer(const Ref<IXMLCollection>& Sender, Args& e) {
    if (Ran(Sender, GetName())) Report(e);
  }
};

// A module described as data, with two components in the order they are expected to run. They name
// their class by text, so TRecordingEvents has to be registered before a module is made from this.
const TModuleDescription& OrdersEvents() {
  static const TModuleDescription description{
      .ClassName = "TOrdersEventsWM",
      .Parent = &TXMLModule::Description(),
      .Name = "Orders",
      .Components = {{"TRecordingEvents", "EvA", {}}, {"TRecordingEvents", "EvB", {}}}};
  return description;
}

// Hook services record their run and report through the two answers.
class THookCollection : public TXMLCollection {
 protected:
  // Runs in place of a real service and records the name it was asked for. A hook has no argument
  // object to fill in, so it answers through context values; it sets both because the same hook
  // serves events that read different ones.
  void ExecuteImpl(const std::string& ServiceName) override {
    const Ref<IXMLContext> context = GetXMLRequest()->GetContext();
    if (!Ran(context, ServiceName)) return;
    context->SetValue("VOXA_Handled", "1");
    context->SetValue("VOXA_ByPass", "1");
  }
};

// Makes a compiled handler for one argument type, wrapped as a TMethod. Name is captured by value
// because the handler outlives this call. Broken throws before it records anything.
template <class Args>
TMethod Code(const std::string& Name) {
  return TMethod(TXMLCollectionEventHandler<Args>([Name](const Ref<IXMLCollection>& Sender, Args& e) {
    if (Name == "Broken") throw Exception("handler failed");
    if (Ran(Sender, Name)) Report(e);
  }));
}

// The handler's argument type has to match the event it is listed under, since the wrapped method
// is cast back when the event fires. OnException takes the default branch.
TMethod CodeFor(TXMLCollectionEvent Event, const std::string& Name) {
  switch (Event) {
    case ceAfterDispatch: return Code<TXMLCollectionAfterDispatchEventArgs>(Name);
    case ceBeforeDispatch: return Code<TXMLCollectionBeforeDispatchEventArgs>(Name);
    case ceOnAuthenticate: return Code<TAuthenticateEventArgs>(Name);
    case ceOnAuthorize: return Code<TAuthorizeEventArgs>(Name);
    case ceOnByPass: return Code<TByPassEventArgs>(Name);
    default: return Code<TXMLCollectionExceptionEventArgs>(Name);
  }
}

// These strings are the keys under which the hook table is searched, so they have to match the
// event's signature exactly; they also label the test traces.
const char* SignatureOf(TXMLCollectionEvent Event) {
  switch (Event) {
    case ceAfterDispatch: return "XMLCollection.AfterDispatch";
    case ceBeforeDispatch: return "XMLCollection.BeforeDispatch";
    case ceOnAuthenticate: return "XMLCollection.OnAuthenticate";
    case ceOnAuthorize: return "XMLCollection.OnAuthorize";
    case ceOnByPass: return "XMLCollection.OnByPass";
    default: return "XMLCollection.OnException";
  }
}

// Fires Event; its result flag (False for AfterDispatch).
bool Fire(TXMLCollectionEvent Event, IXMLCollection2& Collection, const Ref<IXMLRequest>& Request) {
  // Starts as false, so a true result was set by the event. AfterDispatch isn't given the flag and
  // leaves it as it is.
  bool flag = false;
  switch (Event) {
    case ceAfterDispatch: ExecuteXMLCollectionAfterDispatch(Collection, Request); break;
    case ceBeforeDispatch: ExecuteXMLCollectionBeforeDispatch(Collection, Request, flag); break;
    case ceOnAuthenticate: DoAuthenticate(Collection, Request, flag); break;
    case ceOnAuthorize: DoAuthorize(Collection, Request, "ListOrders", flag); break;
    case ceOnByPass: DoByPass(Collection, Request, flag); break;
    default: DoCollectionException(Collection, Request, "disk full", flag); break;
  }
  return flag;
}

// ServiceName is what ExecuteImpl receives and records; the hook's own name differs from it, so a
// mix-up of the two would show in Ran.
THookItem Hook(const std::string& Service) {
  THookItem item;
  item.ServiceName = Service;
  item.HookName = "h" + Service;
  return item;
}

constexpr TXMLCollectionEvent kEvents[] = {ceAfterDispatch, ceBeforeDispatch, ceOnAuthenticate,
                                           ceOnAuthorize,   ceOnByPass,       ceOnException};

class CollectionEventsTest : public ::testing::Test {
 protected:
  // Registered once for the whole suite, before a test makes a module whose description names this
  // class.
  static void SetUpTestSuite() {
    RegisterComponentClass({"TRecordingEvents", &NewComponent<TRecordingEvents>, &TRecordingEvents::Published});
  }
  void SetUp() override {
    // The script's Ran does the work of the C++ Ran and Report together: it appends the name and,
    // if told to report, sets both answers. ScriptA and ScriptB are found in this file by function
    // name.
    testing::WriteFile(script, R"JS(
      function Ran(name) {
        Context.SetValue('Ran', Context.GetValue('Ran') + ' ' + name);
        if (Context.GetValue('Report.' + name) == '1') {
          Context.SetValue('VOXA_Handled', '1');
          Context.SetValue('VOXA_ByPass', '1');
        }
      }
      function ScriptA(collection) { Ran('ScriptA'); }
      function ScriptB(collection) { Ran('ScriptB'); })JS");
  }

  // Every stage of every event gets two handlers: EvA, EvB, CodeA, CodeB, ScriptA, ScriptB, HookA, HookB.
  void AddEveryStage() {
    collection->Add(testing::NewModule<OrdersEvents>());
    THookTable hooks;
    for (TXMLCollectionEvent event : kEvents) {
      for (const char* name : {"CodeA", "CodeB"}) {
        // Methods and ModuleNames are parallel lists: entry i of one belongs to entry i of the
        // other, so both have to grow together. The module name is what debug entries and error
        // lines show for a compiled handler.
        collection->EventMethods(event).Methods.push_back(CodeFor(event, name));
        collection->EventMethods(event).ModuleNames.Add(name);
      }
      for (const char* name : {"ScriptA", "ScriptB"}) {
        collection->ScriptEvents(event).Events.push_back({"JScript", "Orders", name, script.string()});
        collection->ScriptEvents(event).ModuleNames.Add("Orders");
      }
      // One entry per event signature, holding its hooks in the order they run. The list is shared
      // and constant, so it is built complete before it goes into the table.
      hooks.emplace(SignatureOf(event), std::make_shared<const std::vector<THookItem>>(
                                            std::vector<THookItem>{Hook("HookA"), Hook("HookB")}));
    }
    application->SetHooks(std::move(hooks));
  }

  // A new request attached to the collection; a client sent both answers as "1".
  Ref<TXMLRequest> Attach() {
    // A fresh request has an empty Ran and no Report flags, so nothing carries over from an
    // earlier event. Both answers arrive as the client's "1"; an event that read them without
    // clearing them first would look reported by a handler that said nothing.
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    const Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
    context->SetClientValue("VOXA_Handled", "1");
    context->SetClientValue("VOXA_ByPass", "1");
    // Handlers reach the context through the collection, so without this step they would record
    // into another request or find none.
    collection->SetXMLRequest(request);
    return request;
  }

  // Drops the leading space. substr(1) throws on an empty string, so use this where at least one
  // handler ran; the tests that expect none read Ran directly.
  static std::string RanOf(const Ref<TXMLRequest>& Request) { return Request->GetContext()->GetValue("Ran").substr(1); }

  testing::TempDir dir{"collectionevents"};
  std::filesystem::path script = dir / "events.js";
  // Declared before the collection, so it is built first and destroyed last.
  CurrentApplication application;
  CollectionHolder<THookCollection> collection;
};

TEST_F(CollectionEventsTest, EachEventRunsItsStagesAndStopsByItsRule) {
  AddEveryStage();
  collection->RegisterDispatchShared();
  const std::string all = "EvA EvB CodeA CodeB ScriptA ScriptB HookA HookB";
  // Reporters are the handlers told to report, Ran is the exact order expected, and Result is the
  // flag that Fire returns.
  struct Case {
    TXMLCollectionEvent Event;
    std::vector<std::string> Reporters;
    std::string Ran;
    bool Result;
  };
  // To read a case, take OnException with CodeA: EvA and EvB run silently, CodeA reports and so
  // CodeB is skipped, scripts have no part in this event, and both hooks follow. A reporter that
  // is last in its stage, such as CodeB for OnAuthenticate, skips nothing, so the full list runs
  // with a true result.
  const Case cases[] = {
      // Nothing reports: every handler runs; the client's answers report nothing.
      {ceBeforeDispatch, {}, all, false},
      // A component reports, a hook does not: both run and the event is handled.
      {ceBeforeDispatch, {"EvA"}, "EvA CodeA CodeB ScriptA ScriptB HookA HookB", true},
      // Each stage stops at its first handler that reports; the next stage still runs.
      {ceBeforeDispatch, {"EvA", "CodeA", "ScriptA"}, "EvA CodeA ScriptA HookA HookB", true},
      {ceOnAuthenticate, {"CodeB"}, all, true},
      {ceOnAuthorize, {"ScriptB", "HookA"}, all, true},
      {ceOnAuthorize, {}, all, false},
      // AfterDispatch runs every handler, whatever they set.
      {ceAfterDispatch, {"EvA", "CodeA", "ScriptA", "HookA"}, all, false},
      // A by-passing script ends the event: no hooks.
      {ceOnByPass, {"ScriptA"}, "EvA EvB CodeA CodeB ScriptA", true},
      {ceOnByPass, {"EvA", "CodeA"}, "EvA CodeA ScriptA ScriptB HookA HookB", true},
      {ceOnByPass, {"HookB"}, all, true},
      {ceOnByPass, {}, all, false},
      // A handling component ends OnException at once; handling compiled code still lets the hooks run; no scripts.
      {ceOnException, {"EvA"}, "EvA", true},
      {ceOnException, {"CodeA"}, "EvA EvB CodeA HookA HookB", true},
      {ceOnException, {}, "EvA EvB CodeA CodeB HookA HookB", false},
  };
  for (const Case& c : cases) {
    // The trace names the event and its reporters, so a failure in this table can be told apart
    // from the other cases.
    std::string trace = std::string(SignatureOf(c.Event)) + " reported by";
    for (const std::string& reporter : c.Reporters) trace += " " + reporter;
    SCOPED_TRACE(trace);
    Ref<TXMLRequest> request = Attach();
    // Set on the request's context after Attach, since each case has a request of its own.
    for (const std::string& reporter : c.Reporters) request->GetContext()->SetValue("Report." + reporter, "1");
    EXPECT_EQ(Fire(c.Event, *collection.get(), request), c.Result);
    EXPECT_EQ(RanOf(request), c.Ran);
    // The log stays null until something is written to it, so this shows that no stage failed
    // quietly.
    EXPECT_EQ(request->GetLogErrors(), nullptr);
  }
}

TEST_F(CollectionEventsTest, AnEventWithoutHandlersTouchesNothing) {
  Ref<TXMLRequest> request = Attach();
  // Replaces the client's "1" with a marker: the answers are cleared only when an event really
  // runs, so the marker has to survive all six events.
  request->GetContext()->SetValue("VOXA_Handled", "kept");
  for (TXMLCollectionEvent event : kEvents) EXPECT_FALSE(Fire(event, *collection.get(), request));
  EXPECT_EQ(request->GetContext()->GetValue("VOXA_Handled"), "kept");
  EXPECT_EQ(collection->GetBeforeDispatchStats().Read().Count, 0);

  // One hook is enough to run the event, and it is timed.
  THookTable hooks;
  hooks.emplace("XMLCollection.BeforeDispatch",
                std::make_shared<const std::vector<THookItem>>(std::vector<THookItem>{Hook("HookA")}));
  application->SetHooks(std::move(hooks));
  EXPECT_FALSE(Fire(ceBeforeDispatch, *collection.get(), request));
  EXPECT_EQ(RanOf(request), "HookA");
  // This time the event ran, so the marker was cleared before the hook; the hook did not report,
  // and the value stays empty.
  EXPECT_EQ(request->GetContext()->GetValue("VOXA_Handled"), "");
  EXPECT_EQ(collection->GetBeforeDispatchStats().Read().Count, 1);
}

TEST_F(CollectionEventsTest, InDebugModeAnEventIsAStepWithAnEntryPerHandler) {
  collection->Add(testing::NewModule<OrdersEvents>());
  collection->EventMethods(ceBeforeDispatch).Methods.push_back(CodeFor(ceBeforeDispatch, "CodeA"));
  // Differs from the handler's name CodeA on purpose: the entry expected below is Payments, taken
  // from this list.
  collection->EventMethods(ceBeforeDispatch).ModuleNames.Add("Payments");
  Ref<TXMLRequest> request = Attach();
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  settings->SetValue("VOXA_Debug", "1");
  settings->SetValue("VOXA_DebugDir", (dir / "debug").string());
  request->SetParams(settings);
  request->SetDebug(true);
  bool handled = false;
  ExecuteXMLCollectionBeforeDispatch(*collection.get(), request, handled);

  // In debug mode the request's context carries the debug document, which the event has added to.
  const Ref<IXMLCursor> doc = request->GetContext()->GetCursor("VOXA_DebugDoc");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetValue("Stack/Item/ClassName"), "Step");
  EXPECT_EQ(doc->GetValue("Stack/Item/Name"), "BeforeDispatch");
  std::string entries;
  const Ref<IXMLCursor> items = doc->Select("Stack/Item/Item");
  // Walks the entries below the step in document order. Components appear under their own names,
  // the compiled handler under its module's name.
  for (items->First(); !items->GetEOF(); items->Next())
    entries += items->GetValue("ClassName") + ":" + items->GetValue("Name") + " ";
  EXPECT_EQ(entries, "Event:EvA Event:EvB Event:Payments ");
}

TEST_F(CollectionEventsTest, AFailingHandlerAddsItsLineAndIsRaisedAgain) {
  // OnException is included because a failure inside the exception event itself must also be
  // logged and passed on.
  for (TXMLCollectionEvent event : {ceOnAuthenticate, ceOnException}) {
    collection->EventMethods(event).Methods.push_back(CodeFor(event, "Broken"));
    collection->EventMethods(event).ModuleNames.Add("Payments");
  }
  // A handler of the wrong shape is refused the same way.
  collection->EventMethods(ceOnByPass).Methods.push_back(CodeFor(ceOnAuthenticate, "Misplaced"));
  // The handler was made for OnAuthenticate, so the cast fails when OnByPass fires and Misplaced
  // is never called. Its module name still appears in the log line.
  collection->EventMethods(ceOnByPass).ModuleNames.Add("Payments");
  // Message is what the caller catches and Line is the whole log text. The two are kept apart: the
  // line tells where the failure happened and in which module, without repeating the message.
  const struct {
    TXMLCollectionEvent Event;
    const char* Message;
    const char* Line;
  } cases[] = {
      {ceOnAuthenticate, "handler failed", "TXMLApplication.CheckAuthentication.DoAuthenticate - Payments\r\n"},
      {ceOnException, "handler failed",
       "TXMLApplication.GetAvailableXMLCollectionAndDispatchRequest.DoException - Payments\r\n"},
      {ceOnByPass, "Invalid class typecast", "TXMLApplication.IsByPass.DoByPass - Payments\r\n"},
  };
  for (const auto& c : cases) {
    Ref<TXMLRequest> request = Attach();
    try {
      Fire(c.Event, *collection.get(), request);
      // Reached if Fire returns normally. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "no exception for " << SignatureOf(c.Event);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // Fatal on purpose, because the next line goes through this pointer.
    ASSERT_NE(request->GetLogErrors(), nullptr);
    EXPECT_EQ(request->GetLogErrors()->GetTextStr(), c.Line);
  }
}

TEST_F(CollectionEventsTest, ModuleEventsRunTheirHandlerAndHooks) {
  // The pointer is kept because the module is both passed to the events and given handlers after
  // it has been added.
  TXMLModule* module = testing::NewModule<OrdersEvents>();
  collection->Add(module);
  THookTable hooks;
  // Hooks on a module's events are keyed by the module's own name, Orders, where the collection's
  // events use XMLCollection.
  for (const char* signature : {"Orders.BeforeDispatch", "Orders.AfterDispatch"})
    hooks.emplace(signature, std::make_shared<const std::vector<THookItem>>(std::vector<THookItem>{Hook("HookM")}));
  application->SetHooks(std::move(hooks));

  // Without OnBeforeDispatch none of the module's BeforeDispatch hooks run; its AfterDispatch hooks do.
  Ref<TXMLRequest> request = Attach();
  request->GetContext()->SetValue("Report.HookM", "1");
  bool handled = false;
  ExecuteXMLModuleBeforeDispatch(*collection.get(), request, *module, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(request->GetContext()->GetValue("Ran"), "");
  // The flag is still false from the call above, so the true result can only come from HookM's
  // report.
  ExecuteXMLModuleAfterDispatch(*collection.get(), request, *module, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(RanOf(request), "HookM");

  // With handlers: BeforeDispatch gets the module as Sender, AfterDispatch the application.
  std::vector<TObject*> senders;
  module->OnBeforeDispatch = [&](TObject* Sender, bool&) { senders.push_back(Sender); };
  module->OnAfterDispatch = [&](TObject* Sender, bool& Handled) {
    senders.push_back(Sender);
    Handled = true;
  };
  // The new request has no Report.HookM, so the hook runs without reporting. That leaves
  // OnAfterDispatch as the one that sets the flag below.
  request = Attach();
  handled = false;
  ExecuteXMLModuleBeforeDispatch(*collection.get(), request, *module, handled);
  EXPECT_FALSE(handled) << "the hook did not report";
  EXPECT_EQ(RanOf(request), "HookM");
  ExecuteXMLModuleAfterDispatch(*collection.get(), request, *module, handled);
  EXPECT_TRUE(handled);
  // Both calls added their Sender, in order: first the module, then the application.
  EXPECT_EQ(senders, (std::vector<TObject*>{module, &*application}));

  module->OnBeforeDispatch = [](TObject*, bool&) { throw Exception("module failed"); };
  request = Attach();
  // The exception still reaches the caller after its line has been logged. That line names the
  // step alone, with no module after it.
  EXPECT_THROW(ExecuteXMLModuleBeforeDispatch(*collection.get(), request, *module, handled), Exception);
  ASSERT_NE(request->GetLogErrors(), nullptr);
  EXPECT_EQ(request->GetLogErrors()->GetTextStr(),
            "TXMLApplication.XMLCollectionDispatchRequest.ExecuteXMLModuleBeforeDispatch\r\n");
}

}  // namespace
}  // namespace voxa
