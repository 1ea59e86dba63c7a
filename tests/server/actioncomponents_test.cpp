// The action components: properties kept in the owned service, file-name normalisation, the
// published tables, event connection and the dispatchers of TXMLComponent and BusinessService
// (flags passed back, argument objects reused and emptied), and the service's life.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/XMLCursor.h"
#include "server/BusinessService.h"
#include "server/ComponentClasses.h"
#include "server/PublishedTable.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"
#include "tests/support/StubCollection.h"
#include "ziruzud/ZIRUzud.h"

namespace voxa {
namespace {

// A plain data module: a container that is not a TXMLModule.
using TPlainDataModule = TComponent;

// The component has no storage of its own for these values. A reference to its service is taken
// once and the later checks read through it, so they would also fail if a setter replaced the
// service instead of changing it.
TEST(ActionComponents, PropertiesLiveInTheServiceAndInputParamsAreCopied) {
  TPlainDataModule owner(nullptr);
  // Owned by the stack object above, so the test has no delete for it; a component made with a
  // null owner needs a holder or automatic storage instead.
  auto* component = new TXMLComponent(&owner);
  TComponent* asComponent = component;
  asComponent->SetName("Orders");  // through the base: the name setter is virtual
  TXMLService& service = component->GetXMLService();
  EXPECT_EQ(service.GetName(), "Orders");
  component->SetName("OrderList");
  EXPECT_EQ(service.GetName(), "OrderList");

  TWideStrings params;
  params.Add("CustomerID");
  component->SetInputParams(params);
  // Added after SetInputParams to tell a copy from a shared list: the service must still hold one
  // entry, where a shared list would show two.
  params.Add("Later");
  ASSERT_EQ(service.GetInputParams().GetCount(), 1);
  EXPECT_EQ(service.GetInputParams().Get(0), "CustomerID");

  component->SetDataSource("Main");
  component->SetNextAction("Next");
  component->SetExceptionAction("Failed");
  component->SetScope(scPrivate);
  // The folder keeps its leading slash here, unlike the names given to SetZIRUzud, SetXSL and
  // SetPreXSL, which the next test covers.
  component->SetBaseDir("/srv/app/Orders/");
  EXPECT_EQ(service.GetDataSource(), "Main");
  EXPECT_EQ(service.GetNextAction(), "Next");
  EXPECT_EQ(service.GetExceptionAction(), "Failed");
  EXPECT_EQ(service.GetScope(), scPrivate);
  EXPECT_EQ(service.GetBaseDir(), "/srv/app/Orders/");
}

// One leading separator is dropped so that the name becomes relative; separators further in keep
// their kind. A name with a drive part stays whole, and a double leading separator counts as one.
// So "/Orders/List.ziruzud" becomes "Orders/List.ziruzud", while "//server/share/List.ziruzud" is
// unchanged.
TEST(ActionComponents, FileNamesLoseALeadingSeparatorUnlessTheyHaveADrive) {
  // The backslashes are doubled by C++ escaping: the first row is really \Orders\List.ziruzud, and
  // the lone separator is a single character, which leaves an empty name.
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"\\Orders\\List.ziruzud", "Orders\\List.ziruzud"},
      {"/Orders/List.ziruzud", "Orders/List.ziruzud"},
      {"Orders/List.ziruzud", "Orders/List.ziruzud"},
      {"C:\\Orders\\List.ziruzud", "C:\\Orders\\List.ziruzud"},
      {"\\\\server\\share\\List.ziruzud", "\\\\server\\share\\List.ziruzud"},  // UNC: has a drive part
      {"//server/share/List.ziruzud", "//server/share/List.ziruzud"},
      {"\\", ""},
      {"", ""},
  };
  // One component serves all the rows, so a setter must also replace what the row before left. The
  // row with the lone separator shows this: it has to turn the stored share path into an empty
  // name.
  TXMLComponent component(nullptr);
  for (const auto& c : cases) {
    component.SetZIRUzud(c.given);
    component.SetXSL(c.given);
    component.SetPreXSL(c.given);
    EXPECT_EQ(component.GetXMLService().GetZIRUzudName(), c.kept) << c.given;
    EXPECT_EQ(component.GetXMLService().GetXSL(), c.kept) << c.given;
    EXPECT_EQ(component.GetXMLService().GetPreXSL(), c.kept) << c.given;
  }
}

