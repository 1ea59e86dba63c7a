// The condition services of instructions over a real request: the standard globals read the
// request and documents of the moment, placeholders are read at every evaluation and a client's
// value cannot change what a condition tests, errors name the instruction and the text as
// written, and a debugged evaluation is a step of its own.
#include <gtest/gtest.h>

#include "foundation/BufferedFileWriter.h"
#include "foundation/StringsUtils.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "tests/support/TempDir.h"
#include "tests/ziruzud/StubApplication.h"
#include "ziruzud/ExpressionErrors.h"
#include "ziruzud/InstructionExpressions.h"

namespace voxa {
namespace {

// The smallest instruction that can use the condition services: they ask it for names, request and
// documents through these overrides. The request and output document are public so that a test can
// replace them between two evaluations of the same tree. CheckStep is the name expected in the
// error texts.
class TTestInstruction : public TInstructionExpressions {
 public:
  Ref<IXMLRequest2> request;
  Ref<IXMLCursor> output;

 protected:
  std::string ExpressionOwnerName() override { return "CheckStep"; }
  std::string ExpressionOperation() override { return "Check"; }
  Ref<IXMLInstruction> ExpressionInstruction() override { return nullptr; }
  Ref<IXMLRequest2> ExpressionRequest() override { return request; }
  Ref<IXMLCursor> ExpressionOutputDoc() override { return output; }
  Ref<IXMLCursor> ExpressionInputDoc() override { return nullptr; }
};

// Counts the expansions it is asked for.
class TCountingApplication : public testing::TStubApplication {
 public:
  std::string ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>& Context) override {
    ++expansions;
    return TStubApplication::ExpandMacrosIntf(Text, Context);
  }
  // Shows whether an evaluation reached the application at all. Each test has its own fixture
  // object, so the count starts at zero.
  int expansions = 0;
};

class InstructionExpressions : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    SetXMLApplication(application);
    instruction.request = NewRequest();
  }
  // The application is registered globally and would otherwise stay registered for the tests that
  // follow.
  void TearDown() override { SetXMLApplication(nullptr); }

  // Each new request knows only Status and Mode. Many conditions below rely on these two values,
  // and on other names such as Step being absent.
  Ref<IXMLRequest2> NewRequest() {
    Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
    r->GetContext()->SetValue("Status", "open");
    r->GetContext()->SetValue("Mode", "EDIT");
    return r;
  }
  // Looks the context up on each call, so it follows a request that a test has replaced. The wider
  // interface is the one used to set client values.
  Ref<IXMLContext2> Context() { return Supports<IXMLContext2>(instruction.request->GetContext()); }
  // Parses at preparation and evaluates at run time, the usual way.
  bool Prepared(const std::string& text) {
    TWideStrings names;
    // The tree is used without a check, so the text must not be empty: ParseProperty returns no
    // tree for an empty one.
    const auto tree = instruction.ParseProperty(text, &names);
    return instruction.EvaluateRule(instruction.request, *tree, nullptr, nullptr, "Skip");
  }
  bool Once(const std::string& text) {
    TWideStrings names;
    // The names must be collected first, because ParseAndEvalExp returns false without parsing
    // when the list is empty.
    ExtractPlaceholders(text, names);
    return instruction.ParseAndEvalExp(instruction.request, text, nullptr, nullptr, "Skip", &names);
  }
  // Gives class and message as one string, so a test checks both together, and an empty string
  // when nothing was thrown. Exceptions of other families pass through and fail the test.
  static std::string ErrorOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const Exception& e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "";
  }

  Ref<TCountingApplication> application = MakeRef<TCountingApplication>();
  TTestInstruction instruction;
};

TEST_F(InstructionExpressions, GlobalsReadTheirSources) {
  TWideStrings cookies, fields;
  cookies.Add("Theme=dark");
  fields.Add("Accept=text/xml");
  // Differs from the field before it only in case. A lookup that took the last match would return
  // "second" and fail the Accept conditions.
  fields.Add("accept=second");
  instruction.request->SetCookies(cookies);
  instruction.request->SetHTTPFields(fields);
  application->Settings->SetValue("Expr_Setting", "on");
  application->Values->SetValue("Expr_Global", "shared");
  instruction.output = NewXMLCursor();
  instruction.output->LoadXML("<doc><item><name>first</name></item><item><name>second</name></item></doc>");

  const char* const conditions[] = {
      "Context.Status = 'open'",
      "status = 'open'",  // bare names belong to Context; members ignore case as contexts do
      "Cookies.Theme = 'dark'",
      "InitParams.Expr_Setting = 'on'",
      "GlobalParams.Expr_Global = 'shared'",
      "HTTPFields.Accept = 'text/xml'",   // the first item of the name
      "HTTPParams.Accept = HTTPFields.Accept",  // the header fields, not the request parameters
      "OutputDoc{/doc/item[2]/name} = 'second'",
      "Session{/s/user} = ''",  // no session document: empty
  };
  for (const char* text : conditions) EXPECT_TRUE(Prepared(text)) << text;

  Ref<IXMLCursor> session = NewXMLCursor();
  session->LoadXML("<s><user>ann</user></s>");
  instruction.request->SetRequestSession(session);
  // The same path compared equal to an empty string before the document was attached, so the
  // session is read when the condition is evaluated.
  EXPECT_TRUE(Prepared("Session{/s/user} = 'ann'"));

  SetXMLApplication(nullptr);  // without an application: no settings, placeholders empty
  // The setting was "on" a moment ago and now reads as empty. The placeholder also becomes empty
  // although the context holds Status, so the right side is 'open' and matches. Had it been
  // expanded, the text would be 'openopen' and the condition false.
  EXPECT_TRUE(Prepared("InitParams.Expr_Setting = '' AND (Status = 'open{$Status}')"));
}

