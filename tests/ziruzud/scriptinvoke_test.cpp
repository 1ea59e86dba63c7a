// Script handler calls through a collection: object arguments shared as numbered adapters that
// point at nothing after the call, also when the handler fails, and the failure's log line.
#include <gtest/gtest.h>

#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "request/XMLRequest.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/ziruzud/ScriptCollection.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {
namespace {

using testing::TempDir;

// The collection's share of script calls, recording the arguments the handler received.
class TRecordingCollection : public testing::TScriptCollection {
 public:
  Ref<IXMLRequest> request;
  // Overwritten by each call, and kept afterwards so that a test can compare what the handler was
  // given with the adapters.
  DispatchArgs received;

  // Records before forwarding, so the arguments are there even when the handler throws.
  void ExecuteMethod(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
                     const std::string& FileName, const DispatchArgs& Params) override {
    received = Params;
    TScriptCollection::ExecuteMethod(Language, ModuleName, MethodName, FileName, Params);
  }

 protected:
  // ScriptInvoke writes its failure line to this request, where the failing test reads it back.
  Ref<IXMLRequest> GetXMLRequestImpl() override { return request; }
};

class ScriptInvokeTest : public ::testing::Test {
 protected:
  // The three adapters shared here make the numbering start at 3, so a call that failed to count
  // the adapters already in use would show up in the names and in the released range.
  void SetUp() override {
    collection = MakeRef<TRecordingCollection>();
    collection->request = MakeRef<TXMLRequest>(nullptr, nullptr);
    // Three adapters in use already (the standard ones of a dispatch).
    for (const char* name : {"XMLApplication", "VOXAGenerator", "XMLCollection"})
      collection->SetDispatchShared(name, Ref<IDispatch>(MakeRef<TXMLHashMap>().get()));
    // kept is a module variable, so Later can reach it only if both calls run in the same script
    // host. OnGram reads input.Name and output.name to show that member names ignore case.
    testing::WriteFile(script, R"JS(
      var kept;
      function OnGram(gram, input, output, text, none) {
        kept = gram;
        gram.SetValue('Seen', input.Name + ' ' + output.name + ' ' + text + ' ' + none);
      }
      function Later() { kept.SetValue('Later', 'yes'); }
      function Fails(gram) { throw new Error('handler failed'); })JS");
  }
  TScriptEvent Handler(const std::string& method) { return {"JScript", "M", method, script.string()}; }
  static Ref<IXMLCursor> Document(const std::string& root) {
    Ref<IXMLCursor> cursor = MakeRef<TXMLCursor>();
    cursor->LoadXML("<" + root + "/>");
    return cursor;
  }
  // The argument is the number of adapters in use before the call. Released adapters stay in the
  // list, but next goes back to that number and each adapter from there on wraps nothing.
  void ExpectReleasedFrom(int first) {
    EXPECT_EQ(collection->next, first);
    for (std::size_t i = static_cast<std::size_t>(first); i < collection->adapters.size(); ++i)
      EXPECT_FALSE(collection->adapters[i]->GetDispatch()) << collection->adapters[i]->GetName();
  }

  TempDir dir{"scriptinvoke"};
  std::filesystem::path script = dir / "gram.js";
  Ref<TRecordingCollection> collection;
};

TEST_F(ScriptInvokeTest, ObjectArgumentsGoAsNumberedAdaptersReleasedAfterTheCall) {
  Ref<TXMLHashMap> gram = MakeRef<TXMLHashMap>();
  ScriptInvoke(collection, Handler("OnGram"),
               {Variant(Ref<IDispatch>(gram.get())), Variant(Ref<IDispatch>(Document("Input").get())),
                Variant(Ref<IDispatch>(Document("Output").get())), Variant("text"), Variant(Ref<IDispatch>())});
  EXPECT_EQ(gram->GetValue("Seen"), "Input Output text null");
  // Three adapters from SetUp plus three object arguments make six; the text and the null object
  // take none.
  ASSERT_EQ(collection->adapters.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    // The name joins the number of adapters in use before the call and the object's place among
    // the arguments: "3.0", "3.1", "3.2".
    EXPECT_EQ(collection->adapters[3 + i]->GetName(), "3." + std::to_string(i));
    EXPECT_EQ(collection->received[i], Variant(Ref<IDispatch>(collection->adapters[3 + i].get())));
  }
  EXPECT_EQ(collection->received[3], Variant("text"));
  // A null object is passed on as it is, which is why the script wrote "null" at the end of Seen.
  EXPECT_EQ(collection->received[4], Variant(Ref<IDispatch>()));
  ExpectReleasedFrom(3);
  // The script kept its argument: the adapter wraps nothing now, and its call does nothing.
  ScriptInvoke(collection, Handler("Later"), {});
  EXPECT_EQ(gram->IndexOf("Later"), -1);
}

TEST_F(ScriptInvokeTest, AFailingHandlerReleasesItsAdaptersAndIsLogged) {
  Ref<TXMLHashMap> gram = MakeRef<TXMLHashMap>();
  try {
    ScriptInvoke(collection, Handler("Fails"), {Variant(Ref<IDispatch>(gram.get()))});
    // Reached only if ScriptInvoke swallowed the handler's error, which has to reach the caller
    // after the adapters are released.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("handler failed"), std::string::npos) << e.Message();
  }
  ExpectReleasedFrom(3);
  TWideStrings* log = Ref<IXMLRequest2>(As<IXMLRequest2>(collection->request))->GetLogErrors();
  ASSERT_TRUE(log);
  ASSERT_EQ(log->GetCount(), 1);
  EXPECT_EQ(log->Get(0), "ScriptInvoke - Language=JScript Module=M MethodName=Fails");
}

TEST_F(ScriptInvokeTest, AnEventWithoutHandlerCallsNothing) {
  // Language, module and file are all given, so the empty method name alone must stop the call. It
  // stops before the object is shared and before a script host is created, as the two checks show.
  ScriptInvoke(collection, TScriptEvent{"JScript", "M", "", script.string()},
               {Variant(Ref<IDispatch>(MakeRef<TXMLHashMap>().get()))});
  EXPECT_EQ(collection->adapters.size(), 3u);
  EXPECT_FALSE(collection->host);
}

}  // namespace
}  // namespace voxa
