// A collection built from a configuration folder: two SQLite data sources, a module described in
// code and one made from the configuration, their services and queries files and event
// bindings; which sections apply to which pool; re-reading changed files; the configuration's
// errors. Collections initialising at once on two threads share the application's lists.
// Labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacDrivers.h"
#include "dac/DacQuery.h"
#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "request/XMLRequest.h"
#include "server/ConfigurationFiles.h"
#include "server/XMLComponent.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::CollectionHolder;
using testing::CurrentApplication;
using testing::MessageOf;
using testing::ReadFile;
using testing::WriteFile;

// The module the application describes in code; the configuration adds services, queries and
// event bindings to it.
class TOrdersConfigWM : public TXMLModule {
 public:
  explicit TOrdersConfigWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TOrdersConfigWM"; }
  // The description is a function-local static, so it is built once even when collections on two
  // threads ask for it first at the same time, and the reference handed out stays valid until the
  // program ends.
  static const TModuleDescription& Description() {
    // OrderShow starts here with scope scProtected and an XSL of its own. Its section in the
    // configuration gives no Scope, so the scope survives a pass while the XSL becomes empty,
    // which the first test checks.
    static const TModuleDescription description{
        .ClassName = "TOrdersConfigWM",
        .Parent = &TXMLModule::Description(),
        .Name = "OrdersWM",
        .Components = {{"TXMLComponent", "OrderShow", {{"Scope", "scProtected"}, {"XSL", "OrderShow.xsl"}}}},
        .Handlers = {Handler<&TOrdersConfigWM::Who>("Who"),
                     Handler<&TOrdersConfigWM::ModuleBeforeDispatch>("ModuleBeforeDispatch")}};
    return description;
  }
  const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
  /// Tells which module instance a handler is bound to.
  void Who(TXMLModule*& Module) { Module = this; }
  // Setting Handled gives a caller proof that the bound event really ran: it passes false and
  // looks for true.
  void ModuleBeforeDispatch(TObject*, bool& Handled) { Handled = true; }
};

// Calls the method through the signature of Who, so the method passed in must be bound to a
// handler of exactly that shape. An empty method is not called and gives null, which differs from
// any module a test compares it with.
TXMLModule* BoundModule(const TMethod& Method) {
  TXMLModule* module = nullptr;
  if (Method) Method.As<std::function<void(TXMLModule*&)>>()(module);
  return module;
}

