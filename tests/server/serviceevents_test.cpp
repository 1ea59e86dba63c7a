// Service events: the order in which event components, compiled handlers, JScript handlers and
// hooks serve each event of a run, and where Handled and Skip stop it; bindings read from the
// service's configuration; the ExceptionAction redirect. Hooks are noted by the collection (the
// hook runner has its own tests) except in the last test, which runs real hook services.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/XMLCursor.h"
#include "request/XMLRequest.h"
#include "server/XMLComponent.h"
#include "tests/server/DescribedModules.h"
#include "tests/server/ServiceRunFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;
using testing::Note;
using testing::Stops;

// The shop module: Orders has a compiled handler on every event it serves; Watch1 and Watch2
// are event components; Plain has no handler at all; Audit is the hook service of the last test.
class TShopWM : public TXMLModule {
 public:
  explicit TShopWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TShopWM"; }
  // The description binds handlers by name: a component's event list gives strings such as
  // OrdersBeforeXSL, and Handlers maps each string to its method. A handler renamed in one place
  // only is no longer found. AuditAfterZIRUzud is listed in Handlers but belongs to no component's
  // events, so it runs only when a configuration names it.
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TShopWM",
        .Parent = &TXMLModule::Description(),
        .Name = "ShopWM",
        .Components = {{"TNotingCollectionEvents", "Watch1", {}},
                       {"TNotingCollectionEvents", "Watch2", {}},
                       {"TXMLComponent",
                        "Orders",
                        {{"ZIRUzud", "orders.ziruzud"}},
                        {{"BeforeXMLService", "OrdersBeforeXMLService"},
                         {"BeforeZIRUzud", "OrdersBeforeZIRUzud"},
                         {"AfterZIRUzud", "OrdersAfterZIRUzud"},
                         {"BeforeXSL", "OrdersBeforeXSL"},
                         {"AfterXSL", "OrdersAfterXSL"},
                         {"AfterXMLService", "OrdersAfterXMLService"},
                         {"OnException", "OrdersException"}}},
                       {"TXMLComponent", "Plain", {{"ZIRUzud", "plain.ziruzud"}}},
                       {"TXMLComponent", "Audit", {{"ZIRUzud", "audit.ziruzud"}}}},
        .Handlers = {Handler<&TShopWM::OrdersBeforeXMLService>("OrdersBeforeXMLService"),
                     Handler<&TShopWM::OrdersBeforeZIRUzud>("OrdersBeforeZIRUzud"),
                     Handler<&TShopWM::OrdersAfterZIRUzud>("OrdersAfterZIRUzud"),
                     Handler<&TShopWM::AuditAfterZIRUzud>("AuditAfterZIRUzud"),
                     Handler<&TShopWM::OrdersBeforeXSL>("OrdersBeforeXSL"),
                     Handler<&TShopWM::OrdersAfterXSL>("OrdersAfterXSL"),
                     Handler<&TShopWM::OrdersAfterXMLService>("OrdersAfterXMLService"),
                     Handler<&TShopWM::OrdersException>("OrdersException")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }

  // The context is looked up through the collection on each call, so the module must have been
  // added to a collection that has its request before any handler fires.
  Ref<IXMLContext> Context() const { return GetXMLCollection()->GetXMLRequest()->GetContext(); }