// The lists are compared as whole vectors, so adding, removing or moving a published name fails
// here even when setting and reading by name would still work.
TEST(ActionComponents, PublishedTablesKeepTheirOrderAndRefuseUnknownNames) {
  // Generic so that it reads both the property items and the event items; it needs only a Name
  // member from them.
  auto names = [](const auto& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.Name);
    return out;
  };
  const std::vector<std::string> xmlComponentProperties{"Name", "DataSource", "ExceptionAction", "InputParams",
                                                        "NextAction", "XSL", "Scope", "ZIRUzud"};
  EXPECT_EQ(names(TXMLComponent::Published().Properties()), xmlComponentProperties);
  EXPECT_EQ(names(TXMLComponent::Published().Events()),
            (std::vector<std::string>{"BeforeXMLService", "BeforeZIRUzud", "BeforeInstruction",
                                      "BeforeInternalInstruction", "AfterInternalInstruction", "AfterInstruction",
                                      "AfterZIRUzud", "BeforeXSL", "AfterXSL", "AfterXMLService", "OnException",
                                      "OnCompensate", "OnAbort"}));
  const std::vector<std::string> businessProperties{"Name", "DataSource", "ExceptionAction", "InputParams",
                                                    "NextAction", "Scope", "ZIRUzud"};
  const std::vector<std::string> businessEvents{"BeforeXMLService", "BeforeZIRUzud", "BeforeInstruction",
                                                "BeforeInternalInstruction", "AfterInternalInstruction",
                                                "AfterInstruction", "AfterZIRUzud", "AfterXMLService",
                                                "OnException", "OnCompensate", "OnAbort"};
  EXPECT_EQ(names(BusinessService::Published().Properties()), businessProperties);
  EXPECT_EQ(names(BusinessService::Published().Events()), businessEvents);
  // WebForm's expected lists are BusinessService's with the stylesheet entries appended: 7 + 1
  // properties and 11 + 2 events. That gives the same names as TXMLComponent in another order,
  // since there XSL stands before Scope and the XSL events before AfterXMLService.
  std::vector<std::string> webFormProperties = businessProperties, webFormEvents = businessEvents;
  webFormProperties.push_back("XSL");
  webFormEvents.insert(webFormEvents.end(), {"BeforeXSL", "AfterXSL"});
  EXPECT_EQ(names(WebForm::Published().Properties()), webFormProperties);
  EXPECT_EQ(names(WebForm::Published().Events()), webFormEvents);

  // The text forms: a list as CR LF-ended lines, the scope by its name (letter case ignored).
  WebForm form(nullptr);
  const TPublishedTable& table = WebForm::Published();
  // The property name is matched without regard to letter case as well. The line end after B
  // closes the second entry and does not start a third, hence the count of 2.
  table.SetProperty(form, "inputparams", "A\r\nB\r\n");
  table.SetProperty(form, "Scope", "SCPROTECTED");
  // Setting by name goes through the same normalisation as the direct setter, which is why the
  // value reads back below without its leading slash.
  table.SetProperty(form, "XSL", "/Forms/Order.xsl");
  EXPECT_EQ(form.GetInputParams().GetCount(), 2);
  EXPECT_EQ(form.GetScope(), scProtected);
  EXPECT_EQ(table.GetProperty(form, "Scope"), "scProtected");
  EXPECT_EQ(table.GetProperty(form, "XSL"), "Forms/Order.xsl");
  // An unknown scope name is refused with an exception and does not fall back to some default
  // scope.
  EXPECT_THROW(table.SetProperty(form, "Scope", "scEverywhere"), Exception);
  try {
    // The setter exists on the component, as the file-name test uses it on TXMLComponent, but
    // publication decides what can be set by name. The message is checked too, so a plain
    // EXPECT_THROW would not be enough.
    table.SetProperty(form, "PreXSL", "x.xsl");  // not published
    FAIL() << "an unpublished property was set";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "WebForm.PreXSL: property not found");
  }
  // A BusinessService publishes neither the stylesheet nor its events.
  BusinessService service(nullptr);
  EXPECT_THROW(BusinessService::Published().SetProperty(service, "XSL", "x.xsl"), Exception);
  // The handler passed is empty, and the call must throw all the same: the refusal depends on the
  // event's name, not on what would be bound.
  EXPECT_THROW(BusinessService::Published().SetEvent(service, "BeforeXSL", TMethod()), Exception);
}

