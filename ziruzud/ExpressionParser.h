// TExpressionParser: turns the text of a condition into a tree of nodes. It knows nothing of
// instructions: the names allowed as globals, the default global, the binding of each global
// to its values and the reader of placeholders are given by its user.
//
// A condition compares texts with "=" and "<>" ("!=") and combines comparisons with AND, OR
// and NOT ("&&", "||", "!"), without precedence: a chain groups from the left, a comparison
// must come first in its level, and every operand of AND and OR is a parenthesised condition.
// Forms that would leave a hole in the tree or drop a test are refused.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/WideStrings.h"
#include "ziruzud/Expressions.h"

namespace voxa {

class TExpressionScanner;

/// The parser; it serves one Parse at a time.
class TExpressionParser {
 public:
  /// How deeply parentheses, NOT and chains of AND and OR may nest.
  static constexpr int MaxDepth = 256;

  /// The global a bare identifier belongs to; empty, a bare identifier is refused.
  std::string DefaultGlobal;
  /// The names allowed as globals, compared without regard to case.
  TWideStrings Globals;
  /// Binds the EvalGlobal of each global node; called with the node and the global's name.
  std::function<void(TGlobalExpression& Expression, const std::string& GlobalName)> OnGlobalParse;
  /// When set, "{$name}" is a placeholder whose value this reads at each evaluation: inside a
  /// string literal it adds text, elsewhere it must give one identifier or number. Unset,
  /// "{$" has no meaning of its own.
  TPlaceholderReader Placeholders;

  /// The tree of Text, owned by the caller. Raises EParser (scanner errors too), EInvalidCast
  /// for an operand of the wrong type, and general errors for XPaths and numbers.
  std::unique_ptr<TBoolExpression> Parse(std::string_view Text);

 private:
  std::unique_ptr<TBoolExpression> ParseExpression();
  std::unique_ptr<TExpression> ParseOperand();
  std::unique_ptr<TExpression> ParsePrimary();
  std::unique_ptr<TExpression> ParseName();
  std::unique_ptr<TGlobalExpression> MakeGlobal(std::unique_ptr<TGlobalExpression> Node, int Line, int Column);
  std::unique_ptr<TBoolExpression> MakeComparison(bool Equal, std::unique_ptr<TExpression> Left,
                                                  std::unique_ptr<TExpression> Right);
  // A placeholder standing for a name: a template of that one placeholder.
  TTextTemplate PlaceholderName() const;
  // Refuses a node nested deeper than MaxDepth.
  template <class T>
  std::unique_ptr<T> Checked(std::unique_ptr<T> Node);
  void Advance();
  [[noreturn]] void Fail(const std::string& Message) const;

  TExpressionScanner* scanner_ = nullptr;
  std::shared_ptr<const TPlaceholderReader> read_;
  int nesting_ = 0;  // ParseExpression levels open
  int parens_ = 0;   // "(" open
};

}  // namespace voxa
