// The request debugger and profiler: the switches, the stack tree and the services list, the
// numbered steps with their context and output files in the action's folder, the first
// exception, and the profiler's statistics document; folders stay inside their configured
// folder and secrets stay out of the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/BufferedFileWriter.h"
#include "foundation/Pivot.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "tests/support/Files.h"
#include "tests/support/SteppingClock.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::ReadFile;
using testing::TempDir;

namespace fs = std::filesystem;

class TNamedInstruction : public TAutoIntfObject<IXMLInstruction> {
 public:
  explicit TNamedInstruction(std::string name) : name_(std::move(name)) {}
  std::string Get_NameImpl() override { return name_; }
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>&) override {}
  void ProcessImpl(const Ref<IXMLContext>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {}
  TXMLInstruction* Get_InstanceImpl() override { return nullptr; }
  std::string Get_OperationImpl() override { return "Block"; }
  bool Get_PreserveContextImpl() override { return false; }
  bool Get_SkipImpl() override { return false; }
  void Set_SkipImpl(bool) override {}

 private:
  std::string name_;
};

// Every test gets its own temporary folder and a request for the action "Login". The settings
// allow both the debugger and the profiler, but each test still has to switch them on with
// SetDebug or SetProfiler.
class RequestDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    settings = MakeRef<TXMLHashMap>();
    settings->SetValue("VOXA_Debug", "1");
    settings->SetValue("VOXA_Profiler", "1");
    settings->SetValue("VOXA_DebugDir", (dir / "debug").string());
    settings->SetValue("VOXA_ProfilerDir", (dir / "profiler").string());
    request = MakeRequest("Login");
  }
  // The request goes first because its end can queue more output, as the profiler's statistics
  // show. The flush then writes what is pending while the temporary folder, a member, still
  // exists.
  void TearDown() override {
    request.reset();
    BufferedFileWriter.load()->Flush();
  }

  // The request has neither a web request nor a response; the recorder works from the settings and
  // the context alone. All requests made here share one settings object, so a test can change a
  // setting after the request exists. The action becomes the name of the folder below
  // VOXA_DebugDir.
  Ref<TXMLRequest> MakeRequest(const std::string& action) {
    Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
    r->SetParams(settings);
    r->GetContext()->SetValues("Action", action);
    return r;
  }
  std::string Value(const std::string& name) { return request->GetContext()->GetValues(name); }
  // Every file of the folder, checked by libxml2's own command-line parser.
  static void ExpectWellFormedFiles(const fs::path& folder) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      ++files;
      // The single quotes keep the shell from splitting the path. A non-zero status fails the
      // check, which also happens when xmllint is not installed.
      const std::string command = "xmllint --noout '" + entry.path().string() + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
    }
    // Without this count an empty folder would pass, since the loop would have checked nothing.
    EXPECT_GT(files, 0) << folder;
  }
  // The debugger keeps its document in the request's context. A null cursor means that nothing has
  // been recorded yet, which several tests rely on.
  Ref<IXMLCursor> Doc() { return request->GetContext()->GetCursor("VOXA_DebugDoc"); }

  // Members are initialised in the order of declaration, so temp_ has to stay above dir, which
  // takes its path from it.
  const TempDir temp_{"requestdebug_test"};
  const fs::path dir = temp_.Path();
  Ref<TXMLHashMap> settings;
  Ref<TXMLRequest> request;
};

TEST_F(RequestDebug, SwitchesNeedTheSettings) {
  // Both "0" and an empty value count as off. The setters then leave the switches off without
  // raising an error.
  settings->SetValue("VOXA_Debug", "0");
  settings->SetValue("VOXA_Profiler", "");
  request->SetDebug(true);
  request->SetProfiler(true);
  EXPECT_FALSE(request->GetDebug());
  EXPECT_FALSE(request->GetProfiler());
  request->GetContext()->SetValues("VOXA_Debug", "1");  // a request's own wish is not enough
  request->DebugStack("TXMLService", "Execute", "Main", true, false);
  request->DebugStep("Step", nullptr, nullptr);
  EXPECT_FALSE(Doc());
  EXPECT_FALSE(fs::exists(dir / "debug"));
}

