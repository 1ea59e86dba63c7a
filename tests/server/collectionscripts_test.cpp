// The collection's scripts: JScript methods see the five shared objects pointing at the current
// application, collection, request and context; arguments kept past their call wrap nothing;
// files load once and again only when their date changed with the check on; the setting that
// switches scripts off.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/XMLHashMap.h"
#include "foundation/XSLProc.h"
#include "interfaces/IDispatchAdapter.h"
#include "request/XMLRequest.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Messages.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {
namespace {

using testing::CollectionHolder;
using testing::CurrentApplication;
using testing::MessageOf;

class CollectionScriptsTest : public ::testing::Test {
 protected:
  // The generator's stored value is 7, so the first number a script draws is 8. Look copies what
  // it gets from each shared object into the request's context, where the tests can read it. It
  // also keeps its argument in a global variable, so that Later and Keys can use it after the call
  // is over.
  void SetUp() override {
    testing::WriteFile(generators, "<Generators><Generator><Name>GENERAL</Name><Current>7</Current></Generator></Generators>");
    application->Generator = MakeRef<TVOXAGenerator>();
    application->Generator->LoadFromFile(generators.string());
    testing::WriteFile(script, R"JS(
      var kept;
      function Look(arg) {
        kept = arg;
        Context.SetValue('Root', XMLApplication.GetRootDir());
        Context.SetValue('Expanded', XMLCollection.ExpandMacros('{$Who}'));
        Context.SetValue('Same', XMLRequest.GetContext().GetValue('Who'));
        Context.SetValue('Id', VOXAGenerator.NextValue('GENERAL'));
        if (arg) arg.SetValue('Seen', 'yes');
      }
      function Later() { kept.SetValue('Later', 'yes'); }
      function Keys() { return Object.keys(kept).length; })JS");
  }

  // Puts a new request under the same collection, as happens when a collection serves one request
  // after another. The value of Who tells the requests apart.
  Ref<TXMLRequest> Attach(const std::string& who) {
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
    request->GetContext()->SetValue("Who", who);
    collection->SetXMLRequest(request);
    return request;
  }
  void Run(const std::string& method, const DispatchArgs& args = {}) {
    collection->ExecuteMethod("JScript", "Orders", method, script.string(), args);
  }