  // A compiled handler can answer in two ways, through the Handled parameter or through the
  // service itself. Each has its own Stop name, so that the tests can show both have the same
  // effect.
  void OrdersBeforeXMLService(TObject*, const Ref<IXMLService>& Service, bool& Handled) {
    Note(Context(), "code:BeforeXMLService");
    if (Stops(Context(), "code:BeforeXMLService")) Handled = true;
    if (Stops(Context(), "code:BeforeXMLService.SetHandled")) Service->SetHandled(true);
  }
  void OrdersBeforeZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&, bool&) {
    Note(Context(), "code:BeforeZIRUzud");
  }
  // The note comes before the throw, so a failing run still shows this handler. By then the gram
  // has written Step, which is why a failed run has an output document, and the script and hook of
  // the same event are not reached.
  void OrdersAfterZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
    Note(Context(), "code:AfterZIRUzud");
    if (Context()->GetValue("Fail") == "1") throw EUser("stock is empty");
  }
  // Notes a text different from OrdersAfterZIRUzud, so the order shows which of the two was bound.
  void AuditAfterZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
    Note(Context(), "code:AuditAfterZIRUzud");
  }
  void OrdersBeforeXSL(TObject*, const Ref<IXMLService>&, const Ref<IXMLCursor>& Document) {
    Note(Context(), "code:BeforeXSL(" + Document->GetName() + ")");
  }
  void OrdersAfterXSL(TObject*, const Ref<IXMLService>&, const std::string& Text) {
    Note(Context(), "code:AfterXSL(" + Text + ")");
  }
  void OrdersAfterXMLService(TObject*, const Ref<IXMLService>&) { Note(Context(), "code:AfterXMLService"); }
  void OrdersException(TObject*, const Ref<IXMLService>&, const std::string& ClassName, const std::string& Message,
                       bool& Handled) {
    Note(Context(), "code:OnException(" + ClassName + ": " + Message + ")");
    if (Stops(Context(), "code:OnException")) Handled = true;
  }
};

// Notes each hook signature the service and its gram raise, and answers for the hook that the
// context's "Stop" names.
class TNotingCollection : public TXMLCollection {
 public:
  // A hook answers through a context value named after its signature. Signatures of the collection
  // end in Skip, as in XMLCollection.OnExecuteXMLService.Skip, and those of a service in Handled,
  // as in Orders.BeforeXMLService.Handled.
  void ExecuteHooks(const std::string& Signature, const Ref<IXMLCursor>& InputDoc,
                    const Ref<IXMLCursor>& OutputDoc) override {
    if (RunRealHooks) return TXMLCollection::ExecuteHooks(Signature, InputDoc, OutputDoc);
    const Ref<IXMLContext> context = GetXMLRequest()->GetContext();
    // Noted before the answer is given, so the hook that stops an event is itself part of the
    // order.
    Note(context, "hook:" + Signature);
    if (Stops(context, "hook:" + Signature))
      context->SetValue(Signature + (Signature.starts_with("XMLCollection.") ? ".Skip" : ".Handled"), "1");
  }
  bool RunRealHooks = false;
};

// The scripts append to the same context value Order, with the same single space, as the compiled
// handlers and hooks do, so one string shows how all of them interleave. They get no Handled
// parameter and answer with service.SetHandled instead. AfterXSL receives no text, so its note has
// none.
constexpr const char* kScripts = R"JS(
  function Note(text) {
    var order = Context.GetValue('Order');
    Context.SetValue('Order', order == '' ? text : order + ' ' + text);
  }
  function Stops(who) { return Context.GetValue('Stop') == who; }
  function BeforeXMLService(service) {
    Note('script:BeforeXMLService');
    if (Stops('script:BeforeXMLService')) service.SetHandled(true);
  }
  function BeforeZIRUzud(gram, input, output) { Note('script:BeforeZIRUzud'); }
  function AfterZIRUzud(gram, input, output) { Note('script:AfterZIRUzud'); }
  function BeforeXSL(service, document) { Note('script:BeforeXSL(' + document.Name + ')'); }
  function AfterXSL(service) { Note('script:AfterXSL'); }
  function AfterXMLService(service) { Note('script:AfterXMLService(' + service.GetName() + ')'); }
  function OnException(service, className, message) {
    Note('script:OnException(' + className + ': ' + message + ')');
    if (Stops('script:OnException')) service.SetHandled(true);
  })JS";

// An Events/Event definition of the service's configuration.
std::string EventDefinition(const std::string& Event, const std::string& Script, const std::string& Module,
                            const std::string& Method, const std::string& File = "") {
  // The tests use Script 1 for a JScript function, found by MethodName in FileName, and Script 0
  // for a compiled handler of Module. The values go into the XML unescaped, so they must not
  // contain markup characters.
  return "<Event><Name>" + Event + "</Name><Script>" + Script + "</Script><Language>JScript</Language><Module>" +
         Module + "</Module><MethodName>" + Method + "</MethodName><FileName>" + File + "</FileName></Event>";
}