// The calls build one small tree: "Main" gets ID 1, "Query" below it gets ID 2, and each unstack
// sets VOXA_DebugStackID back to the parent's ID, or to an empty value at the top.
TEST_F(RequestDebug, StackTreeReusesItemsAndFollowsStackAndUnstack) {
  request->SetDebug(true);
  request->DebugStack("TXMLService", "Execute", "Main", true, false);
  EXPECT_EQ(Value("VOXA_DebugStackID"), "1");
  request->DebugStack("TXMLInstruction", "", "Query", false, false);
  EXPECT_EQ(Value("VOXA_DebugStackID"), "2");
  request->DebugUnstack();
  EXPECT_EQ(Value("VOXA_DebugStackID"), "1");
  // The same name below the same parent gives ID 2 again, not 3. This call passes true as its last
  // argument where the first passed false, and the reused item ends up with Summary=1.
  request->DebugStack("TXMLInstruction", "", "Query", false, true);
  EXPECT_EQ(Value("VOXA_DebugStackID"), "2");
  request->DebugUnstack();
  // The stack and the services list treat this call differently. In the tree "main" becomes a new
  // child of "Main"; in the list it is the same service, because the upper-case Name_ is "MAIN"
  // for both.
  request->DebugStack("TXMLService", "Execute", "main", false, false);  // the same service, other case
  request->DebugUnstack();
  request->DebugUnstack();
  EXPECT_EQ(Value("VOXA_DebugStackID"), "");

  Ref<IXMLCursor> doc = Doc();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetName(), "Debug");
  EXPECT_EQ(doc->Select("Stack/Item")->GetCount(), 1);
  EXPECT_EQ(doc->Select("Stack/Item/Item")->GetCount(), 2);  // "Query" once, "main" once
  Ref<IXMLCursor> query = doc->Select("Stack/Item/Item[Name='Query']");
  ASSERT_EQ(query->GetCount(), 1);
  std::string children;
  Ref<IXMLCursor> fields = query->Select("*");
  // Joining the names and values in document order checks the order of the fields as well as their
  // content, and shows that an empty Operation is still written.
  for (fields->First(); !fields->GetEOF(); fields->Next()) children += fields->GetName() + "=" + fields->GetValue(".") + " ";
  EXPECT_EQ(children, "ID=2 ClassName=TXMLInstruction Operation= Name=Query Main=0 Summary=1 ");
  EXPECT_EQ(doc->GetValue("Stack/Item/Summary"), "1");  // the parent of a summary item is marked too
  EXPECT_EQ(doc->Select("XMLServices/XMLService")->GetCount(), 1);
  EXPECT_EQ(doc->GetValue("XMLServices/XMLService/Name"), "Main");
  EXPECT_EQ(doc->GetValue("XMLServices/XMLService/Name_"), "MAIN");
  // No step has been recorded at this point, so the service's StepID is the number that the next
  // step will get.
  EXPECT_EQ(doc->GetValue("XMLServices/XMLService/StepID"), "1");
}

