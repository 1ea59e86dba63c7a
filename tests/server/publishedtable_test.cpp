// Published tables and the component class registry: properties read and written by name as
// text, the errors of unknown names and bad values, events refused for a handler of another
// shape, and module descriptions that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "server/ComponentClasses.h"
#include "server/XMLModule.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

// Keeps the order of the list, so comparing the result checks the order of the properties as well
// as their names.
std::vector<std::string> Names(const std::vector<TPropertyInfo>& Properties) {
  std::vector<std::string> names;
  for (const TPropertyInfo& p : Properties) names.push_back(p.Name);
  return names;
}

// Values are written as text through the tables and checked with the components' own members, then
// read back as text. The components are created with the module as owner, so the test does not
// delete them.
TEST(PublishedTableTest, DacComponentsReadAndWriteTheirPropertiesByName) {
  TComponent module(nullptr);
  auto* db = new TDacDatabase(&module);
  // The query refers to its database by component name, so the name must be set before "main" is
  // looked up below.
  db->SetName("Main");
  auto* query = new TDacQuery(&module);
  const TPublishedTable& dbTable = GetPublishedTable(*db);
  const TPublishedTable& queryTable = GetPublishedTable(*query);

  // Published order, as the generators write them.
  EXPECT_EQ(Names(dbTable.Properties()),
            (std::vector<std::string>{"Name", "Connected", "ConnectionPool", "KeepConnection", "Middleware", "Params"}));
  EXPECT_EQ(Names(queryTable.Properties()),
            (std::vector<std::string>{"Name", "Active", "CommandType", "Database", "ParamTypes", "SQL"}));
  // Property names are matched without regard to letter case, and a boolean reads as True or
  // False.
  EXPECT_EQ(dbTable.GetProperty(*db, "keepconnection"), "True");
  EXPECT_EQ(dbTable.GetProperty(*db, "Connected"), "False");

  // "0" is accepted as a false value although the property reads back in words.
  dbTable.SetProperty(*db, "KeepConnection", "0");
  dbTable.SetProperty(*db, "middleware", "SQLITE");
  dbTable.SetProperty(*db, "Params", "Database=a.db\r\nTimeout=5");
  // The text is resolved to a component of the same module, ignoring letter case; reading it back
  // gives the component's own name, Main.
  queryTable.SetProperty(*query, "Database", "main");
  queryTable.SetProperty(*query, "CommandType", "cmdStoredProc");
  queryTable.SetProperty(*query, "ParamTypes", "Id=INTEGER\r\n");
  // Line ends are mixed on purpose. Reading back gives "\r\n" after every line, and Params, set
  // without a final line end, gains one.
  queryTable.SetProperty(*query, "SQL", "SELECT *\nFROM Cars\r\n");
  EXPECT_FALSE(db->GetKeepConnection());
  EXPECT_EQ(db->GetMiddleware(), "SQLITE");
  EXPECT_EQ(db->Params().GetValue("Timeout"), "5");
  EXPECT_EQ(query->GetDatabase(), db);
  EXPECT_EQ(query->CommandType, cmdStoredProc);
  EXPECT_EQ(queryTable.GetProperty(*query, "Database"), "Main");
  EXPECT_EQ(queryTable.GetProperty(*query, "CommandType"), "cmdStoredProc");
  EXPECT_EQ(queryTable.GetProperty(*query, "SQL"), "SELECT *\r\nFROM Cars\r\n");
  EXPECT_EQ(dbTable.GetProperty(*db, "Params"), "Database=a.db\r\nTimeout=5\r\n");

  // Empty text clears the reference, whereas a name that matches no component is an error.
  queryTable.SetProperty(*query, "Database", "");
  EXPECT_EQ(query->GetDatabase(), nullptr);
  // The handler is wrapped with its exact event type, which SetEvent checks; an empty TMethod
  // takes the handler off again.
  queryTable.SetEvent(*query, "OnFetch", TMethod(TFetchEvent([](TDacQuery&, bool&) {})));
  EXPECT_TRUE(queryTable.EventAssigned(*query, "onfetch"));
  queryTable.SetEvent(*query, "OnFetch", TMethod());
  EXPECT_FALSE(queryTable.EventAssigned(*query, "OnFetch"));
}

