// The instruction base over a small stand-in gram, collection and application: trees of nested
// blocks built from a document, the order of compiled handlers, script handlers and hooks, the
// Skip rules, the error chain of a failing handler, the property rule, and a failed build that
// leaves no instruction behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "foundation/XMLCursor.h"
#include "request/AppSettings.h"
#include "request/XMLRequest.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tests/ziruzud/ScriptCollection.h"
#include "tests/ziruzud/StubApplication.h"
#include "ziruzud/InstructionRegistry.h"
#include "ziruzud/XMLInstruction.h"

namespace voxa {
namespace {

using testing::TempDir;
using Log = std::vector<std::string>;

// The collection's share: the request, the script handlers, and the hooks the application
// lists (a hook named in skipHooks answers Skip).
class TTestCollection : public testing::TScriptCollection {
 public:
  // Points at the fixture's log, which the gram and the probes also write to, so entries from all
  // of them fall into one sequence. It is used without a null check and must be set before the
  // first call.
  Log* log = nullptr;
  Ref<IXMLRequest> request;
  Ref<testing::TStubApplication> application;
  std::set<std::string> skipHooks;

  void ExecuteMethod(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
                     const std::string& FileName, const DispatchArgs& Params) override {
    // Logged before the call, so a handler that throws still leaves its entry.
    log->push_back("script:" + MethodName);
    TScriptCollection::ExecuteMethod(Language, ModuleName, MethodName, FileName, Params);
  }
  // Only signatures listed in the application's Hooks count as registered; the others leave no
  // entry. The answer Skip travels through the request's context: for "Svc.P.BeforeInstruction"
  // the value "Svc.P.BeforeInstruction.Skip" is set to "1".
  void ExecuteHooks(const std::string& Signature, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    if (!application->Hooks.count(Signature)) return;
    log->push_back("hook:" + Signature);
    if (skipHooks.count(Signature)) request->GetContext()->SetValue(Signature + ".Skip", "1");
  }

 protected:
  Ref<IXMLRequest> GetXMLRequestImpl() override { return request; }
};

// What a compiled handler does for the instruction it is called for.
enum class THandlerAction { Log, SkipFlag, SkipThroughInterface };

// The gram's share: the collection, the documents, the default handlers (which log and act as
// told per instruction name) and the run of a list of instructions.
class TTestGram : public TAutoIntfObject<IZIRUzud2> {
 public:
  Log* log = nullptr;
  Ref<IXMLCollection2> collection;
  Ref<IXMLCursor> input = NewXMLCursor();
  Ref<IXMLCursor> output = NewXMLCursor();
  // Keyed by instruction name. A name that is not in the map only logs, so a child can run
  // normally while its parent skips.
  std::map<std::string, THandlerAction> actions;
  // Looks up the compiled method that a module event names. A test sets it to return either an
  // empty TMethod or one of the wrong shape.
  TFindEventHandler resolver;
  std::string basePath;
  bool compiledHandlers = true;