// Empty Definitions give an Events element without entries. Binding that leaves a service with its
// component's own handlers and the registered hooks, but no scripts.
Ref<IXMLCursor> Configuration(const std::string& Definitions) {
  Ref<IXMLCursor> config = NewXMLCursor();
  config->LoadXML("<XMLService><Events>" + Definitions + "</Events></XMLService>");
  return config;
}

// One request, one collection and one shop module per test. Handlers, scripts and hooks all talk
// to the test through the request's context: Stop names the one that shall answer, Fail makes the
// gram's After handler throw, and Order collects the notes.
class ServiceEventsTest : public ::testing::Test {
 protected:
  // The order matters: classes are registered before the module that names them is created, files
  // are written before a run needs them, and the hook table and the request are in place before
  // the services are bound.
  void SetUp() override {
    testing::RegisterServiceTestClasses();
    // The single step named Step adds an element of that name to the output, which the tests look
    // for. Plain's gram fails with its own message instead, so that service needs no handler to
    // make it fail.
    testing::WriteFile(dir / "orders.ziruzud", R"(<ZIRUzud><TestNote Name="Step"/></ZIRUzud>)");
    testing::WriteFile(dir / "plain.ziruzud", R"(<ZIRUzud><TestFail Name="Broken" Message="no stock"/></ZIRUzud>)");
    testing::WriteFile(dir / "audit.ziruzud", R"(<ZIRUzud><TestNote Name="Audited"/></ZIRUzud>)");
    testing::WriteFile(dir / "events.js", kScripts);
    // Hooks registered for every signature, so that binding sees them.
    THookTable hooks;
    // Each signature gets a list with one blank item. Its content does not matter while
    // TNotingCollection notes the signature instead of running the hook.
    for (const char* signature :
         {"XMLCollection.OnExecuteXMLService", "Orders.BeforeXMLService", "Orders.BeforeZIRUzud",
          "Orders.AfterZIRUzud", "Orders.BeforeXSL", "Orders.AfterXSL", "Orders.AfterXMLService",
          "Orders.OnException", "Plain.BeforeXMLService", "Plain.OnException"})
      hooks.emplace(signature, std::make_shared<const std::vector<THookItem>>(std::vector<THookItem>{{}}));
    // The table must be set before BindEvents below; a test that changes it has to bind the
    // service again.
    application->SetHooks(std::move(hooks));
    collection->SetXMLRequest(request);
    module = TXMLModule::Create<TShopWM>(nullptr);
    collection->Add(module);
    // The description gives the grams as bare file names, so each service needs the temporary
    // folder as its base.
    for (const char* name : {"Orders", "Plain", "Audit"}) Service(name).SetBaseDir(dir.Path().string());
    // Each event name is also the name of its function in events.js, so one loop binds all seven
    // events of Orders to scripts.
    std::string scripts;
    for (const char* event : {"BeforeXMLService", "BeforeZIRUzud", "AfterZIRUzud", "BeforeXSL", "AfterXSL",
                              "AfterXMLService", "OnException"})
      scripts += EventDefinition(event, "1", "Shop", event, "events.js");
    // This replaces nothing in the module's description: Orders now has a compiled handler, a
    // script and a hook on its events, while Plain has hooks alone.
    Service("Orders").BindEvents(Configuration(scripts));
    Service("Plain").BindEvents(Configuration(""));
  }

  // The cast is to a reference, so a component of another kind raises std::bad_cast rather than
  // giving a null pointer.
  TXMLService& Service(const std::string& Name) {
    return dynamic_cast<TCustomXMLComponent&>(*module->FindComponent(Name)).GetXMLService();
  }
  // Runs Orders with the given context values; the order noted.
  std::string Run(const std::string& Stop, const std::string& Fail = "") {
    // Stop and Fail are set anew on each call, but stay in the context afterwards; code that
    // starts a service directly after Run still runs under them.
    Context()->SetValue("Order", "");
    Context()->SetValue("Stop", Stop);
    Context()->SetValue("Fail", Fail);
    // If CreateDocument throws, result keeps the document of the run before, and Order must be
    // read from the context because nothing is returned.
    result = Service("Orders").CreateDocument(nullptr, nullptr);
    return Context()->GetValue("Order");
  }
  Ref<IXMLContext> Context() const { return request->GetContext(); }