// An unknown name gives a single line. When the name is known but the value is refused, the class
// and property come first on a line of their own and the reason follows after "\r\n". A component
// of the wrong class gets the same message as one that does not exist.
TEST(PublishedTableTest, UnknownNamesAndBadValuesAreRefusedWithTheirPlace) {
  TComponent module(nullptr);
  auto* db = new TDacDatabase(&module);
  db->SetName("Main");
  auto* query = new TDacQuery(&module);
  auto* other = new TComponent(&module);
  other->SetName("Other");
  const TPublishedTable& dbTable = GetPublishedTable(*db);
  const TPublishedTable& queryTable = GetPublishedTable(*query);

  // The actions run only in the loop below and capture by reference, so the components and tables
  // they use must be declared before them and stay alive.
  const struct {
    std::function<void()> Action;
    std::string Message;
  } cases[] = {
      {[&] { queryTable.SetProperty(*query, "Statement", "x"); }, "TDacQuery.Statement: property not found"},
      {[&] { queryTable.GetProperty(*query, "Statement"); }, "TDacQuery.Statement: property not found"},
      {[&] { queryTable.SetProperty(*query, "CommandType", "cmdFile"); },
       "TDacQuery.CommandType\r\nTDacQuery.CommandType: invalid value \"cmdFile\""},
      {[&] { queryTable.SetProperty(*query, "Database", "Archive"); },
       "TDacQuery.Database\r\nTDacQuery.Database: component \"Archive\" not found"},
      {[&] { queryTable.SetProperty(*query, "Database", "Other"); },  // not a database
       "TDacQuery.Database\r\nTDacQuery.Database: component \"Other\" not found"},
      {[&] { dbTable.SetEvent(*db, "OnConnect", TMethod()); }, "TDacDatabase.OnConnect: event not found"},
      {[&] { queryTable.SetEvent(*query, "OnFetch", TMethod(TNotifyEvent([](TObject*) {}))); },
       "TDacQuery.OnFetch\r\nInvalid class typecast"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::MessageOf(c.Action), c.Message);

  // A value that does not convert names the property above the conversion's own message.
  const std::string failure = testing::MessageOf([&] { dbTable.SetProperty(*db, "KeepConnection", "perhaps"); });
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // conversion's wording open.
  EXPECT_EQ(failure.rfind("TDacDatabase.KeepConnection\r\n", 0), 0u) << failure;
  // The refused value has not changed the property, which is still at its initial True.
  EXPECT_TRUE(db->GetKeepConnection());
  // The module owns three components, with indexes 0 to 2, so 3 is the first index out of range.
  EXPECT_EQ(testing::MessageOf([&] { module.GetComponents(3); }), "List index out of bounds (3)");
}

// Class names are compared without regard to letter case. For an unknown class FindComponentClass
// returns null while GetComponentClass throws, so callers choose between testing and failing.
TEST(PublishedTableTest, ClassRegistry) {
  EXPECT_EQ(FindComponentClass("tdacquery")->ClassName, "TDacQuery");
  EXPECT_EQ(FindComponentClass("TNoSuchComponent"), nullptr);
  EXPECT_EQ(testing::MessageOf([] { GetComponentClass("TNoSuchComponent"); }), "Class TNoSuchComponent not found");
  // Clashes with the registered TDacDatabase, which differs only in letter case; the message shows
  // the name as the caller spelled it.
  EXPECT_EQ(testing::MessageOf([] { RegisterComponentClass({"TDACDATABASE", &NewComponent<TComponent>, &ComponentPublished}); }),
            "A class named TDACDATABASE already exists");
  TComponent plain(nullptr);
  // A plain TComponent has no published table, and the answer is null rather than an exception.
  EXPECT_EQ(FindPublishedTable(plain), nullptr);
}

// A module whose description the test chooses.
class TBrokenWM : public TXMLModule {
 public:
  explicit TBrokenWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TBrokenWM"; }
  // Dereferences a static pointer that starts as null and owns nothing, so Current must point to a
  // living description before a module is created.
  const TModuleDescription& GetClassDescription() const noexcept override { return *Current; }
  void Ready(TObject*) {}
  static inline const TModuleDescription* Current = nullptr;
};

// Creation reads the description, makes the components, sets their properties and connects the
// handlers by name; a failure in any of these must leave as an exception and keep nothing behind.
TEST(PublishedTableTest, DescriptionsThatCannotBeReadFailTheCreation) {
  // Fills in a valid description apart from the components and events passed in, so each case
  // fails for its own reason. Ready is the one handler that can be found by name.
  const auto describe = [](std::vector<TComponentDescription> Components, std::vector<TDescribedValue> Events = {}) {
    return TModuleDescription{.ClassName = "TBrokenWM",
                              .Parent = &TXMLModule::Description(),
                              .Name = "BrokenWM",
                              .Events = std::move(Events),
                              .Components = std::move(Components),
                              .Handlers = {Handler<&TBrokenWM::Ready>("Ready")}};
  };
  // Messages run from the outside in: the class, then the component, then the property or event,
  // then the reason. A component that could not be made or named has no "Component=" line, and
  // neither has an event of the module itself.
  const struct {
    TModuleDescription Description;
    std::string Message;
  } cases[] = {
      {describe({{"TNoSuchComponent", "X"}}), "TXMLModule.Create - Class=TBrokenWM\r\nClass TNoSuchComponent not found"},
      {describe({{"TDacDatabase", "Main"}, {"TDacQuery", "main"}}),
       "TXMLModule.Create - Class=TBrokenWM\r\nA component named main already exists"},
      {describe({{"TDacQuery", "Items", {{"Statement", "SELECT 1"}}}}),
       "TXMLModule.Create - Class=TBrokenWM\r\nComponent=Items\r\nTDacQuery.Statement: property not found"},
      {describe({{"TDacQuery", "Items", {}, {{"OnFetch", "Missing"}}}}),
       "TXMLModule.Create - Class=TBrokenWM\r\nComponent=Items\r\nHandler Missing not found"},
      {describe({{"TDacQuery", "Items", {}, {{"OnFetch", "Ready"}}}}),  // a handler of another shape
       "TXMLModule.Create - Class=TBrokenWM\r\nComponent=Items\r\nTDacQuery.OnFetch\r\nInvalid class typecast"},
      {describe({}, {{"OnInitialize", "Missing"}}), "TXMLModule.Create - Class=TBrokenWM\r\nHandler Missing not found"},
  };
  // One owner serves all six cases, so a module left over from any of them would show in the
  // count.
  TComponent owner(nullptr);
  for (const auto& c : cases) {
    // Points into the array of cases, which outlives each creation in the loop.
    TBrokenWM::Current = &c.Description;
    EXPECT_EQ(testing::MessageOf([&] { TXMLModule::Create<TBrokenWM>(&owner); }), c.Message);
    // In the duplicate name case Main had already been made when "main" was refused, so this
    // covers a module that was partly built.
    EXPECT_EQ(owner.GetComponentCount(), 0);  // the failed module is freed with what it made
  }
}

}  // namespace
}  // namespace voxa
