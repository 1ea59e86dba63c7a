// TXMLModule: modules built from their class descriptions (a database on a SQLite file, a query
// on it, an application component), handlers found by name in the module and through the
// collection, initialisation, the re-initialisation test, creation and destruction events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "foundation/FileUtils.h"
#include "foundation/XSLProc.h"
#include "interfaces/IZIRUzud.h"
#include "server/ComponentClasses.h"
#include "server/XMLModule.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/StubCollection.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

namespace voxa {
namespace {

// The SQLite file the described database opens: one per test program, made on first use.
const std::string& DatabasePath() {
  // The directory object is allocated and not deleted, so its destructor does not run while other
  // statics are being torn down at program exit.
  static testing::TempDir* dir = new testing::TempDir("xmlmodule_test");
  // Runs once, when the first module description is built: Description() puts this path into the
  // connection string, so the file exists before a described database can open it.
  static const std::string path = [] {
    const std::string p = (*dir / "orders.db").string();
    // The Ids fix the order the query test expects: ORDER BY Id gives wheel, door, seat.
    testing::CreateSqliteFile(p, {"CREATE TABLE Orders (Id INTEGER PRIMARY KEY, Item VARCHAR(20));"
                                  "INSERT INTO Orders (Id, Item) VALUES (1, 'wheel'), (2, 'door'), (3, 'seat');"});
    return p;
  }();
  return path;
}

// An application's component class, registered by the test.
enum TTestScope { tsPrivate, tsPublic };
// Carries one property of each kind a description can set here: boolean, integer, enumeration,
// string list, reference to another component, and event. The tests read the plain fields back to
// see what loading wrote.
class TTestAction : public TComponent {
 public:
  explicit TTestAction(TComponent* Owner) : TComponent(Owner) {}
  const char* ClassName() const noexcept override { return "TTestAction"; }
  // The table is built on the first call and starts from ComponentPublished(), so the base
  // component's entries are kept. Each entry pairs a getter with a setter under the name used in
  // the description. The enumeration names stand in the order of TTestScope's values: scPrivate is
  // tsPrivate (0), scPublic is tsPublic (1). Changing one order without the other would load wrong
  // values.
  static const TPublishedTable& Published() {
    static const TPublishedTable table =
        TPublished<TTestAction>(ComponentPublished())
            .Property("Debug", [](TTestAction& A) { return A.Debug; }, [](TTestAction& A, bool V) { A.Debug = V; })
            .Property("Retries", [](TTestAction& A) { return A.Retries; }, [](TTestAction& A, int V) { A.Retries = V; })
            .Enum("Scope", [](TTestAction& A) { return A.Scope; }, [](TTestAction& A, TTestScope V) { A.Scope = V; },
                  {"scPrivate", "scPublic"})
            .Property("InputParams", [](TTestAction& A) -> const TWideStrings& { return A.InputParams; },
                      [](TTestAction& A, const TWideStrings& V) { A.InputParams.Assign(V); })
            .Reference("DataSource", [](TTestAction& A) { return A.DataSource; },
                       [](TTestAction& A, TDacDatabase* V) { A.DataSource = V; })
            // Held elsewhere, as an action component keeps its events in its service.
            .Event("BeforeZIRUzud", [](TTestAction& A) { return A.before_; },
                   [](TTestAction& A, TBeforeZIRUzudEvent V) { A.before_ = std::move(V); })
            .Table();
    return table;
  }
  // Raises the event as a running action would, and does nothing when no handler is bound. The
  // null arguments are enough because the bound test handler counts its calls and looks at none of
  // them.
  void Fire() {
    bool skip = false;
    if (before_) before_(this, nullptr, nullptr, nullptr, skip);
  }

  bool Debug = false;
  int Retries = 0;
  TTestScope Scope = tsPrivate;
  TWideStrings InputParams;
  TDacDatabase* DataSource = nullptr;
  std::vector<std::string> Loads;  // what Loaded saw

 protected:
  // Records the data source's name at the moment of the call, or an empty string when the
  // reference is still null. One entry "Orders" therefore proves two things: Loaded ran once, and
  // the reference had been resolved by then.
  void Loaded() override {
    TComponent::Loaded();
    Loads.push_back(DataSource ? DataSource->GetName() : "");
  }