TEST(ActionComponents, TheServerRegistersItsActionComponentClasses) {
  TPlainDataModule owner(nullptr);
  for (const char* name : {"TXMLComponent", "BusinessService", "WebForm"}) {
    const TComponentClass& cls = GetComponentClass(name);
    // The new component belongs to the owner above, so the three made in this loop go away with
    // it.
    TComponent* made = cls.Create(&owner);
    EXPECT_STREQ(made->ClassName(), name);
    EXPECT_NE(dynamic_cast<TCustomXMLComponent*>(made), nullptr) << name;
    // Addresses are compared, not contents: the table looked up from an instance and the one
    // registered for its class must be the same object. A Published function that built a new
    // table on each call would fail here.
    EXPECT_EQ(&GetPublishedTable(*made), &cls.Published()) << name;
  }
}

// A BeforeZIRUzud handler that sets Skip (each component kind its own way) skips the rest of
// the gram's run: AfterZIRUzud does not fire. The gram gets the service's handlers, as the
// service gives them at preparation.
TEST(ActionComponents, SkipFromEitherHandlerShapeSkipsTheGram) {
  // Needed only to prepare the gram; the component itself is not attached to it.
  const auto collection = MakeRef<testing::TStubCollection>();
  for (bool business : {false, true}) {
    for (bool skip : {false, true}) {
      // Declared before the component because the handlers hold a reference to it: locals are
      // destroyed in reverse order, so it outlives them.
      bool afterRan = false;
      std::unique_ptr<TCustomXMLComponent> component;
      if (business) {
        // The typed pointer is needed while the handlers are assigned, as their signatures differ
        // between the two classes; ownership then passes to the base-class pointer.
        auto* c = new BusinessService(nullptr);
        c->BeforeZIRUzud = [&](const Ref<IZIRUzud>&, TBeforeZIRUzudEventArgs& e) { e.Skip = skip; };
        c->AfterZIRUzud = [&](const Ref<IZIRUzud>&, TAfterZIRUzudEventArgs&) { afterRan = true; };
        component.reset(c);
      } else {
        auto* c = new TXMLComponent(nullptr);
        c->BeforeZIRUzud = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                               bool& Skip) { Skip = skip; };
        c->AfterZIRUzud = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
          afterRan = true;
        };
        component.reset(c);
      }
      // This pair stands in for reading a configuration. It must come before the handlers are
      // copied to the gram below, or the gram would receive empty ones and AfterZIRUzud would not
      // fire even with skip false.
      component->Loading();
      component->EndLoading();  // Loaded connects the events
      const TXMLService& service = component->GetXMLService();
      Ref<TZIRUzud> gram = MakeRef<TZIRUzud>();
      // The gram takes copies of the service's handlers, so a later ConnectEvents on the component
      // would not change what this gram calls.
      gram->OnBeforeZIRUzud = service.OnBeforeZIRUzud;
      gram->OnAfterZIRUzud = service.OnAfterZIRUzud;
      gram->Prepare(collection, nullptr);
      gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
      gram->Free();
      EXPECT_EQ(afterRan, !skip) << (business ? "BusinessService" : "TXMLComponent") << " skip=" << skip;
    }
  }
}

TEST(ActionComponents, OnlyAssignedEventsReachTheService) {
  TXMLComponent component(nullptr);
  component.AfterXMLService = [](TObject*, const Ref<IXMLService>&) {};
  // Called directly, without the loading steps, since connecting depends only on which handlers
  // are assigned at this moment.
  component.ConnectEvents();
  const TXMLService& service = component.GetXMLService();
  EXPECT_TRUE(service.OnAfterXMLService);
  EXPECT_FALSE(service.OnBeforeXMLService);
  EXPECT_FALSE(service.OnBeforeZIRUzud);
  EXPECT_FALSE(service.OnException);
  // A handler removed later is disconnected by the next connection.
  component.AfterXMLService = nullptr;
  // Connecting again has to write the empty handlers as well. If it copied only assigned ones, the
  // service would go on calling the handler removed above.
  component.ConnectEvents();
  EXPECT_FALSE(service.OnAfterXMLService);
}