TEST_F(RequestDebug, StepsWriteTheDocumentAndTheirFilesInTheActionFolder) {
  request->SetDebug(true);
  Ref<IXMLContext> context = request->GetContext();
  // The values up to the session ID reach the context in different ways: as server values, as
  // client values and under the name of a request header. None of them may appear in a step's
  // context file, while "Visible" has to.
  context->SetValues("KMQU_FlxkjqehkuNpnqrfkb", "hunter2");
  context->SetValues("DbPassword", "s3cret");
  context->SetValues("Visible", "shown\x01 \x0B");  // characters XML forbids
  Supports<IXMLContext2>(context)->SetClientValue("MotDePasse", "motsecret");
  Supports<IXMLContext2>(context)->SetClientValue("Request.Authorization", "Basic YWxhZGRpbg==");
  context->SetValues("VOXA_SessionID", "sess-42");
  const fs::path folder = dir / "debug" / "Login";
  fs::create_directories(folder);
  // A file left from an earlier run. Step 2 has no output document, so without a clean-up this
  // file would look like its result.
  std::ofstream(folder / "2.OutputDoc.xml") << "<stale/>";

  Ref<IXMLCursor> output = NewXMLCursor();
  // The document hides one secret in an element's text and one in an attribute, since masking one
  // kind says nothing about the other.
  output->LoadXML("<Page><Row>1</Row><Login><Password>pw-in-doc</Password></Login><Key api_key=\"k-in-doc\"/></Page>");
  Ref<IXMLCursor> row = output->Select("Row");
  Ref<IXMLInstruction> instruction = MakeRef<TNamedInstruction>("ForEach");
  request->DebugStack("TXMLService", "Execute", "Main", true, false);
  // Step 1 gets an instruction, an output document and a cursor on one of its rows. Step 2 gets
  // none of these, and step 3 comes from DebugStep with the output document alone.
  request->DebugDump(instruction, "BeforeInstruction", nullptr, output, nullptr, row);
  request->DebugDump(nullptr, "AfterInstruction", nullptr, nullptr, nullptr, nullptr);
  request->DebugStep("Done", output, nullptr);
  request->DebugUnstack();
  // Files go through the buffered writer, so they can be read reliably only after this flush.
  BufferedFileWriter.load()->Flush();

  // The counter holds the number of the next step: after steps 1, 2 and 3 it stands at 4.
  EXPECT_EQ(Value("VOXA_DebugStepID"), "4");
  Ref<IXMLCursor> saved = NewXMLCursor();
  saved->Load((folder / "Debug.xml").string());
  Ref<IXMLCursor> steps = saved->Select("Steps/Step");
  ASSERT_EQ(steps->GetCount(), 3);
  EXPECT_EQ(steps->GetValue("ID"), "1");
  EXPECT_EQ(steps->GetValue("Instruction"), "ForEach");
  EXPECT_EQ(steps->GetValue("Event"), "BeforeInstruction");
  EXPECT_EQ(steps->GetValue("StackID"), "1");
  EXPECT_FALSE(steps->GetValue("Time").empty());
  steps->Next();
  // A step without an instruction leaves the element out instead of writing an empty one.
  EXPECT_EQ(steps->Select("Instruction")->GetCount(), 0);
  steps->Next();
  EXPECT_EQ(steps->GetValue("ID"), "3");
  // DebugStep stacks an item of its own below "Main" (ID 1), hence ID 2 here, while the first
  // DebugDump was recorded directly under ID 1.
  EXPECT_EQ(steps->GetValue("StackID"), "2");  // inside the "Done" step's own item
  EXPECT_EQ(saved->GetValue("Stack/Item/Item/ClassName"), "Step");

  for (int step = 1; step <= 3; ++step) {
    const std::string text = ReadFile(folder / (std::to_string(step) + ".Context.xml"));
    EXPECT_EQ(text.rfind("<Context>", 0), 0u) << step;
    EXPECT_NE(text.find("shown"), std::string::npos);
    // The authorization value is searched without its trailing "==", so a copy with the padding
    // cut off would be found too.
    for (const char* secret : {"hunter2", "s3cret", "motsecret", "YWxhZGRpbg", "sess-42"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // Step 2 is left out because it has no output document.
  for (const char* file : {"1.OutputDoc.xml", "3.OutputDoc.xml"}) {
    const std::string text = ReadFile(folder / file);
    EXPECT_EQ(text.find("pw-in-doc"), std::string::npos) << file;
    EXPECT_EQ(text.find("k-in-doc"), std::string::npos) << file;
    // The search begins at ">" so that an attribute added to Row in the saved copy does not make
    // it fail.
    EXPECT_NE(text.find(">1</Row>"), std::string::npos) << file;
  }
  EXPECT_EQ(output->GetValue("Login/Password"), "pw-in-doc");  // the document itself is unchanged
  ExpectWellFormedFiles(folder);
  EXPECT_NE(ReadFile(folder / "1.OutputDoc.xml").find("VOXA_Expanded=\"1\""), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "2.OutputDoc.xml"));  // the stale file of a step without output is gone
  EXPECT_TRUE(fs::exists(folder / "3.OutputDoc.xml"));
}

TEST_F(RequestDebug, TheActionCannotLeadOutOfTheDebuggerFolder) {
  // From the folder dir/debug, "../../escaped" leads to a sibling of the temporary folder, and a
  // single step up would lead to dir/escaped. Both places are checked below, and the debugger
  // records no document at all for such an action.
  request = MakeRequest("../../escaped");
  request->SetDebug(true);
  request->DebugStack("TXMLService", "Execute", "Main", true, false);
  request->DebugStep("Step", nullptr, nullptr);
  BufferedFileWriter.load()->Flush();
  EXPECT_FALSE(Doc());
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists(dir / "escaped"));
}

TEST_F(RequestDebug, ClientValuesCannotSteerTheRecorder) {
  request->SetDebug(true);
  request->DebugStack("TXMLService", "Execute", "Main", true, false);
  // SetClientValue stores what a client sent, apart from the server values that SetValues stores.
  // The recorder may take its own state from the server side only.
  Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
  // An ID made to change the item query, and a file name of the client's choosing.
  context->SetClientValue("VOXA_DebugStackID", "1' or '1'='1");
  context->SetClientValue("VOXA_DebugFileName", (dir / "chosen.xml").string());
  EXPECT_NO_THROW(request->DebugStack("TXMLInstruction", "", "Inner", false, false));
  EXPECT_NO_THROW(request->DebugStep("Step", nullptr, nullptr));
  // The client's ID counts as absent: "Inner" starts at the top, not under an item the query picked.
  EXPECT_EQ(Doc()->Select("Stack/Item[Name='Main']/Item")->GetCount(), 0);
  EXPECT_EQ(Doc()->Select("Stack/Item[Name='Inner']")->GetCount(), 1);
  EXPECT_FALSE(fs::exists(dir / "chosen.xml"));

  // A stack ID that names no item ends the call quietly.
  context->SetValues("VOXA_DebugStackID", "99");
  // This time the ID was set as a server value, so it is used, but the lookup finds no item 99 and
  // "Lost" is not added anywhere.
  EXPECT_NO_THROW(request->DebugStack("TXMLInstruction", "", "Lost", false, false));
  EXPECT_NO_THROW(request->DebugUnstack());
  EXPECT_EQ(Doc()->Select("//Item[Name='Lost']")->GetCount(), 0);
}

TEST_F(RequestDebug, APivotOfClientTextCannotChooseTheDebuggersFiles) {
  request->SetDebug(true);
  // The first step runs before the pivot, so the debugger has already settled on its files. The
  // second step then has to keep to them although the pivoted row carries elements with the names
  // of the debugger's own values.
  request->DebugStep("First", nullptr, nullptr);
  const fs::path other = dir / "other";
  Supports<IXMLContext2>(request->GetContext())
      ->SetClientValue("Row", "<R><VOXA_DebugFileName>" + (other / "chosen.xml").string() +
                                  "</VOXA_DebugFileName><VOXA_DebugDir>" + other.string() + "</VOXA_DebugDir></R>");
  Pivot(request->GetContext(), "Row");
  request->DebugStep("Second", nullptr, nullptr);
  BufferedFileWriter.load()->Flush();
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(dir / "debug" / "Login" / "1.Context.xml"));
}