 private:
  TBeforeZIRUzudEvent before_;
};

// SetUp calls this before each test; the function-local static lets the registration run just once
// in the program.
void RegisterTestClasses() {
  static const bool registered = [] {
    RegisterDacDrivers();
    // The name here must equal the one in the module's component list, since that text is what
    // leads to the factory and the property table.
    RegisterComponentClass({"TTestAction", &NewComponent<TTestAction>, &TTestAction::Published});
    return true;
  }();
  (void)registered;
}

// A module described in code: a database, a query on it, an action referring to the database
// (listed before it, as a form may list them), its own parameters and events.
class TOrdersWM : public TXMLModule {
 public:
  explicit TOrdersWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TOrdersWM"; }
  // Built once and then shared by all instances. Parent links to the base class's description.
  // Events and references are given as text: an event value must match a name in Handlers, a
  // reference the name of a component. The order of Components is the order of creation, which the
  // tests rely on when they ask for the database at index 1.
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TOrdersWM",
        .Parent = &TXMLModule::Description(),
        .Name = "OrdersWM",
        .Properties = {{"Params", "Shop=North\r\nLimit=10\r\n"}},
        .Events = {{"OnInitialize", "OrdersInitialize"}, {"OnCreate", "OrdersCreate"}},
        .Components = {{"TTestAction", "ListOrders",
                        {{"DataSource", "Orders"}, {"Debug", "1"}, {"Retries", "3"}, {"Scope", "SCPUBLIC"},
                         {"InputParams", "Id\r\nItem\r\n"}},
                        {{"BeforeZIRUzud", "ListOrdersBeforeZIRUzud"}}},
                       {"TDacDatabase", "Orders",
                        {{"Middleware", "ADO"},
                         {"Params", "ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DatabasePath() + ";"},
                         {"KeepConnection", "False"},
                         {"Connected", "True"}}},
                       {"TDacQuery", "OrderItems",
                        {{"Database", "Orders"}, {"SQL", "SELECT Item FROM Orders\r\nORDER BY Id\r\n"}, {"ParamTypes", ""}},
                        {{"OnFetch", "OrderItemsFetch"}}}},
        .Handlers = {Handler<&TOrdersWM::OrdersInitialize>("OrdersInitialize"),
                     Handler<&TOrdersWM::OrdersCreate>("OrdersCreate"),
                     Handler<&TOrdersWM::ListOrdersBeforeZIRUzud>("ListOrdersBeforeZIRUzud"),
                     Handler<&TOrdersWM::OrderItemsFetch>("OrderItemsFetch"),
                     Handler<&TOrdersWM::Shared>("Shared")}};
    return description;
  }
  // Virtual, so creation and handler lookup see the description of the real class. A derived class
  // that does not override it gets its base's.
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }

  void OrdersInitialize(TObject*) {
    // Counted before the possible exception, so a failed attempt is included: one failure followed
    // by one success gives 2.
    ++Initialized;
    if (FailInitialize) throw Exception("no stock");
  }
  // The field starts at -1, which tells a handler that did not run from one that ran with no
  // components.
  void OrdersCreate(TObject*) { ComponentsAtCreate = GetComponentCount(); }
  void ListOrdersBeforeZIRUzud(TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&, bool&) {
    ++Before;
  }
  // Field 0 is the query's single column, Item.
  void OrderItemsFetch(TDacQuery& Query, bool&) { Fetched.push_back(Query.GetFieldNoAsString(0)); }
  // Writes "sender@module", for example "Orders@OrdersWM", so a test can tell which module
  // instance the handler was bound to, whichever module looked it up. The sender must be a
  // TComponent, as the cast is unchecked.
  void Shared(TObject* Sender) { SharedBy.push_back(static_cast<TComponent*>(Sender)->GetName() + "@" + GetName()); }

  int Initialized = 0;
  bool FailInitialize = false;
  int ComponentsAtCreate = -1;
  int Before = 0;
  std::vector<std::string> Fetched;
  std::vector<std::string> SharedBy;
};