TEST_F(InstructionExpressions, ATreeReadsTheRequestOfTheMoment) {
  TWideStrings names;
  // Parsed once, before Wanted or Step has a value. The changing results below can therefore only
  // come from what is read at evaluation.
  const auto tree = instruction.ParseProperty("Step = 'two' AND (Mode = '{$Wanted}')", &names);
  ASSERT_TRUE(tree);
  EXPECT_EQ(names.GetCommaText(), "Wanted");
  Context()->SetValue("Wanted", "EDIT");
  // Mode already equals the expanded 'EDIT', but Step is not set yet, so the AND is false.
  EXPECT_FALSE(instruction.EvaluateRule(instruction.request, *tree, nullptr, nullptr, "Skip"));
  Context()->SetValue("Step", "two");  // set by an earlier instruction of the same run
  EXPECT_TRUE(instruction.EvaluateRule(instruction.request, *tree, nullptr, nullptr, "Skip"));

  instruction.request = NewRequest();  // the gram's next request
  // The new context has neither Step nor Wanted, and the old tree must not remember them from the
  // previous request.
  EXPECT_FALSE(instruction.EvaluateRule(instruction.request, *tree, nullptr, nullptr, "Skip"));
  Context()->SetValue("Step", "two");
  application->Settings->SetValue("Wanted", "EDIT");  // the placeholder falls back to the settings
  EXPECT_TRUE(instruction.EvaluateRule(instruction.request, *tree, nullptr, nullptr, "Skip"));
}

TEST_F(InstructionExpressions, EmptyTextsAndTextsWithoutPlaceholders) {
  TWideStrings names;
  // The leftover entry shows that parsing clears the list even when the text is empty. The calls
  // below then pass a list that really has no names.
  names.Add("stale");
  EXPECT_FALSE(instruction.ParseProperty("", &names));
  EXPECT_EQ(names.GetCount(), 0);
  EXPECT_FALSE(instruction.ParseAndEvalExp(instruction.request, "", nullptr, nullptr, "Skip", &names));
  // Without placeholder names nothing is parsed at run time, whatever the text.
  EXPECT_FALSE(instruction.ParseAndEvalExp(instruction.request, "Status = 'open'", nullptr, nullptr, "Skip", &names));
  EXPECT_FALSE(instruction.ParseAndEvalExp(instruction.request, "Status = 'open'", nullptr, nullptr, "Skip", nullptr));
  EXPECT_EQ(application->expansions, 0);
  // A placeholder without a value becomes empty, which leaves 'open' and makes the condition true.
  // One evaluation asks for one expansion.
  EXPECT_TRUE(Once("Status = '{$Missing}open'"));
  EXPECT_EQ(application->expansions, 1);
}

TEST_F(InstructionExpressions, AQuoteInAValueCannotFlipASkip) {
  // Spliced into the text, this value would make the condition "(Status = 'x') OR ('a' = 'a')
  // OR (...)", true for every request.
  Context()->SetClientValue("Wanted", "x') OR ('a' = 'a");
  const std::string skip = "(Status = '{$Wanted}') OR (Mode = 'never')";
  // The whole value is compared as one string. Status is "open", not the text with the quotes, and
  // Mode is "EDIT", not "never", so both sides of the OR are false.
  EXPECT_FALSE(Prepared(skip));
  EXPECT_FALSE(Once(skip));
  Context()->SetClientValue("Wanted", "open");
  // The unchanged text still works with a plain value: 'open' equals Status.
  EXPECT_TRUE(Prepared(skip));

  // Outside quotes a value must be one name: one that would add operators is an error.
  Context()->SetClientValue("Field", "Mode = 'x' OR (Status");
  EXPECT_EQ(ErrorOf([&] { Prepared("{$Field} = 'open'"); }),
            "EParser: Placeholder {$Field} must give one identifier or number");
  Context()->SetClientValue("Field", "Status");
  // An unquoted value stands for a name, not a string: the condition reads Status from the context
  // and compares that with 'open'.
  EXPECT_TRUE(Prepared("{$Field} = 'open'"));
}