  // Members are built in this order and destroyed in reverse: application takes its path from dir,
  // so dir must come first, and the folder outlives the objects that use its files.
  testing::TempDir dir{"serviceevents"};
  CurrentApplication application{dir.Path().string()};
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  CollectionHolder<TNotingCollection> collection;
  // Created without an owner and handed to the collection in SetUp; the fixture keeps the pointer
  // only to find components and does not delete it.
  TXMLModule* module = nullptr;
  Ref<IXMLCursor> result;
};

// These four constants are pieces of the expected order, joined by single spaces. They follow the
// course of a run: the collection's event, BeforeXMLService, the gram with its events,
// AfterXMLService.
constexpr const char* kCollectionEvent =
    "component:Watch1(Orders) component:Watch2(Orders) hook:XMLCollection.OnExecuteXMLService";
constexpr const char* kBeforeXMLService =
    "code:BeforeXMLService script:BeforeXMLService hook:Orders.BeforeXMLService";
// Ends at the compiled After handler because a failing run breaks off there. A successful run goes
// on with the script and the hook, which the test appends.
constexpr const char* kGram =
    "code:BeforeZIRUzud script:BeforeZIRUzud hook:Orders.BeforeZIRUzud gram:Step code:AfterZIRUzud";
constexpr const char* kAfterXMLService =
    "code:AfterXMLService script:AfterXMLService(Orders) hook:Orders.AfterXMLService";

TEST_F(ServiceEventsTest, HandlersServeEachEventInOrderUntilOneStopsIt) {
  const std::string all = std::string(kCollectionEvent) + " " + kBeforeXMLService + " " + kGram +
                          " script:AfterZIRUzud hook:Orders.AfterZIRUzud " + kAfterXMLService;
  // A handled BeforeXMLService leaves out the gram and its events, yet AfterXMLService is still
  // served. A skip at the collection's event comes earlier and leaves out both.
  const std::string handledEarly = std::string(kCollectionEvent) + " code:BeforeXMLService " + kAfterXMLService;
  const std::string handledLate = std::string(kCollectionEvent) + " " + kBeforeXMLService + " " + kAfterXMLService;
  struct Case {
    const char* stop;
    std::string order;
    bool result;  // the run built its output document
  };
  const Case cases[] = {
      {"", all, true},
      // The first event component that sets Skip ends the loop; the collection's hooks still run.
      {"component:Watch1", "component:Watch1(Orders) hook:XMLCollection.OnExecuteXMLService", false},
      {"hook:XMLCollection.OnExecuteXMLService", kCollectionEvent, false},
      // A compiled handler that handles BeforeXMLService skips the script and the hooks.
      {"code:BeforeXMLService", handledEarly, false},
      {"code:BeforeXMLService.SetHandled", handledEarly, false},
      // A script's answer does not keep the hooks from running; a hook's answer counts as well.
      {"script:BeforeXMLService", handledLate, false},
      {"hook:Orders.BeforeXMLService", handledLate, false},
  };
  // Run comes first in each round because it sets result. A skipped or handled run returns a null
  // document, so the previous round's one cannot pass for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    EXPECT_EQ(Run(c.stop), c.order);
    EXPECT_EQ(static_cast<bool>(result), c.result);
  }
  // The gram wrote into the new output document.
  Run("");
  ASSERT_TRUE(result);
  // An empty value alone says little about the element, so the count proves that Step is there,
  // and only once after all the runs above, as each run starts a new document.
  EXPECT_EQ(result->GetValue("/document/Step"), "");
  EXPECT_EQ(result->Select("/document/Step")->GetCount(), 1);

  // The stylesheet events, fired by rendering, cannot stop anything.
  Context()->SetValue("Order", "");
  // The events are fired by hand, without a stylesheet. The document passed is the root element,
  // so the notes show its name, while the text of AfterXSL reaches the compiled handler only.
  Service("Orders").DoBeforeXSL(result->Select("/document"));
  Service("Orders").DoAfterXSL("<p/>");
  EXPECT_EQ(Context()->GetValue("Order"),
            "code:BeforeXSL(document) script:BeforeXSL(document) hook:Orders.BeforeXSL code:AfterXSL(<p/>) "
            "script:AfterXSL hook:Orders.AfterXSL");
}