TEST_F(RequestDebug, OnlyTheFirstExceptionIsRecorded) {
  Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
  context->SetClientValue("VOXA_ExceptionLogFileName", "../../client.log");  // does not count
  // The debugger is still off. The log file name and the message are recorded all the same, but no
  // document is begun.
  request->DebugException("Main", "Execute", nullptr, nullptr, nullptr, "first failure");
  const std::string name = Value("VOXA_ExceptionLogFileName");
  // The name is relative and starts with a folder for the day, in the form 20240102/ for 2 January
  // 2024.
  EXPECT_EQ(name.rfind(FormatDateTime("yyyymmdd", Now()) + "/", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  EXPECT_EQ(Value("VOXA_ExceptionMessage"), "first failure");
  EXPECT_FALSE(Doc());  // the debugger is off: names only

  request->SetDebug(true);
  // The request already has its exception, so this one changes nothing: the name and the message
  // stay, and no document appears although the debugger is now on.
  request->DebugException("Other", "Execute", nullptr, nullptr, nullptr, "second failure");
  EXPECT_EQ(Value("VOXA_ExceptionLogFileName"), name);
  EXPECT_EQ(Value("VOXA_ExceptionMessage"), "first failure");
  EXPECT_FALSE(Doc());

  // A new request is needed because the first one has used up its single recorded exception. With
  // the debugger on from the start, the exception gets both a stack item of its own, marked as
  // main, and a step.
  Ref<TXMLRequest> other = MakeRequest("Login");
  other->SetDebug(true);
  other->DebugException("Main", "Execute", nullptr, nullptr, nullptr, "boom");
  Ref<IXMLCursor> doc = other->GetContext()->GetCursor("VOXA_DebugDoc");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetValue("Steps/Step/Event"), "Exception");
  EXPECT_EQ(doc->GetValue("Stack/Item/ClassName"), "Exception");
  EXPECT_EQ(doc->GetValue("Stack/Item/Main"), "1");
}

TEST_F(RequestDebug, ProfilerWritesItsStatisticsWhenTheRequestEnds) {
  // The counter runs at 10,000,000 ticks a second, so 10,000 ticks make 1 ms. With a real clock a
  // stack and unstack pair could measure as zero.
  const testing::SteppingClock clock(10'000);  // every reading is 1 ms later: each timing lasts
  request->SetDebug(true);
  // With both switches on the profiler decides what is written: the root element is "Profiler",
  // the file goes to the profiler's folder and no steps are kept.
  request->SetProfiler(true);
  ASSERT_TRUE(request->GetProfiler());
  request->DebugStack("TXMLService", "Execute", "Main", true, false);
  // Three runs of the same instruction below the same parent fold into one item with RequestCount
  // 3, instead of making three items.
  for (int i = 0; i < 3; ++i) {
    request->DebugStack("TXMLInstruction", "", "Query", false, false);
    request->DebugUnstack();
  }
  request->DebugDump(nullptr, "Ignored", nullptr, nullptr, nullptr, nullptr);  // records nothing here
  request->DebugUnstack();
  // The name has to be read now, because the context that holds it goes away with the request.
  const std::string fileName = Value("VOXA_DebugFileName");
  EXPECT_EQ(fs::path(fileName).parent_path(), dir / "profiler");
  // Releasing the last reference ends the request, and that is what writes the statistics.
  request.reset();
  BufferedFileWriter.load()->Flush();

  Ref<IXMLCursor> doc = NewXMLCursor();
  doc->Load(fileName);
  EXPECT_EQ(doc->GetName(), "Profiler");
  EXPECT_EQ(doc->Select("Steps/Step")->GetCount(), 0);
  Ref<IXMLCursor> query = doc->Select("Stack/Item/Item");
  ASSERT_EQ(query->GetCount(), 1);
  EXPECT_EQ(query->GetValue("Name"), "Query");
  EXPECT_EQ(query->GetValue("RequestCount"), "3");
  EXPECT_FALSE(query->GetValue("AverageTime").empty());
  EXPECT_EQ(doc->GetValue("Stack/Item/RequestCount"), "1");
  // Cuts the four characters of ".xml" and adds the companion's ending, so "a.xml" becomes
  // "a.Context.xml".
  const std::string companion = fileName.substr(0, fileName.size() - 4) + ".Context.xml";
  EXPECT_NE(ReadFile(companion).find("<Action><![CDATA[Login]]></Action>"), std::string::npos);
  ExpectWellFormedFiles(dir / "profiler");
}

}  // namespace
}  // namespace voxa