// Inherits the components; overrides one handler and adds its own.
class TBranchOrdersWM : public TOrdersWM {
 public:
  explicit TBranchOrdersWM(TComponent* Owner) : TOrdersWM(Owner) {}
  const char* ClassName() const noexcept override { return "TBranchOrdersWM"; }
  // Names the base's description as Parent, which brings in its three components ahead of
  // BranchItems and keeps its handlers reachable. "Shared" is replaced by name in the handler
  // table, not by a C++ override: BranchShared is a separate method, and TOrdersWM::Shared remains
  // as it was.
  static const TModuleDescription& Description() {
    static const TModuleDescription description{
        .ClassName = "TBranchOrdersWM",
        .Parent = &TOrdersWM::Description(),
        .Name = "BranchOrdersWM",
        .Components = {{"TDacQuery", "BranchItems", {{"Database", "Orders"}, {"SQL", "SELECT 1"}}}},
        .Handlers = {Handler<&TBranchOrdersWM::BranchShared>("Shared")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
  void BranchShared(TObject*) { SharedBy.push_back("branch"); }
};

// A class that describes nothing of its own, and one that inherits a description.
class TBareWM : public TXMLModule {
 public:
  explicit TBareWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TBareWM"; }
};
// Differs from its base in the class name alone, so GetClassDescription still returns the
// description of TOrdersWM.
class TPlainOrdersWM : public TOrdersWM {
 public:
  explicit TPlainOrdersWM(TComponent* Owner) : TOrdersWM(Owner) {}
  const char* ClassName() const noexcept override { return "TPlainOrdersWM"; }
};

// A collection whose modules are the test's.
class TModulesCollection : public testing::TStubCollection {
 public:
  // Borrowed pointers: the tests own the modules and must keep them alive while the collection can
  // be asked for them.
  std::vector<TXMLModule*> Modules;
  // Null unless a test sets it, which makes a collection that serves no request.
  Ref<IXMLRequest> Request;
  // Compares names exactly and returns null for an unknown one, which FindEventHandler turns into
  // its "Module not found" log line.
  TXMLModule* ModuleByName(const std::string& Name) override {
    for (TXMLModule* module : Modules)
      if (module->GetName() == Name) return module;
    return nullptr;
  }

 protected:
  Ref<IXMLRequest> GetXMLRequestImpl() override { return Request; }
};

class XMLModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
};

// Goes through one described module from end to end: structure first, then property values, then
// the database and query at work, and last the bound events.
TEST_F(XMLModuleTest, DescribedModuleIsCreatedWithItsComponentsPropertiesAndEvents) {
  TComponentPtr<TOrdersWM> module(TXMLModule::Create<TOrdersWM>(nullptr));
  EXPECT_EQ(module->GetName(), "OrdersWM");
  ASSERT_EQ(module->GetComponentCount(), 3);
  EXPECT_EQ(module->ComponentsAtCreate, 3);  // OnCreate fires after the components exist
  // Params was given as text with one Name=Value pair per line; "Limit=10" is read back by its
  // name.
  EXPECT_EQ(module->Params().GetValue("Limit"), "10");
  EXPECT_TRUE(module->GetNeedToInitialize());

  // The component is described as "ListOrders", so the lookup by name ignores case.
  auto* action = dynamic_cast<TTestAction*>(module->FindComponent("listorders"));
  auto* db = dynamic_cast<TDacDatabase*>(module->GetComponents(1));
  auto* query = dynamic_cast<TDacQuery*>(module->FindComponent("OrderItems"));
  ASSERT_TRUE(action && db && query);
  EXPECT_EQ(action->GetOwner(), module.get());
  EXPECT_EQ(action->DataSource, db);  // a reference to a component listed after it
  EXPECT_TRUE(action->Debug);
  EXPECT_EQ(action->Retries, 3);
  // The description says "SCPUBLIC" and the table "scPublic": enumeration names are matched
  // without regard to case.
  EXPECT_EQ(action->Scope, tsPublic);
  EXPECT_EQ(action->InputParams.GetTextStr(), "Id\r\nItem\r\n");
  EXPECT_EQ(action->Loads, std::vector<std::string>{"Orders"});  // Loaded once, after every property
  EXPECT_FALSE(action->IsLoading());

  EXPECT_EQ(db->GetMiddleware(), "ADO");
  EXPECT_FALSE(db->GetKeepConnection());
  EXPECT_TRUE(db->GetConnected());  // Connected while loading opens at Loaded
  EXPECT_EQ(query->GetDatabase(), db);
  // Two lines, each closed by CR LF; the last line end does not add an empty third line.
  EXPECT_EQ(query->SQL().GetCount(), 2);

  // Walking to the end raises OnFetch once for each of the three records, and the bound handler
  // collects their items.
  query->Open();
  while (!query->GetEof()) query->Next();
  query->Close();
  EXPECT_EQ(module->Fetched, (std::vector<std::string>{"wheel", "door", "seat"}));
  action->Fire();
  EXPECT_EQ(module->Before, 1);

  module->Initialize();
  EXPECT_EQ(module->Initialized, 1);
}

TEST_F(XMLModuleTest, DerivedClassAddsItsComponentsAndFindsHandlersMostDerivedFirst) {
  TComponentPtr<TBranchOrdersWM> module(TXMLModule::Create<TBranchOrdersWM>(nullptr));
  EXPECT_EQ(module->GetName(), "BranchOrdersWM");
  ASSERT_EQ(module->GetComponentCount(), 4);
  // BranchItems comes after the three inherited components, at index 3, and its Database reference
  // resolves to a component that the base class described.
  EXPECT_EQ(dynamic_cast<TDacQuery*>(module->GetComponents(3))->GetDatabase(), module->FindComponent("Orders"));

  // "Shared" is published by both classes: the derived one's wins; the base's other handlers stay reachable.
  module->FindEventHandler("", "Shared").As<TNotifyEvent>()(module.get());
  // Found through the parent description, yet bound to the derived instance, whose own counter
  // goes up.
  module->FindEventHandler("", "OrdersInitialize").As<TNotifyEvent>()(module.get());
  EXPECT_EQ(module->SharedBy, std::vector<std::string>{"branch"});
  EXPECT_EQ(module->Initialized, 1);
}

TEST_F(XMLModuleTest, ClassWithoutDescriptionIsCreatedEmptyAndSaysSo) {
  // Capturing starts before the first Create, because the message is logged during creation.
  testing::TraceCapture trace;
  TComponentPtr<TBareWM> bare(TXMLModule::Create<TBareWM>(nullptr));
  EXPECT_EQ(bare->GetComponentCount(), 0);
  EXPECT_NE(trace.Text().find("TXMLModule.Create - DFM resource not found for TBareWM"), std::string::npos)
      << trace.Text();

  // A class that inherits its base's description reads it and logs nothing; so does TXMLModule itself.
  TComponentPtr<TPlainOrdersWM> plain(TXMLModule::Create<TPlainOrdersWM>(nullptr));
  TComponentPtr<TXMLModule> base(TXMLModule::Create<TXMLModule>(nullptr));
  EXPECT_EQ(plain->GetComponentCount(), 3);
  EXPECT_EQ(base->GetComponentCount(), 0);
  EXPECT_EQ(trace.Text().find("DFM resource not found for TPlainOrdersWM"), std::string::npos);
  EXPECT_EQ(trace.Text().find("DFM resource not found for TXMLModule"), std::string::npos);
}

// An empty module name means the module itself; another name is resolved through the collection.
// Either way the handler comes back bound to the module that publishes it.
TEST_F(XMLModuleTest, FindEventHandlerInThisModuleAndThroughTheCollection) {
  TComponentPtr<TOrdersWM> orders(TXMLModule::Create<TOrdersWM>(nullptr));
  TComponentPtr<TBranchOrdersWM> branch(TXMLModule::Create<TBranchOrdersWM>(nullptr));
  Ref<TModulesCollection> collection = MakeRef<TModulesCollection>();
  collection->Modules = {orders.get(), branch.get()};
  orders->SetXMLCollection(collection);
  branch->SetXMLCollection(collection);

  TComponent* sender = orders->FindComponent("Orders");
  // Written in lower case on purpose: handler names are matched without regard to case. This call
  // and the next both reach the orders module, hence its two equal entries.
  orders->FindEventHandler("", "shared").As<TNotifyEvent>()(sender);
  branch->FindEventHandler("OrdersWM", "Shared").As<TNotifyEvent>()(sender);  // bound to the other module
  orders->FindEventHandler("BranchOrdersWM", "Shared").As<TNotifyEvent>()(sender);  // and the other way
  EXPECT_EQ(orders->SharedBy, (std::vector<std::string>{"Orders@OrdersWM", "Orders@OrdersWM"}));
  EXPECT_EQ(branch->SharedBy, std::vector<std::string>{"branch"});

  // A handler of another shape is refused where the event takes it.
  EXPECT_THROW(orders->FindEventHandler("", "OrderItemsFetch").As<TNotifyEvent>(), Exception);

  testing::TraceCapture trace;
  // A failed lookup gives back an empty handler and a log line instead of an exception. The two
  // messages tell a missing module from a missing handler in a module that was found.
  EXPECT_FALSE(orders->FindEventHandler("NoSuchWM", "Shared"));
  EXPECT_FALSE(orders->FindEventHandler("BranchOrdersWM", "NoSuchHandler"));
  const std::string log = trace.Text();
  EXPECT_NE(log.find("Module not found - Self.Name[OrdersWM] ModuleName[NoSuchWM] MethodName[Shared]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Event handler not found - Self.Name[OrdersWM] ModuleName[BranchOrdersWM] MethodName[NoSuchHandler]"),
            std::string::npos)
      << log;

  // Detached, a module still finds its own handlers but no other module's.
  orders->SetXMLCollection(nullptr);
  EXPECT_TRUE(orders->FindEventHandler("", "Shared"));
  EXPECT_FALSE(orders->FindEventHandler("BranchOrdersWM", "Shared"));
  // Both modules are detached by hand because the local collection reference, declared after them,
  // is released before they are destroyed.
  branch->SetXMLCollection(nullptr);
}

// Without a collection, and with one that has no request, the module answers with null instead of
// raising.
TEST_F(XMLModuleTest, ContextAndRequestComeFromTheCollection) {
  TComponentPtr<TXMLModule> module(TXMLModule::Create<TXMLModule>(nullptr));
  EXPECT_FALSE(module->GetXMLRequest());
  EXPECT_FALSE(module->GetContext());
  Ref<TModulesCollection> collection = MakeRef<TModulesCollection>();
  module->SetXMLCollection(collection);
  EXPECT_FALSE(module->GetContext());  // a collection serving no request
  module->SetXMLCollection(nullptr);
}

TEST_F(XMLModuleTest, FailingInitializeKeepsTheModuleToBeInitialised) {
  TComponentPtr<TOrdersWM> module(TXMLModule::Create<TOrdersWM>(nullptr));
  module->FailInitialize = true;
  try {
    module->Initialize();
    FAIL() << "Initialize did not raise";
  } catch (const Exception& e) {
    // The handler's own message is kept and gets a first line naming the step and the module, so
    // the text says which module failed.
    EXPECT_EQ(e.Message(), "TXMLModule.Initialize - Name=OrdersWM\r\nno stock");
  }
  // The flag is cleared by success alone, so the next call tries again.
  EXPECT_TRUE(module->GetNeedToInitialize());
  module->FailInitialize = false;
  module->Initialize();
  EXPECT_EQ(module->Initialized, 2);
}

TEST_F(XMLModuleTest, NeedToInitializeFollowsTheServicesFile) {
  testing::TempDir dir("xmlmodule_services");
  const std::string file = (dir / "Services.xml").string();
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before its time is read.
  std::ofstream(file) << "<XMLServices/>";
  TComponentPtr<TXMLModule> module(TXMLModule::Create<TXMLModule>(nullptr));
  // A new module needs initialising; running it here clears that, so the answers below come from
  // the services file check.
  module->Initialize();
  // CheckFileAge is a global setting, put back at the end so that other tests see it unchanged.
  const bool saved = CheckFileAge;

  CheckFileAge = true;
  EXPECT_TRUE(module->GetNeedToInitialize());  // no services file: every call while the setting is on
  // Begins the next case with a cleared flag, whatever the call before may have left.
  module->SetNeedToInitialize(false);
  module->XMLServicesFileName = file;
  // The recorded time equals the file's, so the file counts as unchanged.
  module->XMLServicesFileTime = GetFileWriteTime(file);
  EXPECT_FALSE(module->GetNeedToInitialize());
  // Moves the time by five whole seconds, so the change shows even where file times are coarse.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  CheckFileAge = false;
  EXPECT_FALSE(module->GetNeedToInitialize());  // the setting off: the file is not looked at
  CheckFileAge = true;
  EXPECT_TRUE(module->GetNeedToInitialize());
  module->XMLServicesFileTime = GetFileWriteTime(file);
  EXPECT_TRUE(module->GetNeedToInitialize());  // the change was remembered until Initialize
  module->Initialize();
  EXPECT_FALSE(module->GetNeedToInitialize());
  CheckFileAge = saved;
}

// The vector is declared outside the block because the owned module's handler writes to it while
// the block is being left.
TEST_F(XMLModuleTest, DestroyEventRunsWhileTheModuleIsWhole) {
  std::vector<std::string> events;
  {
    TComponent owner(nullptr);
    TOrdersWM* owned = TXMLModule::Create<TOrdersWM>(&owner);
    // The cast to a reference would throw if the TOrdersWM part were already destroyed. "owned 0"
    // thus shows a whole object, with a counter of 0 because Initialize was not called.
    owned->OnDestroy = [&](TObject* Sender) {
      events.push_back("owned " + std::to_string(dynamic_cast<TOrdersWM&>(*Sender).Initialized));
    };
    TOrdersWM* freed = TXMLModule::Create<TOrdersWM>(nullptr);
    freed->OnDestroy = [&](TObject*) { events.push_back("freed"); };
    // Freed by hand while the owner still lives, so its entry comes first. It had no owner, and
    // the owner's count stays at 1.
    TComponent::Free(freed);
    EXPECT_EQ(owner.GetComponentCount(), 1);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"freed", "owned 0"}));