TEST_F(ServiceEventsTest, AFailedRunGoesToTheExceptionHandlersUntilOneHandlesIt) {
  // The common start of every failing run here. AfterXMLService never follows it: a failed run
  // does not reach that event, even when the failure is handled.
  const std::string failed = std::string(kCollectionEvent) + " " + kBeforeXMLService + " " + kGram;
  const std::string code = " code:OnException(EUser: stock is empty)";
  const std::string rest = " script:OnException(EUser: stock is empty) hook:Orders.OnException";
  // OnException follows the same rule as BeforeXMLService: a compiled handler that answers keeps
  // script and hook from running, whereas a script's answer still lets the hook run, so the next
  // two orders are equal.
  EXPECT_EQ(Run("code:OnException", "1"), failed + code);
  // A handled failure returns the output document the run had.
  EXPECT_TRUE(result);
  EXPECT_EQ(Run("script:OnException", "1"), failed + code + rest);
  EXPECT_EQ(Run("hook:Orders.OnException", "1"), failed + code + rest);

  // The handled failures above went through the same request, so the log is emptied to make its
  // last entry belong to the run that follows.
  request->ClearErrors();
  try {
    // Nobody answers this time, so the exception comes out of CreateDocument with its own type and
    // message after all three handlers were asked.
    Run("", "1");
    FAIL() << "not raised";
  } catch (const EUser& e) {
    EXPECT_EQ(e.Message(), "stock is empty");
  }
  EXPECT_EQ(Context()->GetValue("Order"), failed + code + rest);
  const TWideStrings& errors = *request->GetLogErrors();
  EXPECT_EQ(errors.Get(errors.GetCount() - 1), "TXMLService.CreateDocument - Name=Orders");
  // The service must be taken off the stack when an exception leaves it too, or later services of
  // the request would seem nested in it.
  EXPECT_EQ(request->GetServiceStack().GetCount(), 0);

  // A hook alone serves a service that has no handler of its own.
  Context()->SetValue("Order", "");
  Context()->SetValue("Stop", "hook:Plain.OnException");
  // Plain's gram raises its own error, so the Fail value does not matter here. If the hook's
  // answer were not honoured, the exception would leave this call and fail the test.
  Service("Plain").CreateDocument(nullptr, nullptr);
  EXPECT_EQ(Context()->GetValue("Order"),
            std::string("component:Watch1(Plain) component:Watch2(Plain) hook:XMLCollection.OnExecuteXMLService "
                        "hook:Plain.BeforeXMLService hook:Plain.OnException"));
}

