// TInstructionExpressions: what an instruction does with the conditions among its properties
// (Skip and the like): it parses a property text into a tree once, evaluates it at run time,
// binds the global names of the language to the running request, and adds its name and the
// text to every parse error. The instruction base derives from it and answers the few
// questions it asks about the instruction and its gram.
//
// Placeholders "{$name}" in a condition are never spliced into its text: the tree reads their
// values at each evaluation, as text inside a string literal and as one identifier or number
// elsewhere, so a value cannot change what the condition tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLInstruction.h"
#include "interfaces/IXMLRequest.h"
#include "ziruzud/ExpressionParser.h"

namespace voxa {

class TWideStrings;

/// The global names of an instruction's conditions.
inline constexpr const char* StandardGlobals = "Context,Cookies,InitParams,GlobalParams,HTTPFields,HTTPParams,OutputDoc,Session";
/// The global of a bare identifier.
inline constexpr const char* StandardDefaultGlobal = "Context";

/// Binds a global node to the reader of its values (the parser's OnGlobalParse).
using TGlobalResolver = std::function<void(TGlobalExpression& Expression, const std::string& GlobalName)>;

/// The condition services of an instruction.
class TInstructionExpressions {
 public:
  virtual ~TInstructionExpressions() = default;

  /// Binds the standard globals: Context, Cookies, InitParams, GlobalParams, HTTPFields,
  /// HTTPParams (the header fields too), OutputDoc and Session; raises "Unknown global: " + name.
  void ResolveGlobal(TGlobalExpression& Expression, const std::string& GlobalName);

  /// The tree of Text (none for an empty text). With MacroNames, the list is filled with the
  /// names of Text's placeholders, and the tree reads their values at each evaluation.
  std::unique_ptr<TBoolExpression> ParsePropertyEx(const std::string& Text, const std::string& Globals,
                                                   TWideStrings* MacroNames, const TGlobalResolver& Resolver,
                                                   const std::string& DefaultGlobal);
  /// ParsePropertyEx with the standard globals, ResolveGlobal and the default global Context.
  std::unique_ptr<TBoolExpression> ParseProperty(const std::string& Text, TWideStrings* MacroNames);

  /// Parses Text, reading its placeholders against Request's context, and evaluates it once;
  /// False without placeholder names (nothing is parsed then).
  bool ParseAndEvalExpEx(const Ref<IXMLRequest2>& Request, const std::string& Text, const Ref<IXMLCursor>& Output,
                         const Ref<IXMLCursor>& Input, const std::string& Label, const TWideStrings* MacroNames,
                         const TGlobalResolver& Resolver, const std::string& DefaultGlobal,
                         const std::string& Globals);
  /// ParseAndEvalExpEx with the standard globals, resolver and default.
  bool ParseAndEvalExp(const Ref<IXMLRequest2>& Request, const std::string& Text, const Ref<IXMLCursor>& Output,
                       const Ref<IXMLCursor>& Input, const std::string& Label, const TWideStrings* MacroNames);

  /// Evaluates a parsed condition, recorded as a "Rule" step when the request is debugged.
  bool EvaluateRule(const Ref<IXMLRequest2>& Request, TBoolExpression& Expression, const Ref<IXMLCursor>& Output,
                    const Ref<IXMLCursor>& Input, const std::string& Label);

 protected:
  /// The instruction's name, for the context of errors.
  virtual std::string ExpressionOwnerName() = 0;
  /// The instruction's operation, for the debugger.
  virtual std::string ExpressionOperation() = 0;
  /// The instruction as the debugger records it.
  virtual Ref<IXMLInstruction> ExpressionInstruction() = 0;
  /// The current request of the gram's collection at this moment; none outside a run.
  virtual Ref<IXMLRequest2> ExpressionRequest() = 0;
  /// The gram's output and input documents at this moment; none outside a run.
  virtual Ref<IXMLCursor> ExpressionOutputDoc() = 0;
  virtual Ref<IXMLCursor> ExpressionInputDoc() = 0;

 private:
  std::unique_ptr<TBoolExpression> Parse(const std::string& Text, const std::string& Globals,
                                         const TGlobalResolver& Resolver, const std::string& DefaultGlobal,
                                         TPlaceholderReader Placeholders);
  // ResolveGlobal as a resolver.
  TGlobalResolver StandardResolver();
  // The value of one placeholder, as the application expands it.
  static std::string PlaceholderValue(const std::string& Name, const Ref<IXMLRequest2>& Request);
  [[noreturn]] void RaiseInContext(const Exception& E, const char* Method, const std::string& Text);
};

}  // namespace voxa