  void RegisterDataSource(const std::string&) override {}
  void ExecuteXMLInstruction(const Ref<IXMLInstruction>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {}
  void Prepare(const Ref<IXMLCollection2>&, const Ref<IXMLCursor>&) override {}
  // Runs the list in order. An exception leaves the loop at once, so the instructions after a
  // failing one do not run.
  void ProcessXMLInstructions(TXMLInstructions& Instructions, const Ref<IXMLContext>& Context,
                              const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override {
    for (int i = 0; i < Instructions.GetCount(); ++i) Instructions.GetItem(i).Process(Context, Input, Output);
  }
  Ref<IXMLCollection2> GetXMLCollection() override { return collection; }
  TBeforeInstructionEvent GetBeforeInstruction() override { return compiledHandlers ? Before("BeforeInstruction") : nullptr; }
  // The two internal phases have no default handler, so a log holds compiled entries for
  // BeforeInstruction and AfterInstruction only.
  TBeforeInternalInstructionEvent GetBeforeInternalInstruction() override { return nullptr; }
  TAfterInternalInstructionEvent GetAfterInternalInstruction() override { return nullptr; }
  TAfterInstructionEvent GetAfterInstruction() override {
    if (!compiledHandlers) return nullptr;
    // The handler keeps a plain pointer to the gram, so the gram must outlive the instructions
    // that hold the handler. The fixture's reference sees to that.
    return [this](TObject*, const Ref<IXMLInstruction>& I, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                  const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
      log->push_back("code:" + I->Get_Name() + ".AfterInstruction");
    };
  }
  TFindEventHandler GetOnFindEventHandler() override { return resolver; }
  std::string GetBasePath() override { return basePath; }
  // First part of each hook signature: prefix, instruction name and phase give
  // "Svc.Outer.AfterInstruction".
  std::string GetEventPrefix() override { return "Svc"; }
  void SetBasePath(const std::string&) override {}
  void SetEventPrefix(const std::string&) override {}

 protected:
  Ref<IXMLInstruction> FindInstructionImpl(const std::string&) override { return nullptr; }
  void ProcessImpl(const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {}
  void ProcessXMLInstructionImpl(const Ref<IXMLInstruction>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {}
  Ref<IXMLCursor> Get_InputImpl() override { return input; }
  Ref<IXMLCursor> Get_OutputImpl() override { return output; }
  bool Get_UseCachedQueriesImpl() override { return false; }
  std::string Get_NameImpl() override { return "TestGram"; }
  bool Get_SkipImpl() override { return false; }
  void Set_SkipImpl(bool) override {}

 private:
  // Phase is captured by value because the handler is called long after this method has returned.
  // A handler can ask for a skip in two ways, through the Skip parameter or through Set_Skip on
  // the instruction, and SkipRules expects the same result from both.
  TBeforeInstructionEvent Before(const std::string& Phase) {
    return [this, Phase](TObject*, const Ref<IXMLInstruction>& I, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                         const Ref<IXMLCursor>&, const Ref<IXMLCursor>&, bool& Skip) {
      log->push_back("code:" + I->Get_Name() + "." + Phase);
      const auto action = actions.find(I->Get_Name());
      if (action == actions.end()) return;
      if (action->second == THandlerAction::SkipFlag) Skip = true;
      if (action->second == THandlerAction::SkipThroughInterface) I->Set_Skip(true);
    };
  }
};

// An instruction that logs its own work and counts the live objects of its class.
class TProbe : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TProbe";
  // Counts over the whole class, so a test that expects zero also relies on earlier tests having
  // released their probes.
  static inline int Live = 0;
  // Static because probes are created through the class registry, which hands them no fixture.
  // Null means no logging.
  static inline Log* Work = nullptr;
  TProbe() : TXMLInstruction(ClassName) { ++Live; }
  ~TProbe() override { --Live; }

 protected:
  // Logs before the base class runs the children, so "work:Outer" comes ahead of the entries of
  // the instructions nested in it.
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override {
    if (Work) Work->push_back("work:" + Name);
    TXMLInstruction::DoProcess(Context, Input, Output);
  }
};

// Script 1 marks a script handler. The file name is relative and is found through the gram's base
// path, where SetUp writes handlers.js.
std::string ScriptEvent(const std::string& Phase, const std::string& Method) {
  return "<Events><Event><Name>" + Phase + "</Name><Script>1</Script><Language>JScript</Language>"
         "<Module>M</Module><MethodName>" + Method + "</MethodName><FileName>handlers.js</FileName></Event></Events>";
}

class XMLInstructionTest : public ::testing::Test {
 protected:
  // Runs once for the suite, since registering a class name a second time throws. The built-in
  // instructions may be registered repeatedly, but TProbe may not. It becomes the element Probe,
  // without the leading T.
  static void SetUpTestSuite() {
    RegisterZIRUzudInstructions();
    RegisterClass<TProbe>();
  }

  void SetUp() override {
    application = MakeRef<testing::TStubApplication>();
    // The application is set globally, not handed to the gram, so TearDown has to take it back.
    SetXMLApplication(application);
    request = MakeRef<TXMLRequest>(nullptr, nullptr);
    collection = MakeRef<TTestCollection>();
    collection->log = &log;
    collection->request = request;
    collection->application = application;
    gram = MakeRef<TTestGram>();
    gram->log = &log;
    gram->collection = collection;
    gram->basePath = dir.Path().string() + "/";
    TProbe::Work = &log;
    // Script handlers receive the instruction first and then four documents. SkipIt changes the
    // instruction through its Skip property, which is how a script asks for a skip.
    testing::WriteFile(dir / "handlers.js", R"JS(
      function SkipIt(instruction, inputDoc, outputDoc, input, output) { instruction.Skip = true; }
      function Note(instruction, inputDoc, outputDoc, input, output) {}
      function Fails(instruction, inputDoc, outputDoc, input, output) { throw new Error('broken'); }
    )JS");
  }
  // Work points into this fixture's log, which dies with the test, so it is cleared before a later
  // probe could write through it.
  void TearDown() override {
    TProbe::Work = nullptr;
    SetXMLApplication(nullptr);
  }

  // The caller owns the whole tree through the returned pointer. A failed build throws, so there
  // is no partial tree to handle.
  std::unique_ptr<TXMLInstructions> Build(const std::string& XML) {
    const Ref<IXMLCursor> document = NewXMLCursor();
    document->LoadXML(XML);
    return BuildXMLInstructions(gram, document);
  }
  // Builds and runs the document's instructions; the failure's message, or empty.
  std::string Run(TXMLInstructions* Instructions) {
    // A null list counts as a successful run, so tests that depend on the tree check it
    // themselves.
    if (!Instructions) return {};
    try {
      gram->ProcessXMLInstructions(*Instructions, request->GetContext(), gram->input, gram->output);
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }
  // Lines come in the order they were written, which for a failure is from the innermost level
  // outwards. A null list gives an empty result.
  Log ErrorLines() {
    Log lines;
    if (TWideStrings* errors = As<IXMLRequest2>(request)->GetLogErrors())
      for (int i = 0; i < errors->GetCount(); ++i) lines.push_back(errors->Get(i));
    return lines;
  }

  TempDir dir{"xmlinstruction"};
  Log log;
  Ref<testing::TStubApplication> application;
  Ref<IXMLRequest> request;
  Ref<TTestCollection> collection;
  Ref<TTestGram> gram;
};

TEST_F(XMLInstructionTest, NestedBlocksRunHandlersScriptsAndHooksInOrder) {
  // Only these two are registered, so the log shows hooks for Inner before and Outer after, and
  // for no other phase.
  application->Hooks = {"Svc.Inner.BeforeInstruction", "Svc.Outer.AfterInstruction"};
  // Three children of Outer must not become instructions of their own: Events belongs to Inner,
  // Data is unregistered and hides the Probe inside it, and probe differs in case.
  const auto root = Build("<Gram><Probe Name='Outer'><Block Name='Inner'>" + ScriptEvent("BeforeInstruction", "Note") +
                          "<Probe Name='Leaf'/></Block>"
                          "<Data><Probe Name='Hidden'/></Data><probe Name='Lower'/><Probe Name='Last'/></Probe></Gram>");
  ASSERT_TRUE(root);
  ASSERT_EQ(root->GetCount(), 1);
  TXMLInstruction& outer = root->GetItem(0);
  ASSERT_TRUE(outer.Children);
  // An unregistered element is not looked into; element names match in their case only.
  ASSERT_EQ(outer.Children->GetCount(), 2);
  EXPECT_EQ(outer.Children->GetName(1), "Last");
  // The operation is the class name without its T, so TBlock gives "Block".
  EXPECT_EQ(outer.Children->GetItem(0).Operation, "Block");

  EXPECT_EQ(Run(root.get()), "");
  // Within one phase the compiled handler comes first, then the script handler, then the hook.
  // Inner has no "work" entry because it is a Block and not a probe. The after phases close in
  // reverse: Leaf before Inner, and Last before Outer.
  EXPECT_EQ(log, (Log{"code:Outer.BeforeInstruction", "work:Outer",
                      "code:Inner.BeforeInstruction", "script:Note", "hook:Svc.Inner.BeforeInstruction",
                      "code:Leaf.BeforeInstruction", "work:Leaf", "code:Leaf.AfterInstruction",
                      "code:Inner.AfterInstruction",
                      "code:Last.BeforeInstruction", "work:Last", "code:Last.AfterInstruction",
                      "code:Outer.AfterInstruction", "hook:Svc.Outer.AfterInstruction"}));
  TXMLInstruction& inner = outer.Children->GetItem(0);
  EXPECT_EQ(inner.BeforeInstructionStats.Read().Count, 2);  // the compiled and the script handler
  EXPECT_EQ(inner.ProcessStats.Read().Count, 1);
}

TEST_F(XMLInstructionTest, ADebuggedRunRecordsItsStepsAndRunsTheSame) {
  const Ref<IXMLContext2> settings = NewInitParams(dir.Path().string());
  // The debug setting goes into the request's parameters as well as through SetDebug, so the run
  // has both before it starts.
  settings->SetValue("VOXA_Debug", "1");
  As<IXMLRequest2>(request)->SetParams(settings);
  As<IXMLRequest2>(request)->SetDebug(true);
  // Mode is not set in this test, so the Skip expression is false and Inner runs. The expected log
  // is the one a run without debugging would give.
  const auto root = Build("<Gram><Block Name='Outer'><Probe Name='Inner' Skip=\"Mode = 'off'\">" +
                          ScriptEvent("BeforeInstruction", "Note") + "</Probe><Probe Name='Last'/></Block></Gram>");
  EXPECT_EQ(Run(root.get()), "");
  EXPECT_EQ(log, (Log{"code:Outer.BeforeInstruction", "code:Inner.BeforeInstruction", "script:Note", "work:Inner",
                      "code:Inner.AfterInstruction", "code:Last.BeforeInstruction", "work:Last",
                      "code:Last.AfterInstruction", "code:Outer.AfterInstruction"}));
  const Ref<IXMLCursor> debug = As<IXMLContext2>(request->GetContext())->GetCursor("VOXA_DebugDoc");
  ASSERT_TRUE(debug);
  // Every stack item opened was closed again: the run ends back at the top.
  EXPECT_EQ(As<IXMLContext2>(request->GetContext())->GetServerValue("VOXA_DebugStackID"), "");
  EXPECT_NE(debug->GetXML().find("BeforeInstruction"), std::string::npos) << debug->GetXML();
}

// The script fails after the work and the compiled handler are done, so those entries stay. Never
// does not start, and Outer gets no AfterInstruction because the error passes straight through it.
TEST_F(XMLInstructionTest, AFailingHandlerStopsTheRunAndLeavesTheChainOfLines) {
  const auto root = Build("<Gram><Block Name='Outer'><Probe Name='Inner'>" + ScriptEvent("AfterInstruction", "Fails") +
                          "</Probe><Probe Name='Never'/></Block></Gram>");
  const std::string message = Run(root.get());
  EXPECT_NE(message.find("broken"), std::string::npos) << message;
  EXPECT_EQ(log, (Log{"code:Outer.BeforeInstruction", "code:Inner.BeforeInstruction", "work:Inner",
                      "code:Inner.AfterInstruction", "script:Fails"}));
  // One line is added at each level the error passes: the script call, the phase, the inner
  // instruction and then the block around it.
  EXPECT_EQ(ErrorLines(), (Log{"ScriptInvoke - Language=JScript Module=M MethodName=Fails",
                               "TXMLInstruction.DoAfterInstruction - Name=Inner",
                               "TXMLInstruction.Process - Operation=Probe Name=Inner",
                               "TXMLInstruction.Process - Operation=Block Name=Outer"}));
  // The failed call is counted too, so the statistics do not depend on a normal return.
  EXPECT_EQ(root->GetItem(0).Children->GetItem(0).ProcessStats.Read().Count, 1);
}

// Each case gives the complete log of a run, so an entry too many fails it as well as one too few.
// An empty list means that the expression skipped P before its first handler was called.
TEST_F(XMLInstructionTest, SkipRules) {
  struct Case {
    const char* name;
    std::string xml;  // one instruction "P" with a child "C"
    THandlerAction action;
    bool hook;      // a hook is registered for P's BeforeInstruction
    bool hookSkip;  // and it answers Skip
    Log expected;
  };
  // Each case nests this child, so a skip that stopped only P's own work and still ran its
  // children would show as "work:C".
  const std::string child = "<Probe Name='C'/>";
  const std::vector<Case> cases = {
      {"expression", "<Probe Name='P' Skip=\"Mode = 'off'\">" + child + "</Probe>", THandlerAction::Log, false, false,
       {}},
      {"expression false", "<Probe Name='P' Skip=\"Mode = 'on'\">" + child + "</Probe>", THandlerAction::Log, false,
       false,
       {"code:P.BeforeInstruction", "work:P", "code:C.BeforeInstruction", "work:C", "code:C.AfterInstruction",
        "code:P.AfterInstruction"}},
      // A placeholder is read from the request at each run.
      {"placeholder", "<Probe Name='P' Skip=\"Mode = '{$Off}'\">" + child + "</Probe>", THandlerAction::Log, false,
       false, {}},
      // A compiled handler's Skip ends the phase: no script handler, no hook.
      {"compiled flag", "<Probe Name='P'>" + ScriptEvent("BeforeInstruction", "Note") + child + "</Probe>",
       THandlerAction::SkipFlag, true, false, {"code:P.BeforeInstruction"}},
      {"compiled through the interface", "<Probe Name='P'>" + ScriptEvent("BeforeInstruction", "Note") + child + "</Probe>",
       THandlerAction::SkipThroughInterface, true, false, {"code:P.BeforeInstruction"}},
      // A script handler's Skip still lets the hooks run.
      {"script", "<Probe Name='P'>" + ScriptEvent("BeforeInstruction", "SkipIt") + child + "</Probe>",
       THandlerAction::Log, true, false, {"code:P.BeforeInstruction", "script:SkipIt", "hook:Svc.P.BeforeInstruction"}},
      {"hook", "<Probe Name='P'>" + child + "</Probe>", THandlerAction::Log, true, true,
       {"code:P.BeforeInstruction", "hook:Svc.P.BeforeInstruction"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A hook's Skip is a value in the request's context, so a fresh request keeps one case from
    // skipping the next. Dropping the host does the same for script state.
    request = MakeRef<TXMLRequest>(nullptr, nullptr);
    collection->request = request;
    collection->host.reset();
    // With Mode set to "off", Mode = 'off' is true and Mode = 'on' is false. The placeholder
    // {$Off} is replaced by "off", which turns its case into the first one again.
    request->GetContext()->SetValue("Mode", "off");
    request->GetContext()->SetValue("Off", "off");
    application->Hooks.clear();
    if (c.hook) application->Hooks.insert("Svc.P.BeforeInstruction");
    collection->skipHooks.clear();
    if (c.hookSkip) collection->skipHooks.insert("Svc.P.BeforeInstruction");
    // Only P is given the case's action; C just logs, so its entries show whether it was reached.
    gram->actions = {{"P", c.action}};
    const auto root = Build("<Gram>" + c.xml + "</Gram>");
    // A skip is not an error, so the run ends without a message in each case.
    EXPECT_EQ(Run(root.get()), "");
    EXPECT_EQ(log, c.expected);
    // A skipped instruction still counts its call.
    EXPECT_EQ(root->GetItem(0).ProcessStats.Read().Count, 1);
  }
}

TEST_F(XMLInstructionTest, PropertiesAndModuleHandlers) {
  gram->compiledHandlers = false;
  // Script 0 makes this a module event, so its method is looked up through the gram's resolver and
  // no script file is needed.
  const std::string moduleEvent =
      "<Events><Event><Name>AfterInstruction</Name><Script>0</Script><Module>Mod</Module>"
      "<MethodName>Missing</MethodName></Event></Events>";
  // An empty TMethod tells the instruction that the module has no such method.
  gram->resolver = [](const std::string&, const std::string&) { return TMethod(); };
  // The name comes from the child element if that has text, so "Element" wins over "Attr", and an
  // empty Name element falls back to the attribute. The attribute may also be written in lower
  // case.
  const auto root = Build("<Gram><Probe Name='Attr'><Name>Element</Name></Probe><Probe Name='Attr'><Name/></Probe>"
                          "<Probe name='lower'/><Probe Name='Traced'/></Gram>");
  ASSERT_EQ(root->GetCount(), 4);
  EXPECT_EQ(root->GetName(0), "Element");
  EXPECT_EQ(root->GetName(1), "Attr");
  EXPECT_EQ(root->GetName(2), "lower");
  // Lookup by name ignores case, unlike the matching of element names.
  EXPECT_EQ(root->IndexOf("TRACED"), 3);

  // The module's missing method replaces the gram's default: the phase has no handler.
  gram->compiledHandlers = true;
  const auto handled = Build("<Gram><Probe Name='P'>" + moduleEvent + "</Probe></Gram>");
  EXPECT_EQ(Run(handled.get()), "");
  // The gram does offer an AfterInstruction handler here, so the absent "code:P.AfterInstruction"
  // shows that the event's failed lookup took its place.
  EXPECT_EQ(log, (Log{"code:P.BeforeInstruction", "work:P"}));

  // A method of the wrong shape is refused at preparation.
  gram->resolver = [](const std::string&, const std::string&) {
    // Takes no parameters, whereas an AfterInstruction handler takes six, so the method cannot be
    // converted to the event type.
    return TMethod(std::function<void()>([] {}));
  };
  try {
    // Nothing is run here: the error must come from the build, not from the first call of the
    // handler.
    Build("<Gram><Probe Name='P'>" + moduleEvent + "</Probe></Gram>");
    ADD_FAILURE() << "prepared";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Invalid class typecast"), std::string::npos) << e.Message();
  }
}

TEST_F(XMLInstructionTest, TraceLines) {
  // Must exist before Build, because the PrepareFromDOMElement lines are written while the
  // instructions are built.
  testing::TraceCapture trace;
  // Serves two steps: the template "at {$Mode}" becomes "at off", and the expression of Skipped
  // becomes true.
  request->GetContext()->SetValue("Mode", "off");
  // Trace templates are elements only: the attribute of the first step's name is no template.
  const auto root = Build("<Gram><Probe Name='Traced' Trace='ignored'><Trace><BeforeInstruction>at {$Mode}"
                          "</BeforeInstruction></Trace></Probe><Probe Name='Skipped' Skip=\"Mode = 'off'\"/>"
                          "<Probe Name='Broken'>" + ScriptEvent("AfterInstruction", "Fails") + "</Probe></Gram>");
  // Broken stands last, so Traced and Skipped have written all their lines before its script
  // handler throws.
  EXPECT_NE(Run(root.get()), "");
  const std::string text = trace.Text();
  // Each line is searched for on its own, so the order of the lines is not checked.
  for (const char* line : {"TXMLInstruction.PrepareFromDOMElement - Name: Traced", "TestGram PrepareFromDOMElement - Probe",
                           "Traced Process - Start", "Traced.BeforeInstruction - at off", "Traced Process - Done ",
                           "Skipped Process - SkipExpression=True", "Broken DoAfterInstruction Script",
                           "Broken DoAfterInstruction Exception: ", "Broken Process - Exception: "})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("ignored"), std::string::npos);
}

TEST_F(XMLInstructionTest, AFailedBuildLeavesNoInstructionBehind) {
  // The last instruction's Skip does not parse: everything built before it goes too.
  const std::string xml = "<Gram><Probe Name='A'><Probe Name='A1'/></Probe>"
                          "<Probe Name='B'><Probe Name='B1' Skip=\"Mode = \"/></Probe></Gram>";
  try {
    Build(xml);
    ADD_FAILURE() << "built";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("TXMLInstruction.PrepareFromDOMElement"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Instruction: B1"), std::string::npos) << e.Message();
  }
  // Covers the finished tree under A, the half-built B and the failing B1 alike.
  EXPECT_EQ(TProbe::Live, 0);
  // The same line appears twice, matching the two levels of nesting, B1 inside B.
  EXPECT_EQ(ErrorLines(), (Log{"TZIRUzud.Prepare.PrepareFromDOMElement", "TZIRUzud.Prepare.PrepareFromDOMElement"}));
}

TEST(InstructionRegistry, NamesOrderAndLookups) {
  RegisterZIRUzudInstructions();
  RegisterZIRUzudInstructions();  // a second start-up registers nothing again
  // The registry joins the element names with " | " in the order of registration, so the built-in
  // ones come first.
  EXPECT_EQ(XMLInstructionsXPath().rfind("GenID | Block", 0), 0u);
  // This lookup takes the element name without the T and ignores case, while a build selects
  // elements by their exact case.
  const TXMLInstructionClass* block = FindXMLInstructionClass("bLOCK");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->ClassName, "TBlock");
  EXPECT_EQ(block->Create()->Operation, "Block");
  EXPECT_FALSE(FindXMLInstructionClass("Unknown"));

  // The prefix is dropped as a lower-case t as well, so this class becomes the element LowerCase.
  struct TLowerT : TXMLInstruction {
    TLowerT() : TXMLInstruction("tLowerCase") {}
  };
  RegisterClass("tLowerCase", [] { return Ref<TXMLInstruction>(new TLowerT()); });
  // The text " | LowerCase" is 12 characters, 3 for the separator and 9 for the name, so a new
  // class is added at the end.
  EXPECT_EQ(XMLInstructionsXPath().substr(XMLInstructionsXPath().size() - 12), " | LowerCase");
  // Names are compared without the T and without regard to case, but the message repeats the
  // caller's spelling: "TLowercase" is reported as "Lowercase", although LowerCase is the
  // registered form.
  const struct {
    const char* name;
    const char* message;
  } refused[] = {
      {"", "ZIRUzud.RegisterClass - ClassName is empty"},
      {"TBLOCK", "ZIRUzud.RegisterClass - Class already registered BLOCK"},
      {"TLowercase", "ZIRUzud.RegisterClass - Class already registered Lowercase"},
  };
  for (const auto& r : refused) {
    try {
      // The refusal rests on the name alone; the factory is the same valid one in each case.
      RegisterClass(r.name, [] { return Ref<TXMLInstruction>(new TBlock()); });
      ADD_FAILURE() << "registered " << r.name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), r.message);
    }
  }
}

}  // namespace
}  // namespace voxa
