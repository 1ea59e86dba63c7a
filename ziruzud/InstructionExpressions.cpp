// The condition services of instructions and the readers of the standard globals.
#include "ziruzud/InstructionExpressions.h"

#include "foundation/RaiseWithContext.h"
#include "foundation/StringsUtils.h"
#include "foundation/WideStrings.h"
#include "interfaces/IXMLApplication.h"
#include "platform/rtl/SysUtils.h"
#include "ziruzud/ExpressionErrors.h"

namespace voxa {

namespace {

// A missing context reads as an empty text, so a comparison with it still gives a result instead
// of failing.
std::string ContextValue(const Ref<IXMLContext>& Context, const std::string& Name) {
  return Context ? Context->GetValue(Name) : std::string();
}

// The same rule for documents: without a cursor, as with OutputDoc outside a run, the value is
// empty.
std::string CursorValue(const Ref<IXMLCursor>& Cursor, const std::string& XPath) {
  return Cursor ? Cursor->GetValue(XPath) : std::string();
}

}  // namespace

// Only stores a reader in the node; nothing is read until the node is evaluated, and then with the
// Arg it has at that moment. Several readers capture this, so a tree bound here must not outlive
// this object. Names are matched without regard to letter case.
void TInstructionExpressions::ResolveGlobal(TGlobalExpression& Expression, const std::string& GlobalName) {
  // Each reader asks for the request and the documents of the moment, not those of the parse.
  auto& read = Expression.EvalGlobal;
  if (SameText(GlobalName, "Context")) {
    read = [this](const TGlobalExpression& e) {
      const Ref<IXMLRequest2> request = ExpressionRequest();
      return request ? request->GetContext()->GetValue(e.Arg) : std::string();
    };
  } else if (SameText(GlobalName, "Cookies")) {
    read = [this](const TGlobalExpression& e) {
      const Ref<IXMLRequest2> request = ExpressionRequest();
      return request ? request->GetCookie(e.Arg) : std::string();
    };
  } else if (SameText(GlobalName, "InitParams")) {
    // InitParams and GlobalParams come from the application, not the request, so their readers
    // capture nothing and work without a running request.
    read = [](const TGlobalExpression& e) {
      IXMLApplication2* application = XMLApplication();
      return application ? ContextValue(application->GetInitParams(), e.Arg) : std::string();
    };
  } else if (SameText(GlobalName, "GlobalParams")) {
    read = [](const TGlobalExpression& e) {
      IXMLApplication2* application = XMLApplication();
      return application ? ContextValue(application->GetGlobalParams(), e.Arg) : std::string();
    };
  } else if (SameText(GlobalName, "HTTPFields") || SameText(GlobalName, "HTTPParams")) {
    read = [this](const TGlobalExpression& e) {
      const Ref<IXMLRequest2> request = ExpressionRequest();
      return request ? request->GetHTTPFields().GetValue(e.Arg) : std::string();
    };
  } else if (SameText(GlobalName, "OutputDoc")) {
    read = [this](const TGlobalExpression& e) { return CursorValue(ExpressionOutputDoc(), e.Arg); };
  } else if (SameText(GlobalName, "Session")) {
    // A request without a session document reads empty values.
    read = [this](const TGlobalExpression& e) {
      const Ref<IXMLRequest2> request = ExpressionRequest();
      return request ? CursorValue(request->GetRequestSession(), e.Arg) : std::string();
    };
  } else {
    // StandardGlobals and these branches must stay in step: a name listed there without a branch
    // would raise here.
    throw Exception("Unknown global: " + GlobalName);
  }
}

TGlobalResolver TInstructionExpressions::StandardResolver() {
  return [this](TGlobalExpression& e, const std::string& name) { ResolveGlobal(e, name); };
}

// Puts the bare name back into its written form, so name becomes {$name}, and lets the application
// expand it. Without an application the value is empty; without a request the expansion gets a
// null context.
std::string TInstructionExpressions::PlaceholderValue(const std::string& Name, const Ref<IXMLRequest2>& Request) {
  IXMLApplication2* application = XMLApplication();
  if (!application) return {};
  return application->ExpandMacrosIntf("{$" + Name + "}", Request ? Request->GetContext() : Ref<IXMLContext>());
}

std::unique_ptr<TBoolExpression> TInstructionExpressions::Parse(const std::string& Text, const std::string& Globals,
                                                                const TGlobalResolver& Resolver,
                                                                const std::string& DefaultGlobal,
                                                                TPlaceholderReader Placeholders) {
  // A new parser for each call, so no setting carries over from one condition to the next; all of
  // them must be in place before Parse runs. Placeholders is an empty function when
  // ParsePropertyEx was given no MacroNames.
  TExpressionParser parser;
  parser.Globals.SetCommaText(Globals);
  parser.DefaultGlobal = DefaultGlobal;
  parser.OnGlobalParse = Resolver;
  parser.Placeholders = std::move(Placeholders);
  return parser.Parse(Text);
}

// Builds messages such as "TXMLInstruction.ParsePropertyEx - Parser error in Instruction: Copy1
// Expression: a = Col: 4"; other exceptions get "Error" and no column. It does not return, which
// is why the callers have no return after their catch.
void TInstructionExpressions::RaiseInContext(const Exception& E, const char* Method, const std::string& Text) {
  const std::string where = std::string("TXMLInstruction.") + Method + " - ";
  const std::string what = "in Instruction: " + ExpressionOwnerName() + " Expression: " + Text;
  // Scanner errors reach here as parser errors (the parser raises them again as its own).
  if (const auto* parser = dynamic_cast<const EParser*>(&E))
    RaiseWithContext(E, where + "Parser error " + what + " Col: " + std::to_string(parser->Column()));
  RaiseWithContext(E, where + "Error " + what);
}

std::unique_ptr<TBoolExpression> TInstructionExpressions::ParsePropertyEx(const std::string& Text,
                                                                          const std::string& Globals,
                                                                          TWideStrings* MacroNames,
                                                                          const TGlobalResolver& Resolver,
                                                                          const std::string& DefaultGlobal) {
  // Cleared before the empty-text return, so names from an earlier text cannot remain;
  // ParseAndEvalExpEx takes a non-empty list as the sign that there is something to evaluate.
  if (MacroNames) MacroNames->Clear();
  // The caller gets null here and must check for it before EvaluateRule, which takes a reference.
  if (Text.empty()) return nullptr;
  TPlaceholderReader placeholders;
  if (MacroNames) {
    ExtractPlaceholders(Text, *MacroNames);
    // The tree outlives this call, so the reader captures this and asks for the current request at
    // each evaluation instead of holding the one of the parse.
    placeholders = [this](const std::string& Name) { return PlaceholderValue(Name, ExpressionRequest()); };
  }
  try {
    return Parse(Text, Globals, Resolver, DefaultGlobal, std::move(placeholders));
  } catch (const Exception& e) {
    RaiseInContext(e, "ParsePropertyEx", Text);
  }
}

std::unique_ptr<TBoolExpression> TInstructionExpressions::ParseProperty(const std::string& Text,
                                                                        TWideStrings* MacroNames) {
  return ParsePropertyEx(Text, StandardGlobals, MacroNames,
                         StandardResolver(),
                         StandardDefaultGlobal);
}

bool TInstructionExpressions::ParseAndEvalExpEx(const Ref<IXMLRequest2>& Request, const std::string& Text,
                                                const Ref<IXMLCursor>& Output, const Ref<IXMLCursor>& Input,
                                                const std::string& Label, const TWideStrings* MacroNames,
                                                const TGlobalResolver& Resolver, const std::string& DefaultGlobal,
                                                const std::string& Globals) {
  // False here means that nothing was evaluated, the same result as a condition that does not
  // hold; a caller that needs to tell them apart must look at the list itself.
  if (!MacroNames || MacroNames->GetCount() == 0) return false;
  try {
    // The tree lives only in this call, so its reader may refer to Request.
    const auto tree = Parse(Text, Globals, Resolver, DefaultGlobal,
                            [&Request](const std::string& Name) { return PlaceholderValue(Name, Request); });
    // Evaluation stays inside the try, so a placeholder value that Build refuses is also reported
    // with the instruction's name, the text and the column.
    return EvaluateRule(Request, *tree, Output, Input, Label);
  } catch (const Exception& e) {
    RaiseInContext(e, "ParseAndEvalExpEx", Text);
  }
}

bool TInstructionExpressions::ParseAndEvalExp(const Ref<IXMLRequest2>& Request, const std::string& Text,
                                              const Ref<IXMLCursor>& Output, const Ref<IXMLCursor>& Input,
                                              const std::string& Label, const TWideStrings* MacroNames) {
  return ParseAndEvalExpEx(Request, Text, Output, Input, Label, MacroNames,
                           StandardResolver(),
                           StandardDefaultGlobal, StandardGlobals);
}

bool TInstructionExpressions::EvaluateRule(const Ref<IXMLRequest2>& Request, TBoolExpression& Expression,
                                           const Ref<IXMLCursor>& Output, const Ref<IXMLCursor>& Input,
                                           const std::string& Label) {
  if (!Request || !Request->GetDebug()) {
    Expression.Evaluate();
    return Expression.Value;
  }
  // Pushed before the try: if the push itself throws, the catch does not remove an item that was
  // never added. After it, the normal end and the catch each unstack once.
  Request->DebugStack("Rule", ExpressionOperation(), Label, false, false);
  try {
    // Dumped before the evaluation, so the documents are recorded even when the condition throws.
    Request->DebugDump(ExpressionInstruction(), "Rule", ExpressionInputDoc(), ExpressionOutputDoc(), Input, Output);
    Expression.Evaluate();
  } catch (const std::exception&) {
    Request->DebugUnstack();
    throw;
  }
  Request->DebugUnstack();
  return Expression.Value;
}

}  // namespace voxa