  testing::TempDir dir{"collectionscripts"};
  // This path and the next are built from dir, so they must stay declared after it.
  std::filesystem::path script = dir / "orders.js";
  std::filesystem::path generators = dir / "Generators.xml";
  CurrentApplication application{"/srv/orders"};
  CollectionHolder<> collection;
};

TEST_F(CollectionScriptsTest, AMethodSeesTheCurrentApplicationCollectionRequestAndContext) {
  // Registered before there is a request. The objects must then follow each request attached in
  // the loop, not the state at registration.
  collection->RegisterDispatchShared();
  int id = 7;
  for (const char* who : {"ann", "bob"}) {
    Ref<TXMLRequest> request = Attach(who);
    // The empty argument is false in the script, so Look skips the line that writes to it.
    Run("Look", {Variant()});
    const Ref<IXMLContext> context = request->GetContext();
    EXPECT_EQ(context->GetValue("Root"), "/srv/orders");
    EXPECT_EQ(context->GetValue("Expanded"), who);
    EXPECT_EQ(context->GetValue("Same"), who);
    // The generator is not reset between requests: ann gets 8 and bob gets 9.
    EXPECT_EQ(context->GetValue("Id"), std::to_string(++id));
  }
  // These are the five names the script uses. The second request reuses their adapters, otherwise
  // the count would have grown.
  EXPECT_EQ(collection->GetDispatchSharedCount(), 5);
}

TEST_F(CollectionScriptsTest, AnArgumentKeptPastItsCallWrapsNothing) {
  Attach("ann");
  Ref<TXMLHashMap> argument = MakeRef<TXMLHashMap>();
  // Look stores the adapter and not the map itself. After the call, the script still holds the
  // adapter, but it no longer leads to the map.
  ScriptInvoke(collection.get(), {"JScript", "Orders", "Look", script.string()},
               {Variant(Ref<IDispatch>(argument.get()))});
  EXPECT_EQ(argument->GetValue("Seen"), "yes");
  // The argument's adapter came after the five standard ones and was released.
  EXPECT_EQ(collection->GetDispatchSharedCount(), 5);

  // The file is not loaded again for this call, so the global variable still has the value from
  // the previous one.
  Run("Later");
  EXPECT_EQ(argument->GetValue("Later"), "") << "a method call on the released adapter does nothing";
  // Listing the keys needs the object's type information, which a released adapter answers with an
  // error, whereas the method call above passed silently.
  const std::string keys = MessageOf([&] { Run("Keys"); });
  EXPECT_NE(keys.find("TDispatchAdapter.GetTypeInfo - Dispatch is nil - 5.0"), std::string::npos) << keys;
}

TEST_F(CollectionScriptsTest, FilesLoadOnceAndAgainOnlyWhenChangedWithTheCheckOn) {
  Ref<TXMLRequest> request = Attach("ann");
  // Both versions define the same function with a different value, so V tells which one ran. The
  // dates are set 10 seconds apart because two quick writes could otherwise share a time stamp.
  const auto version = [&](const std::string& v, int seconds) {
    testing::WriteFile(script, "function Mark() { Context.SetValue('V', '" + v + "'); }");
    std::filesystem::last_write_time(script, std::filesystem::file_time_type::clock::now() +
                                                 std::chrono::seconds(seconds));
  };
  version("1", 0);
  Run("Mark");
  version("2", 10);
  const bool saved = CheckFileAge;
  CheckFileAge = false;
  Run("Mark");
  EXPECT_EQ(request->GetContext()->GetValue("V"), "1");
  CheckFileAge = true;
  Run("Mark");
  EXPECT_EQ(request->GetContext()->GetValue("V"), "2");
  CheckFileAge = saved;
}

TEST_F(CollectionScriptsTest, AnEmptyFileIsListedButMakesNoHost) {
  Ref<TXMLRequest> request = Attach("ann");
  testing::WriteFile(script, "");
  // The empty file is recorded with its date but without a script to run. Once the old date is put
  // back, the new content looks unchanged, and the call fails although the file now has the
  // function.
  collection->AddCode("JScript", "Orders", "Look", script.string());
  // Listed already and of the same date: not read again.
  const auto written = std::filesystem::last_write_time(script);
  testing::WriteFile(script, "function Look() {}");
  std::filesystem::last_write_time(script, written);
  EXPECT_EQ(MessageOf([&] { Run("Look"); }), "Cannot find XMLScript.");
  EXPECT_EQ(request->GetLogErrors()->GetTextStr(),
            "TXMLCollection.ExecuteMethod - Language=JScript ModuleName=Orders MethodName=Look\r\n");
}

TEST_F(CollectionScriptsTest, ScriptsSwitchedOffFailBeforeAnyFileIsRead) {
  application->InitParams->SetValue("VOXA_UseActiveScript", "0");
  // The file does not exist, so getting the message about the setting, and not one about the file,
  // shows that the setting is checked first.
  EXPECT_EQ(MessageOf([&] { collection->ExecuteMethod("JScript", "Orders", "Look", (dir / "none.js").string(), {}); }),
            "ActiveScript has been disabled in InitParams");
}

TEST_F(CollectionScriptsTest, SharedAdaptersAreReusedByPositionAfterTheStandardOnes) {
  collection->RegisterDispatchShared();
  Ref<TXMLHashMap> a = MakeRef<TXMLHashMap>();
  Ref<TXMLHashMap> b = MakeRef<TXMLHashMap>();
  // The five standard adapters hold positions 0 to 4, so these two arguments get positions 5 and
  // 6.
  const Ref<IDispatchAdapter> first = collection->SetDispatchShared("5.0", Ref<IDispatch>(a.get()));
  const Ref<IDispatchAdapter> second = collection->SetDispatchShared("5.1", Ref<IDispatch>(b.get()));
  // Releasing from 5 empties both argument adapters but keeps them in the list, ready to be taken
  // again in order of position.
  collection->ReleaseDispatchShared(5);
  EXPECT_FALSE(first->GetDispatch());
  EXPECT_FALSE(second->GetDispatch());
  // The next argument takes the first free adapter, whatever its name.
  EXPECT_EQ(collection->SetDispatchShared("other", Ref<IDispatch>(b.get())), first);
  // Releasing from 0 cuts the standard ones off too, but never hands them out for arguments.
  collection->ReleaseDispatchShared(0);
  EXPECT_FALSE(collection->GetDispatchAdapterShared("XMLCollection", nullptr)->GetDispatch());
  // Positions 0 to 4 are empty now as well, yet the search for a free adapter starts behind them
  // and returns the one at position 5.
  EXPECT_EQ(collection->SetDispatchShared("again", nullptr), first);
}

}  // namespace
}  // namespace voxa