// Every occurrence of From in Text replaced by To.
std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  // The search resumes behind the inserted text, so a To that contains From is not replaced again:
  // "a" with From "a" and To "aa" ends as "aa". From must not be empty, because an empty text is
  // found at every position and the loop would not end.
  for (std::size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// Sets the file's last-write time Seconds later than it is, as an edit some time later would.
void Touch(const fs::path& Path, int Seconds) {
  // Counting from the file's own date rather than from the clock makes the new date differ from
  // the old one by whole seconds, however coarse the file system's time stamps are.
  fs::last_write_time(Path, fs::last_write_time(Path) + std::chrono::seconds(Seconds));
}

// The configuration folder copied to a temporary folder (the data sources pointing at SQLite
// files there), read as the host reads it at start.
class CollectionInitializeTest : public ::testing::Test {
 protected:
  // The derived parameterised suite inherits this function, and the test framework runs it for
  // that suite as well, so both registrations have to bear being made twice in one process.
  static void SetUpTestSuite() {
    RegisterDacDrivers();
    TXMLApplication::AddModuleClass(ModuleClassItem<TOrdersConfigWM>("TOrdersConfigWM"));
  }

  // The order matters: the files must be in the temporary folder with their placeholders filled in
  // before they are loaded, and the pool name and the described module must be in place before a
  // test calls Initialize. SetUp itself stops short of that call, so a test can still change files
  // or add collections first.
  void SetUp() override {
    for (const auto& entry : fs::directory_iterator(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/config"))
      WriteFile(dir / entry.path().filename().string(),
                ReplaceAll(ReadFile(entry.path()), "@DIR@", dir.Path().string()));
    // A fatal failure inside a helper leaves just the helper, so the macro is needed to end SetUp
    // as well. The three rows are what the OrderCount query is later expected to count, while the
    // archive's table stays empty, so a query on the wrong database would show.
    ASSERT_NO_FATAL_FAILURE(testing::CreateSqliteFile(
        (dir / "sales.db").string(), {"CREATE TABLE Orders (Id INTEGER)", "INSERT INTO Orders VALUES (1), (2), (3)"}));
    ASSERT_NO_FATAL_FAILURE(testing::CreateSqliteFile((dir / "archive.db").string(), {"CREATE TABLE Orders (Id INTEGER)"}));
    application->RootDir = dir.Path().string();
    LoadConfigurationFiles(*application, dir.Path().string(), "voxa-server");
    collection->PoolName = "User";
    collection->Add(TXMLModule::Create<TOrdersConfigWM>(nullptr));
  }
  // CheckFileAge is shared by the whole process. Setting it back here, rather than at the end of
  // the test that switches it off, also covers a test that stops early at a failed assertion.
  void TearDown() override { CheckFileAge = true; }

  // Can be called repeatedly on the same collection. The tests set a reload flag beforehand when
  // they want the data sources or modules gone through again.
  void Initialize() { collection->Initialize(request, application->Config, application->XMLModules); }
  // Gives null both for an unknown name and for a component of another type, such as a query, so a
  // test asserts on the result before its first use of a new name.
  TCustomXMLComponent* Action(const std::string& Name) {
    return dynamic_cast<TCustomXMLComponent*>(collection->ComponentByName(Name));
  }

  // Declared first so that it is destroyed last: the collection, whose databases have files open
  // in this folder, and the application are gone before the folder is.
  testing::TempDir dir{"collection-init"};
  CurrentApplication application;
  CollectionHolder<> collection;
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
};

TEST_F(CollectionInitializeTest, BuildsDataSourcesModulesServicesAndQueries) {
  Initialize();
  // A pass that succeeds clears all three flags. The tests of failing configurations rely on the
  // opposite, that a failed pass leaves them set for another try.
  EXPECT_FALSE(collection->GetNeedToInitialize());
  EXPECT_FALSE(collection->GetReloadDataSources());
  EXPECT_FALSE(collection->GetReloadModules());

  TDacDatabase* sales = collection->DatabaseByName("Sales");
  TDacDatabase* archive = collection->DatabaseByName("Archive");
  ASSERT_NE(sales, nullptr);
  ASSERT_NE(archive, nullptr);
  EXPECT_TRUE(sales->GetConnected()) << "no Connected element connects";
  EXPECT_FALSE(archive->GetConnected()) << "\"false\" in any case keeps it closed";
  EXPECT_EQ(archive->GetSystemTableStatement(), "SELECT name FROM sqlite_master WHERE type = 'table'")
      << "the system tables its UseSystemTables parameter names";

  // The module made from the configuration, its folder below the program's.
  TXMLModule* stock = collection->ModuleByName("Stock");
  ASSERT_NE(stock, nullptr);
  EXPECT_STREQ(stock->ClassName(), "TXMLModule");
  // The trailing slash belongs to the expected value. A module's path is compared as text here,
  // and a component's base folder below is the same text taken from its module.
  EXPECT_EQ(stock->GetXMLPath(), (dir / "stock/").string());
  ASSERT_NE(Action("StockList"), nullptr);
  EXPECT_EQ(Action("StockList")->GetBaseDir(), (dir / "stock/").string());
  EXPECT_EQ(Action("StockList")->GetXMLService().GetXMLModule(), "Stock");

  // A new action component with every element of its section.
  TCustomXMLComponent* list = Action("OrderList");
  // Stops the test here when the section was not read, as the many checks that follow go through
  // this pointer.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetOwner(), collection->ModuleByName("OrdersWM"));
  EXPECT_EQ(list->GetDataSource(), "Sales");
  EXPECT_TRUE(list->GetDebug());
  EXPECT_FALSE(list->GetProfiler());
  EXPECT_EQ(list->GetZIRUzud(), "OrderList.xml");
  EXPECT_EQ(list->GetXSL(), "OrderList.xsl");
  EXPECT_EQ(list->GetBaseDir(), (dir / "orders/").string());
  EXPECT_EQ(list->GetInputParams().GetCommaText(), "CustomerID,Page");
  EXPECT_EQ(list->GetXMLService().GetSecurity().GetCommaText(), "SALES,JDOE") << "groups, then users, upper-cased";
  EXPECT_EQ(list->GetXMLService().GetModule(), collection->ModuleByName("OrdersWM"));

  // Scopes: "private", no Scope (the described component keeps its own), an unknown text.
  // Every other property is the section's.
  EXPECT_EQ(list->GetScope(), scPrivate);
  EXPECT_EQ(Action("OrderShow")->GetScope(), scProtected);
  EXPECT_EQ(Action("OrderShow")->GetXSL(), "") << "a missing element reads as empty text";
  EXPECT_EQ(Action("OrderShow")->GetNextAction(), "OrderList");
  EXPECT_EQ(Action("OrderEdit")->GetScope(), scPublic);

  // Queries: an empty DataSource is the first database; the parameter types as Name=Type lines.
  TDacQuery* count = collection->QueryByName("OrderCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->GetDatabase(), sales);
  // Opening the query shows that it is usable and not just linked to a database: it runs on the
  // sales file and finds the 3 rows inserted in SetUp.
  count->Open();
  EXPECT_EQ(count->GetFieldAsString("N"), "3");
  count->Close();
  // A query can be asked for as module and name joined by a dot, or by its name alone as with
  // OrderCount above.
  TDacQuery* archived = collection->QueryByName("OrdersWM.ArchivedOrders");
  ASSERT_NE(archived, nullptr);
  EXPECT_EQ(archived->GetDatabase(), archive);
  EXPECT_EQ(archived->ParamTypes().GetTextStr(), "MinId=INTEGER\r\n");
  ASSERT_NE(collection->QueryByName("Stock.StockLevels"), nullptr);

  // The lists on the application are shared by its collections, so they are read under the lock
  // that guards them. It is held to the end of the test, after the last call of Initialize.
  std::lock_guard guard(application->ComponentsLock);
  EXPECT_EQ(application->ModuleNames.GetCommaText(), "OrdersWM,Stock");
  EXPECT_EQ(application->ActionPools->GetValue("OrderList"), "User");
}

TEST_F(CollectionInitializeTest, BindsModuleEventsFromTheConfiguration) {
  // A second collection of the same pool, with its own instance of the module, separates what is
  // bound once per application from what is bound once per collection.
  CollectionHolder<> second;
  second->PoolName = "User";
  second->Add(TXMLModule::Create<TOrdersConfigWM>(nullptr));
  Initialize();
  second->Initialize(nullptr, application->Config, application->XMLModules);

  // Application event: one handler for the whole application, on its own module instance.
  {
    // The enclosing block gives the lock back before Initialize is called again further down.
    // Without the block, this thread would still hold it during that pass.
    std::lock_guard guard(application->ComponentsLock);
    ASSERT_EQ(application->OnActionNotFound.size(), 1u);
    EXPECT_EQ(application->ActionNotFoundNames.GetCommaText(), "OrdersWM");
    // The application's event must not be bound to the module of either collection, since a
    // collection can go while the application lives on. It therefore sits on a separate instance
    // that the application looks up by class name.
    TXMLModule* own = application->ApplicationModule("TOrdersConfigWM");
    EXPECT_EQ(BoundModule(application->OnActionNotFound[0]), own);
    EXPECT_NE(own, collection->ModuleByName("OrdersWM"));
    EXPECT_TRUE(application->OnException.empty());
  }

  // Collection events: compiled on this collection's module, and a script handler.
  TXMLModule* orders = collection->ModuleByName("OrdersWM");
  // Compiled handlers and script handlers are counted in separate lists. The two zero counts
  // further down check that neither kind of binding also lands in the other list.
  ASSERT_EQ(collection->GetEventMethodCount(ceBeforeDispatch), 1);
  EXPECT_EQ(BoundModule(collection->GetEventMethod(ceBeforeDispatch, 0)), orders);
  EXPECT_EQ(collection->GetEventMethodName(ceBeforeDispatch, 0), "OrdersWM");
  // The same binding in the second collection leads to the second collection's module, so handlers
  // of one collection do not run on another's state.
  EXPECT_EQ(BoundModule(second->GetEventMethod(ceBeforeDispatch, 0)), second->ModuleByName("OrdersWM"));
  ASSERT_EQ(collection->GetScriptEventCount(ceOnAuthorize), 1);
  const TScriptEvent script = collection->GetScriptEvent(ceOnAuthorize, 0);
  EXPECT_EQ(script.Language, "JScript");
  EXPECT_EQ(script.MethodName, "Authorize");
  EXPECT_EQ(script.FileName, (dir / "orders/events.js").string()) << "relative to the module's folder";
  EXPECT_EQ(collection->GetEventMethodCount(ceOnAuthorize), 0);
  EXPECT_EQ(collection->GetScriptEventCount(ceBeforeDispatch), 0);

  // Module events: a found handler is bound, a missing one clears the event.
  ASSERT_TRUE(orders->OnBeforeDispatch);
  // Starts as false so that true afterwards can come only from ModuleBeforeDispatch.
  bool handled = false;
  orders->OnBeforeDispatch(orders, handled);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(orders->OnAfterDispatch);

  // Once per module: another pass adds nothing.
  collection->SetReloadModules(true);
  Initialize();
  EXPECT_EQ(collection->GetEventMethodCount(ceBeforeDispatch), 1);
  EXPECT_EQ(collection->GetScriptEventCount(ceOnAuthorize), 1);
  std::lock_guard guard(application->ComponentsLock);
  EXPECT_EQ(application->OnActionNotFound.size(), 1u);
}

// Two pools' collections initialise at once: the application gets each module name and each
// module's application handler once.
TEST_F(CollectionInitializeTest, CollectionsInitialisingAtOnceShareTheApplicationsLists) {
  // Everything the second thread needs is created before it starts, so the two passes share just
  // the application and its two configuration documents.
  CollectionHolder<> async;
  async->PoolName = "Async";
  async->Add(TXMLModule::Create<TOrdersConfigWM>(nullptr));
  {
    // The thread joins at the end of the block, so both passes are complete before the first
    // expectation. A failed check cannot leave the thread running on a destroyed collection
    // either.
    std::jthread other([&] { async->Initialize(nullptr, application->Config, application->XMLModules); });
    Initialize();
  }
  EXPECT_FALSE(async->GetNeedToInitialize());
  ASSERT_NE(async->ComponentByName("StockList"), nullptr);
  // The module made from the configuration exists once in each collection, with components of its
  // own; what the collections share is its name in the application's list.
  EXPECT_NE(async->ComponentByName("StockList"), collection->ComponentByName("StockList"));
  std::lock_guard guard(application->ComponentsLock);
  // Two collections with two modules each make four entries if duplicates get in; the names
  // OrdersWM and Stock must each appear once.
  EXPECT_EQ(application->ModuleNames.GetCount(), 2);
  EXPECT_EQ(application->OnActionNotFound.size(), 1u);
  EXPECT_EQ(application->ActionNotFoundNames.GetCommaText(), "OrdersWM");
}

// A pool enters unlisted modules in the XMLModules document while a collection reads it.
TEST_F(CollectionInitializeTest, ReadsTheModulesWhileAPoolEntersNewOnes) {
  // Declared outside the block of the thread that reads it, so the modules outlive their last use
  // there. They belong to this list and not to the collection, which makes its own modules from
  // the entered names.
  std::vector<TComponentPtr<TXMLModule>> unlisted;
  for (int i = 0; i < 20; ++i) {
    unlisted.emplace_back(TXMLModule::Create<TXMLModule>(nullptr));
    unlisted.back()->SetName("Extra" + std::to_string(i));
  }
  {
    std::jthread pool([&] {
      for (const auto& module : unlisted) application->CheckIfNotRegistered(application->XMLModules, *module);
    });
    // How many of the twenty modules a pass meets depends on timing, so nothing is checked inside
    // the loop. The passes need only get through while the document grows.
    for (int pass = 0; pass < 5; ++pass) {
      collection->SetReloadModules(true);
      Initialize();
    }
  }
  // The other thread has ended by now, so this pass sees every entry. Extra19 is the last one
  // entered, and finding it shows that the additions were not lost.
  collection->SetReloadModules(true);
  Initialize();
  EXPECT_NE(collection->ModuleByName("Extra19"), nullptr) << "an entered module is configured at the next pass";
}

TEST_F(CollectionInitializeTest, ReadsAChangedServicesFileOnlyWithTheFileAgeCheck) {
  Initialize();
  TXMLModule* orders = collection->ModuleByName("OrdersWM");
  TCustomXMLComponent* list = Action("OrderList");
  const fs::path file = dir / "OrdersWM.XMLServices.xml";
  // Hand-made changes survive while the file's date stays.
  list->SetXSL("Hand.xsl");
  // The value set by hand acts as a marker: it is still there exactly as long as the services file
  // has not been read again.
  collection->InitializeModuleComponents(request, orders);
  EXPECT_EQ(list->GetXSL(), "Hand.xsl");

  // A parameter removed from the file stays; a changed value is taken.
  WriteFile(file, ReplaceAll(ReplaceAll(ReadFile(file), "<Param><Name>Page</Name></Param>", ""), "OrderList.xsl",
                             "OrderList2.xsl"));
  // The rewrite alone might fall into the same time stamp as the first version, and the change
  // would then go unnoticed. Ten seconds more rule that out.
  Touch(file, 10);
  CheckFileAge = false;
  // The module does not report the newer file while the check is off, and calling the reading step
  // directly does not get round that.
  EXPECT_FALSE(orders->GetNeedToInitialize());
  collection->InitializeModuleComponents(request, orders);
  EXPECT_EQ(list->GetXSL(), "Hand.xsl") << "without the check a file is read once";

  CheckFileAge = true;
  EXPECT_TRUE(orders->GetNeedToInitialize());
  collection->InitializeModuleComponents(request, orders);
  EXPECT_EQ(list->GetXSL(), "OrderList2.xsl");
  EXPECT_EQ(list->GetInputParams().GetCommaText(), "CustomerID,Page");
  // Reading the file also takes over its new date; otherwise the module would ask to be read again
  // at every pass.
  EXPECT_FALSE(orders->GetNeedToInitialize());
}

TEST_F(CollectionInitializeTest, KeepsAnUnchangedDataSourceConnected) {
  Initialize();
  TDacDatabase* sales = collection->DatabaseByName("Sales");
  // Holding a reference keeps the old connection object alive. If it were freed, a new one could
  // get the same address and the comparison below would wrongly succeed.
  const Ref<IDacDatabase> connection = sales->GetDatabase();
  collection->SetReloadDataSources(true);
  Initialize();
  EXPECT_EQ(sales->GetDatabase(), connection) << "not reconnected";
  EXPECT_TRUE(sales->GetConnected());
}

// A queries file that failed is read again at the next pass, though its date did not change.
TEST_F(CollectionInitializeTest, AQueryOnAnUnknownDataSourceFailsUntilTheDataSourceExists) {
  const fs::path queries = dir / "Stock.Queries.xml";
  WriteFile(queries, ReplaceAll(ReadFile(queries), "<DataSource>Archive</DataSource>", "<DataSource>Depot</DataSource>"));
  const std::string message = MessageOf([&] { Initialize(); });
  // The message is a chain of lines from the outermost step inwards, so it tells the module and
  // the query as well as the cause. The test looks for this part of it and leaves room for text
  // around it.
  EXPECT_NE(message.find("TXMLCollection.InitializeModules\r\nTXMLCollection.InitializeModule - Name: Stock\r\n"
                         "TXMLCollection.InitializeExtModules.InitializeQuery - DataSource \"Depot\" not found for "
                         "Query : StockLevels"),
            std::string::npos)
      << message;
  // The flags stay set after a failure, so a later pass tries again without being told that the
  // modules need it.
  EXPECT_TRUE(collection->GetNeedToInitialize());
  EXPECT_TRUE(collection->GetReloadModules());

  const fs::path sources = dir / "DataSources.xml";
  // Renaming the second data source makes Depot exist without touching the queries file, so its
  // date cannot be what causes it to be read again.
  WriteFile(sources, ReplaceAll(ReadFile(sources), "<Name>Archive</Name>", "<Name>Depot</Name>"));
  // Initialize works on the loaded document and not on the file, so the edited file has to be
  // loaded first. The data sources are then flagged explicitly, because the failure came from the
  // modules and not from them.
  application->Config->Load(sources.string());
  collection->SetReloadDataSources(true);
  Initialize();
  ASSERT_NE(collection->QueryByName("StockLevels"), nullptr);
  EXPECT_EQ(collection->QueryByName("StockLevels")->GetDatabase(), collection->DatabaseByName("Depot"));
}

// One case: an empty Section element is added to File, and the error must contain Message.
struct MissingName {
  const char* File;
  const char* Section;
  const char* Message;
  // The line the failure leaves on the request, if any.
  const char* Logged = nullptr;
};
// The test framework finds this function by the parameter's type. Without it, a case would be
// shown as the raw bytes of its pointers.
void PrintTo(const MissingName& c, std::ostream* out) { *out << c.Section; }

class CollectionConfigErrorTest : public CollectionInitializeTest,
                                  public ::testing::WithParamInterface<MissingName> {};

TEST_P(CollectionConfigErrorTest, ASectionWithoutNameFails) {
  const MissingName& c = GetParam();
  const fs::path file = dir / c.File;
  std::string text = ReadFile(file);
  // The last closing tag in the file is that of the root element, so the nameless section becomes
  // the root's last child and the valid sections stand before it.
  WriteFile(file, text.insert(text.rfind("</"), std::string("<") + c.Section + "/>"));
  // SetUp loaded the documents before this edit, so they are loaded once more. The services and
  // queries files of a module are read later, during Initialize.
  LoadConfigurationFiles(*application, dir.Path().string(), "voxa-server");
  const std::string message = MessageOf([&] { Initialize(); });
  EXPECT_NE(message.find(c.Message), std::string::npos) << message;
  EXPECT_TRUE(collection->GetNeedToInitialize());
  if (c.Logged) {
    // The list is checked first because the next line goes through it.
    ASSERT_NE(request->GetLogErrors(), nullptr);
    EXPECT_GE(request->GetLogErrors()->IndexOf(c.Logged), 0);
  }
}

// There is one case for each kind of section. The two cases for Stock expect the module's name in
// the message, since the faulty section has no name of its own to be found by.
INSTANTIATE_TEST_SUITE_P(
    Sections, CollectionConfigErrorTest,
    ::testing::Values(
        MissingName{"DataSources.xml", "DataSource",
                    "TXMLCollection.InitializeExtDataSources.InitializeDataSource - Missing \"Name\" in a \"DataSource\" "
                    "section",
                    "TXMLCollection.InitializeDataSources"},
        MissingName{"XMLModules.xml", "XMLModule",
                    "TXMLCollection.InitializeModules\r\nMissing \"Name\" in XMLModule config for XMLModule : XMLModule"},
        MissingName{"Stock.XMLServices.xml", "XMLService",
                    "TXMLCollection.InitializeModule - Name: Stock\r\nTXMLCollection.InitializeExtModules."
                    "InitializeXMLComponent - Missing \"Name\" in XMLService for XMLModule : Stock"},
        MissingName{"Stock.Queries.xml", "Query",
                    "TXMLCollection.InitializeModule - Name: Stock\r\nTXMLCollection.InitializeExtModules."
                    "InitializeQuery - Missing \"Name\" in Query for XMLModule : Stock"}));

}  // namespace
}  // namespace voxa

namespace voxa {
namespace {

// Which DataSource and XMLModule sections apply to a pool, with and without Pool elements in the
// server configuration. Pool names are compared exactly.
TEST(CollectionPoolSelection, FollowsThePoolsOfEachSection) {
  const auto pools = [](const char* Names) {
    return std::string("<Pools>") + Names + "</Pools>";
  };
  // The name in lower case differs from the pool User by its case alone, so LowerDB and LowerWM
  // must not turn up in any expected list.
  const std::string only = pools("<Pool><Name>Async</Name></Pool>");
  const std::string lower = pools("<Pool><Name>user</Name></Pool>");
  const Ref<IXMLCursor> config = NewXMLCursor();
  // The data sources are kept closed, so the sections need no driver or database file and the test
  // is about names alone.
  config->LoadXML("<DataSources>"
                  "<DataSource><Name>PlainDB</Name><Connected>FALSE</Connected></DataSource>"
                  "<DataSource><Name>AsyncDB</Name><Connected>FALSE</Connected>" + only + "</DataSource>"
                  "<DataSource><Name>LowerDB</Name><Connected>FALSE</Connected>" + lower + "</DataSource>"
                  "</DataSources>");
  const Ref<IXMLCursor> modules = NewXMLCursor();
  modules->LoadXML("<XMLModules><XMLModule><Name>PlainWM</Name></XMLModule>"
                   "<XMLModule><Name>AsyncWM</Name>" + only + "</XMLModule>"
                   "<XMLModule><Name>LowerWM</Name>" + lower + "</XMLModule></XMLModules>");
  const Ref<IXMLCursor> serverPools = NewXMLCursor();
  serverPools->LoadXML("<XMLServer><Pool><Name>User</Name></Pool><Pool><Name>Async</Name></Pool></XMLServer>");

  struct Case {
    const char* Pool;
    bool ServerPools;
    const char* Databases;
    const char* Modules;
  };
  // Without Pool elements, a section that names no pool goes to User and Async, and a module also
  // to VOXAAdm. With them, it goes to User alone. So Async gets PlainDB and AsyncDB in the first
  // setting but just AsyncDB in the second, where it has to be named by the section.
  const Case cases[] = {
      {"User", false, "PlainDB", "PlainWM"},   {"Async", false, "PlainDB,AsyncDB", "PlainWM,AsyncWM"},
      {"VOXAAdm", false, "", "PlainWM"},       {"Other", false, "", ""},
      {"User", true, "PlainDB", "PlainWM"},    {"Async", true, "AsyncDB", "AsyncWM"},
      {"VOXAAdm", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Pool) + (c.ServerPools ? " with Pool elements" : " without Pool elements"));
    // A new application and collection for each case keep the modules and names of the previous
    // case out of the lists compared below. The server configuration and the pool name must be set
    // before Initialize, which selects the sections by them.
    CurrentApplication application;
    if (c.ServerPools) application->ServerConfig = serverPools;
    CollectionHolder<> collection;
    collection->PoolName = c.Pool;
    collection->Initialize(nullptr, config, modules);
    TWideStrings databases, moduleNames;
    for (int i = 0; i < collection->GetDatabaseCount(); ++i) databases.Add(collection->DatabaseByIndex(i)->GetName());
    for (int i = 0; i < collection->GetModuleCount(); ++i) moduleNames.Add(collection->GetModuleNo(i)->GetName());
    EXPECT_EQ(databases.GetCommaText(), c.Databases);
    EXPECT_EQ(moduleNames.GetCommaText(), c.Modules);
  }
}

}  // namespace
}  // namespace voxa