// With an ExceptionAction set, a failure becomes a redirect: the action goes into NextAction, the
// message into VOXA_Exception, and no OnException handler is asked. The value in the context is
// tried first, then the service's own.
TEST_F(ServiceEventsTest, AnExceptionActionTakesOverBeforeAnyHandler) {
  Context()->SetValue("ExceptionAction", "ShowError");
  Context()->SetValue("VOXA_Pivot", "ITEM");
  Context()->SetValue("InputDoc", "<Input/>");
  // The order ends with the compiled After handler that threw. Any OnException note behind it
  // would show that a handler was asked despite the redirect.
  EXPECT_EQ(Run("", "1"), std::string(kCollectionEvent) + " " + kBeforeXMLService + " " + kGram);
  EXPECT_TRUE(result);
  EXPECT_EQ(Context()->GetValue("NextAction"), "ShowError");
  EXPECT_EQ(Context()->GetValue("VOXA_Exception"), "stock is empty");
  // The run's one-shot values are gone, also after a failure.
  EXPECT_EQ(Context()->GetValue("VOXA_Pivot"), "");
  EXPECT_EQ(Context()->GetValue("InputDoc"), "");

  // As the request's action, the service's own ExceptionAction redirects, and the output that
  // exists is rendered.
  Context()->SetValue("ExceptionAction", "");
  // Emptied so that the check below sees what Execute writes and not the ShowError left by the
  // first run.
  Context()->SetValue("NextAction", "");
  Context()->SetValue("Order", "");
  Service("Orders").SetExceptionAction("OrderError");
  // The next action for a normal end. The run must finish with OrderError instead, which shows
  // that the exception's action wins.
  Service("Orders").SetNextAction("OrderList");
  // Fail is still 1 from the Run above, so this run throws at the same place, after Step was
  // written. That element is what the rendered content is searched for.
  Service("Orders").Execute();
  EXPECT_EQ(Context()->GetValue("NextAction"), "OrderError");
  EXPECT_EQ(Context()->GetValue("VOXA_Exception"), "stock is empty");
  EXPECT_NE(request->GetContent().find("<Step/>"), std::string::npos) << request->GetContent();
}

// Binding again replaces the configuration of SetUp, so the scripts are gone. Of the compiled
// handlers, AfterZIRUzud now goes to AuditAfterZIRUzud, and the two events that the configuration
// does not name keep theirs.
TEST_F(ServiceEventsTest, AConfiguredCompiledHandlerReplacesTheComponentsOne) {
  // Orders' gram is not built yet, so the binding reaches it.
  Service("Orders").BindEvents(Configuration(EventDefinition("AfterZIRUzud", "0", "ShopWM", "AuditAfterZIRUzud") +
                                             EventDefinition("AfterXMLService", "0", "", "NoSuchHandler")));
  // The name NoSuchHandler matches no method: the event ends up without a compiled handler,
  // neither the configured one nor OrdersAfterXMLService, and the run goes on to its hook without
  // an error.
  EXPECT_EQ(Run(""), std::string(kCollectionEvent) + " code:BeforeXMLService hook:Orders.BeforeXMLService " +
                         "code:BeforeZIRUzud hook:Orders.BeforeZIRUzud gram:Step code:AuditAfterZIRUzud " +
                         "hook:Orders.AfterZIRUzud hook:Orders.AfterXMLService");
}

TEST_F(ServiceEventsTest, HookServicesRunOnTheRunsDocuments) {
  // ServiceName is the service the hook runs, and ContainerName the element that receives its
  // output, checked below as /document/Audit.
  THookItem audit;
  audit.ServiceName = "Audit";
  audit.HookName = "audit";
  audit.ContainerName = "Audit";
  THookTable hooks;
  // The new table has this one signature only, so none of the hooks registered in SetUp take part.
  hooks.emplace("Orders.AfterZIRUzud", std::make_shared<const std::vector<THookItem>>(std::vector<THookItem>{audit}));
  application->SetHooks(std::move(hooks));
  collection->RunRealHooks = true;
  // The services were bound to the old table in SetUp. Binding again picks up the new one and also
  // drops the scripts, which keeps the expected order short.
  Service("Orders").BindEvents(Configuration(""));

  // The hook's service is a full run of its own, nested between the gram and AfterXMLService of
  // Orders, so the event components are asked a second time, now for Audit. No hook notes appear,
  // since the collection passes real hooks on without noting them.
  EXPECT_EQ(Run(""), "component:Watch1(Orders) component:Watch2(Orders) code:BeforeXMLService code:BeforeZIRUzud "
                     "gram:Step code:AfterZIRUzud component:Watch1(Audit) component:Watch2(Audit) gram:Audited "
                     "code:AfterXMLService");
  ASSERT_TRUE(result);
  // The hook wrote into a container of its own inside the run's output.
  EXPECT_EQ(result->Select("/document/Audit/Audited")->GetCount(), 1);
  // Both the outer service and the nested one must have left the stack.
  EXPECT_EQ(request->GetServiceStack().GetCount(), 0);
}

}  // namespace
}  // namespace voxa