TEST_F(InstructionExpressions, ErrorsNameTheInstructionAndTheTextAsWritten) {
  // Two words cannot form one identifier, which makes the last case fail.
  Context()->SetValue("Bad", "a b");
  struct Case {
    std::function<void()> run;
    const char* error;
  };
  TWideStrings names;
  // Columns count from 1 in the text as written. In "{$Mode} < 'x'" the placeholder takes columns
  // 1 to 7, so the operator is at 9; in the expanded text, with EDIT, it would be at 6. In the
  // last case the column, 21, is that of the placeholder's opening brace. Errors that are not
  // parser errors carry no column, and the original exception class is kept.
  const Case cases[] = {
      {[&] { instruction.ParseProperty("A < 'x'", &names); },
       "EParser: TXMLInstruction.ParsePropertyEx - Parser error in Instruction: CheckStep Expression: A < 'x' Col: 3\r\n"
       "operator not implemented: <"},
      {[&] { instruction.ParseProperty("A = 1", &names); },
       "EInvalidCast: TXMLInstruction.ParsePropertyEx - Error in Instruction: CheckStep Expression: A = 1\r\n"
       "Invalid class typecast"},
      {[&] {
         // Params is in the list of globals passed here, yet the call still fails: being listed
         // does not give a name a source.
         instruction.ParsePropertyEx("Params.X = 'a'", "Context,Params", &names,
                                     [&](TGlobalExpression& e, const std::string& n) { instruction.ResolveGlobal(e, n); },
                                     "Context");
       },
       "Exception: TXMLInstruction.ParsePropertyEx - Error in Instruction: CheckStep Expression: Params.X = 'a'\r\n"
       "Unknown global: Params"},
      {[&] { Once("{$Mode} < 'x'"); },
       "EParser: TXMLInstruction.ParseAndEvalExpEx - Parser error in Instruction: CheckStep Expression: {$Mode} < 'x' "
       "Col: 9\r\noperator not implemented: <"},
      {[&] { Once("Status = 'open' OR ({$Bad} = 'x')"); },
       "EParser: TXMLInstruction.ParseAndEvalExpEx - Parser error in Instruction: CheckStep Expression: "
       "Status = 'open' OR ({$Bad} = 'x') Col: 21\r\nPlaceholder {$Bad} must give one identifier or number"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.run), c.error);
}

TEST_F(InstructionExpressions, ADebuggedRuleIsAStepOfItsOwn) {
  const testing::TempDir temp("instructionexpressions_test");
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  settings->SetValue("VOXA_Debug", "1");
  settings->SetValue("VOXA_DebugDir", (temp.Path() / "debug").string());
  // The debug settings go in before debugging is switched on, so the directory is already known by
  // then.
  instruction.request->SetParams(settings);
  instruction.request->GetContext()->SetValues("Action", "Check");
  instruction.request->SetDebug(true);

  TWideStrings names;
  const auto tree = instruction.ParseProperty("Status = 'open'", &names);
  EXPECT_TRUE(instruction.EvaluateRule(instruction.request, *tree, nullptr, nullptr, "Skip"));
  // This resolver binds a reader that throws only when it is called. Parsing therefore succeeds
  // and the failure happens inside the debugged evaluation.
  const auto failing = instruction.ParsePropertyEx(
      "Context.X = 'a'", "Context", &names,
      [](TGlobalExpression& e, const std::string&) {
        e.EvalGlobal = [](const TGlobalExpression&) -> std::string { throw EConvertError("unreadable"); };
      },
      "Context");
  // An evaluation error arrives unchanged, without the instruction and expression text that parse
  // errors get.
  EXPECT_EQ(ErrorOf([&] { instruction.EvaluateRule(instruction.request, *failing, nullptr, nullptr, "Field"); }),
            "EConvertError: unreadable");

  EXPECT_EQ(instruction.request->GetContext()->GetValues("VOXA_DebugStackID"), "");  // closed after the failure too
  Ref<IXMLCursor> doc = instruction.request->GetContext()->GetCursor("VOXA_DebugDoc");
  ASSERT_TRUE(doc);
  // Two items, because the failing rule is recorded just like the successful one.
  EXPECT_EQ(doc->Select("Stack/Item[ClassName='Rule']")->GetCount(), 2);
  EXPECT_EQ(doc->GetValue("Stack/Item[Name='Skip']/Operation"), "Check");
  EXPECT_EQ(doc->Select("Steps/Step[Event='Rule']")->GetCount(), 2);
  // The request is released before the flush, so anything it writes while closing is included, and
  // the flush comes before the temporary directory is removed at the end of the scope.
  instruction.request.reset();
  BufferedFileWriter.load()->Flush();
}

}  // namespace
}  // namespace voxa