  // A failing OnDestroy is logged, never raised out of the destruction.
  testing::TraceCapture trace;
  TOrdersWM* failing = TXMLModule::Create<TOrdersWM>(nullptr);
  failing->OnDestroy = [](TObject*) { throw Exception("still busy"); };
  TComponent::Free(failing);
  EXPECT_NE(trace.Text().find("TXMLModule.Destroy - Name=OrdersWM"), std::string::npos) << trace.Text();
}

TEST_F(XMLModuleTest, XMLPathEndsWithOneSeparator) {
  TComponentPtr<TXMLModule> module(TXMLModule::Create<TXMLModule>(nullptr));
  // An empty path stays empty, since a lone separator would mean the root directory. A separator
  // is added when absent, not doubled when present, and backslashes become forward slashes.
  const std::pair<std::string, std::string> cases[] = {{"", ""}, {"/srv/app", "/srv/app/"}, {"/srv/app/", "/srv/app/"},
                                                       {"modules\\orders", "modules/orders/"}};
  for (const auto& [path, expected] : cases) {
    module->SetXMLPath(path);
    EXPECT_EQ(module->GetXMLPath(), expected) << path;
  }
}

TEST_F(XMLModuleTest, RegisteredModuleClassMakesDescribedModules) {
  TXMLApplication::AddModuleClass(ModuleClassItem<TOrdersWM>("TOrdersWM"));
  // Kept in a local variable because item points into this vector, which must outlive the
  // CreateModule call.
  const std::vector<TModuleClassItem> classes = TXMLApplication::ModuleClasses();
  const TModuleClassItem* item = nullptr;
  for (const TModuleClassItem& c : classes)
    if (c.ClassName == "TOrdersWM") item = &c;
  ASSERT_TRUE(item);
  TComponentPtr<TXMLModule> module(TXMLApplication::CreateModule("TOrdersWM", item));
  ASSERT_TRUE(module);
  // Three components show that creation by registered class name also goes through the
  // description, though the caller holds just a TXMLModule pointer.
  EXPECT_EQ(module->GetComponentCount(), 3);
}

}  // namespace
}  // namespace voxa