TEST(ActionComponents, DispatchersPassHandledBackAndSeeTheIncomingValue) {
  TXMLComponent plain(nullptr);
  // The result of the comparison is assigned in both directions, so this handler can also turn an
  // incoming true into false, which the second exception call below relies on.
  plain.OnException = [](TObject*, const Ref<IXMLService>&, const std::string& Class, const std::string& Message,
                         bool& Handled) { Handled = Class == "EConvertError" && Message == "bad"; };
  plain.ConnectEvents();
  BusinessService business(nullptr);
  // Records the flag as the handler receives it, before it is flipped, to show that the caller's
  // value goes in as well as coming out.
  std::vector<bool> seen;
  business.BeforeXMLService = [&](const Ref<IXMLService>&, TBeforeXMLServiceEventArgs& e) {
    seen.push_back(e.Handled);
    e.Handled = !e.Handled;
  };
  business.OnException = [](const Ref<IXMLService>&, TXMLExceptionEventArgs& e) {
    e.Handled = e.ExceptionClass == "EConvertError" && e.ExceptionMessage == "bad";
  };
  business.ConnectEvents();

  // The element type is spelled out because the two addresses have different types, from which no
  // common list type could be deduced.
  for (TCustomXMLComponent* component : std::initializer_list<TCustomXMLComponent*>{&plain, &business}) {
    TXMLService& service = component->GetXMLService();
    bool handled = false;
    service.OnException(&service, Ref<IXMLService>(&service), "EConvertError", "bad", handled);
    EXPECT_TRUE(handled) << component->ClassName();
    // The flag is still true from the call before. Only the class name differs now, so false here
    // proves that the handler's answer overwrote it.
    service.OnException(&service, Ref<IXMLService>(&service), "Exception", "bad", handled);
    EXPECT_FALSE(handled) << component->ClassName();
  }
  TXMLService& service = business.GetXMLService();
  // Traced through the flipping handler: the first call receives true and returns false, the
  // second receives that false and returns true, so seen holds true, false.
  bool handled = true;
  service.OnBeforeXMLService(&service, Ref<IXMLService>(&service), handled);
  EXPECT_FALSE(handled);
  service.OnBeforeXMLService(&service, Ref<IXMLService>(&service), handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// The argument object is made once and reused; after each call it holds no document, also
// when the handler raised, while its texts stay until overwritten.
TEST(ActionComponents, BusinessServiceArgumentsAreReusedAndKeepNoDocument) {
  WebForm form(nullptr);
  std::vector<void*> objects;
  // Points at the dispatcher's argument object and is read after the call has returned. That works
  // only because the component keeps the object; with one made per call this pointer would dangle.
  TBeforeZIRUzudEventArgs* kept = nullptr;
  bool raise = false;
  form.BeforeZIRUzud = [&](const Ref<IZIRUzud>&, TBeforeZIRUzudEventArgs& e) {
    objects.push_back(&e);
    kept = &e;
    // The documents must be present while the handler runs; the checks after the call then show
    // that they were removed, not that they were missing from the start.
    EXPECT_TRUE(e.InputDoc && e.OutputDoc);
    if (raise) throw Exception("handler failed");
  };
  TAfterXSLEventArgs* html = nullptr;
  form.AfterXSL = [&](const Ref<IXMLService>&, TAfterXSLEventArgs& e) { html = &e; };
  form.ConnectEvents();
  TXMLService& service = form.GetXMLService();
  const Ref<IXMLCursor> input = MakeRef<TXMLCursor>();
  const Ref<IXMLCursor> output = MakeRef<TXMLCursor>();
  bool skip = false;
  // Sender and gram may be null here because the handler looks at neither; only the two documents
  // matter.
  service.OnBeforeZIRUzud(nullptr, nullptr, input, output, skip);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->InputDoc);
  EXPECT_FALSE(kept->OutputDoc);
  raise = true;
  // The exception must reach the caller, and the documents must be released on that path too.
  // Otherwise the reused object would keep both alive until its next call.
  EXPECT_THROW(service.OnBeforeZIRUzud(nullptr, nullptr, input, output, skip), Exception);
  EXPECT_FALSE(kept->InputDoc);
  EXPECT_FALSE(kept->OutputDoc);
  EXPECT_EQ(objects.size(), 2u);
  // Two calls, one of them raising, and the same address both times: the failure did not make the
  // dispatcher replace its argument object.
  EXPECT_EQ(objects[0], objects[1]);

  service.OnAfterXSL(&service, Ref<IXMLService>(&service), "<p>done</p>");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->HTML, "<p>done</p>");
}

// A module that describes its three action components in code, with events bound to its own
// handlers by name.
class TOrdersWM : public TXMLModule {
 public:
  explicit TOrdersWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TOrdersWM"; }
  static const TModuleDescription& Description() {
    // Events are tied to methods by text alone: the second string of an event pair must equal a
    // name listed in Handlers. For example, AfterZIRUzud of Orders names "OrdersAfterZIRUzud",
    // which leads to the method of that name. Renaming one side means renaming the other.
    static const TModuleDescription description{
        .ClassName = "TOrdersWM",
        .Parent = &TXMLModule::Description(),
        .Name = "OrdersWM",
        .Components = {{"TXMLComponent",
                        "Orders",
                        {{"DataSource", "Main"},
                         {"InputParams", "CustomerID\r\nOrderID\r\n"},
                         {"Scope", "scPrivate"},
                         {"ZIRUzud", "\\Orders\\List.ziruzud"}},
                        {{"AfterZIRUzud", "OrdersAfterZIRUzud"}, {"OnException", "OrdersException"}}},
                       {"BusinessService", "Invoices", {}, {{"BeforeZIRUzud", "InvoicesBeforeZIRUzud"}}},
                       {"WebForm", "Page", {{"XSL", "Page.xsl"}}, {{"BeforeXSL", "PageBeforeXSL"}}}},
        .Handlers = {Handler<&TOrdersWM::OrdersAfterZIRUzud>("OrdersAfterZIRUzud"),
                     Handler<&TOrdersWM::OrdersException>("OrdersException"),
                     Handler<&TOrdersWM::InvoicesBeforeZIRUzud>("InvoicesBeforeZIRUzud"),
                     Handler<&TOrdersWM::PageBeforeXSL>("PageBeforeXSL")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }

  // This and the next handler have the TXMLComponent shape, with a sender and separate arguments;
  // the two after them take an argument object, as BusinessService and WebForm expect. A handler's
  // signature must suit the component class it is bound to.
  void OrdersAfterZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
    Calls.push_back("OrdersAfterZIRUzud");
  }
  void OrdersException(TObject*, const Ref<IXMLService>& Service, const std::string&, const std::string&,
                       bool& Handled) {
    Calls.push_back("OrdersException " + Service->GetName());
    Handled = true;
  }
  void InvoicesBeforeZIRUzud(const Ref<IZIRUzud>&, TBeforeZIRUzudEventArgs& e) {
    Calls.push_back("InvoicesBeforeZIRUzud");
    e.Skip = true;
  }
  // The text depends on whether a document arrived, so the final comparison of Calls also checks
  // that the dispatcher filled in the argument object.
  void PageBeforeXSL(const Ref<IXMLService>&, TBeforeXSLEventArgs& e) {
    Calls.push_back(e.OutputDoc ? "PageBeforeXSL" : "PageBeforeXSL without document");
  }

  std::vector<std::string> Calls;
};

TEST(ActionComponents, AModuleDescriptionBuildsItsComponentsAndBindsTheirEvents) {
  TComponentPtr<TOrdersWM> module(TXMLModule::Create<TOrdersWM>(nullptr));
  auto* orders = dynamic_cast<TXMLComponent*>(module->FindComponent("Orders"));
  auto* invoices = dynamic_cast<BusinessService*>(module->FindComponent("Invoices"));
  auto* page = dynamic_cast<WebForm*>(module->FindComponent("Page"));
  // An assertion rather than an expectation, because the lines below dereference all three
  // pointers. A wrong class fails here too, since the cast then gives null.
  ASSERT_TRUE(orders && invoices && page);

  TXMLService& service = orders->GetXMLService();
  EXPECT_EQ(service.GetName(), "Orders");
  EXPECT_EQ(service.GetDataSource(), "Main");
  // The description gives the list as CR LF-ended text; reading it back with commas shows that it
  // was split into two entries.
  EXPECT_EQ(service.GetInputParams().GetCommaText(), "CustomerID,OrderID");
  EXPECT_EQ(service.GetScope(), scPrivate);
  EXPECT_EQ(service.GetZIRUzudName(), "Orders\\List.ziruzud");
  EXPECT_EQ(page->GetXMLService().GetXSL(), "Page.xsl");

  // Loaded connected the events: the service's handlers reach the module's methods.
  bool handled = false;
  service.OnAfterZIRUzud(nullptr, nullptr, nullptr, nullptr);
  service.OnException(&service, Ref<IXMLService>(&service), "Exception", "failed", handled);
  EXPECT_TRUE(handled);
  // The description binds no BeforeZIRUzud for Orders, so its slot stays empty even though
  // Invoices has a handler for the event of that name.
  EXPECT_FALSE(service.OnBeforeZIRUzud);
  bool skip = false;
  // The handler sets Skip on its argument object, and the dispatcher must carry it back into this
  // flag.
  invoices->GetXMLService().OnBeforeZIRUzud(nullptr, nullptr, nullptr, nullptr, skip);
  EXPECT_TRUE(skip);
  TXMLService& pageService = page->GetXMLService();
  pageService.OnBeforeXSL(&pageService, Ref<IXMLService>(&pageService), MakeRef<TXMLCursor>());
  EXPECT_EQ(module->Calls, (std::vector<std::string>{"OrdersAfterZIRUzud", "OrdersException Orders",
                                                     "InvoicesBeforeZIRUzud", "PageBeforeXSL"}));

  // A TXMLComponent's service is bound to its module and finds the module's handlers; a
  // BusinessService's is not (the collection binds configured services).
  EXPECT_EQ(service.GetModule(), module.get());
  // Asserted first because the next line calls the finder, and calling an empty function object
  // would throw.
  ASSERT_TRUE(service.GetOnFindEventHandler());
  EXPECT_TRUE(service.GetOnFindEventHandler()("", "OrdersAfterZIRUzud"));
  EXPECT_EQ(invoices->GetXMLService().GetModule(), nullptr);
  EXPECT_FALSE(invoices->GetXMLService().GetOnFindEventHandler());
}

TEST(ActionComponents, ModuleBindingNeedsAModuleOwner) {
  TPlainDataModule owner(nullptr);
  auto* component = new TXMLComponent(&owner);
  // A working finder is installed so that its removal can be seen. The module passed with it is
  // already null, so only the finder shows that ConnectEvents cleared the old binding.
  const TFindEventHandler finder = [](const std::string&, const std::string&) { return TMethod(); };
  component->GetXMLService().SetModuleBinding(nullptr, finder);
  component->ConnectEvents();
  EXPECT_EQ(component->GetXMLService().GetModule(), nullptr);
  EXPECT_FALSE(component->GetXMLService().GetOnFindEventHandler());
}

TEST(ActionComponents, TheServiceOutlivingItsComponentCallsNothingOfIt) {
  // Declared outside the block so that this reference is still held when the component is
  // destroyed at the block's end.
  Ref<IXMLService> held;
  TXMLService* service = nullptr;
  {
    TXMLComponent component(nullptr);
    component.SetName("Orders");
    component.AfterXMLService = [](TObject*, const Ref<IXMLService>&) {};
    component.ConnectEvents();
    service = &component.GetXMLService();
    held = Ref<IXMLService>(service);
  }
  // The component must take its handlers out of the service when it is destroyed, since a
  // remaining one would call into a dead object. The service's own data, such as its name, stays
  // readable.
  EXPECT_FALSE(service->OnAfterXMLService);
  EXPECT_EQ(held->GetName(), "Orders");
  // Detached from any collection, running it fails cleanly.
  try {
    // Nothing has given this service a collection, so it cannot obtain a request; that has to
    // surface as an exception with the exact text below, not as a null access.
    held->Execute();
    FAIL() << "Execute ran";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "TXMLService.GetXMLRequest - XMLCollection is nil");
  }
}

}  // namespace
}  // namespace voxa
