// The nodes of a parsed condition. A condition compares texts: literals, the values of globals
// (Context.Mode, OutputDoc{/doc/a}) and literals or names that hold placeholders, read anew at
// every evaluation. Every node owns its children; a constructor refuses a child of the wrong
// class with EInvalidCast, which is how the language checks its operand types.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace voxa {

/// The value of placeholder Name ("{$" Name "}") at the moment of evaluation.
using TPlaceholderReader = std::function<std::string(const std::string& Name)>;

/// A text written with placeholders, put together at each evaluation. Inside a string literal a
/// placeholder adds its value as text; in a name or an XPath its value must be one identifier or
/// one number, so that it can never add an operator, a quote or a bracket.
class TTextTemplate {
 public:
  /// Appends text as written.
  void AddText(std::string_view Text);
  /// Appends placeholder Name, written at Line and Column of the condition.
  void AddPlaceholder(std::string Name, int Line, int Column);
  /// Values must be one identifier or number (names and XPaths), not any text (literals).
  void SetTokenValues(bool Value) { tokenValues_ = Value; }
  bool HasPlaceholders() const noexcept;
  /// The text with the values of its placeholders; raises EParser for a value the rule refuses.
  std::string Build(const TPlaceholderReader& Read) const;

 private:
  struct TPiece {
    std::string Text;  // the text, or the placeholder's name
    bool Placeholder = false;
    int Line = 0;
    int Column = 0;
  };
  std::vector<TPiece> pieces_;
  bool tokenValues_ = false;
};

/// Base of every node.
class TExpression {
 public:
  virtual ~TExpression() = default;
  /// Computes the node's value from its children and globals.
  virtual void Evaluate() = 0;
  /// Levels of nodes from this one down to the deepest leaf (1 for a leaf).
  int Depth() const noexcept { return depth_; }

 protected:
  void SetDepth(std::initializer_list<const TExpression*> Children);

 private:
  int depth_ = 1;
};

/// A number; no operation takes it, so a number where a text is expected fails the parse.
class TIntExpression final : public TExpression {
 public:
  explicit TIntExpression(std::int32_t Value) : Value(Value) {}
  void Evaluate() override {}
  std::int32_t Value;
};

/// A text: a string literal, or the base of the nodes whose text is read at evaluation.
class TStrExpression : public TExpression {
 public:
  TStrExpression() = default;
  explicit TStrExpression(std::string Value) : Value(std::move(Value)) {}
  void Evaluate() override {}
  std::string Value;
};

/// A string literal holding placeholders: its text is put together at each evaluation.
class TMacroStrExpression final : public TStrExpression {
 public:
  TMacroStrExpression(TTextTemplate Template, std::shared_ptr<const TPlaceholderReader> Read)
      : template_(std::move(Template)), read_(std::move(Read)) {}
  void Evaluate() override { Value = template_.Build(*read_); }

 private:
  TTextTemplate template_;
  std::shared_ptr<const TPlaceholderReader> read_;
};

/// The value of member or XPath Arg of global Name, asked from EvalGlobal at each evaluation.
class TGlobalExpression final : public TStrExpression {
 public:
  TGlobalExpression(std::string Name, std::string Arg) : Name(std::move(Name)), Arg(std::move(Arg)) {}
  /// A global whose Arg holds placeholders: Arg is put together before each read.
  TGlobalExpression(std::string Name, TTextTemplate Arg, std::shared_ptr<const TPlaceholderReader> Read)
      : Name(std::move(Name)), argTemplate_(std::move(Arg)), read_(std::move(Read)) {}
  void Evaluate() override {
    if (read_) Arg = argTemplate_.Build(*read_);
    Value = EvalGlobal(*this);
  }

  std::string Name;
  std::string Arg;
  /// The reader of the global's current value, bound by the parser's user (OnGlobalParse).
  std::function<std::string(const TGlobalExpression&)> EvalGlobal;

 private:
  TTextTemplate argTemplate_;
  std::shared_ptr<const TPlaceholderReader> read_;
};

/// A condition; Value is the result of the last evaluation.
class TBoolExpression : public TExpression {
 public:
  bool Value = false;
};

/// A node built from a left and a right operand (comparisons, NOT, AND, OR).
class TCompareExpression : public TBoolExpression {};

namespace detail {
/// Child as T, or EInvalidCast ("Invalid class typecast"); the child is freed on failure.
template <class T>
std::unique_ptr<T> OperandAs(std::unique_ptr<TExpression> Child) {
  T* typed = dynamic_cast<T*>(Child.get());
  if (!typed) throw EInvalidCast("Invalid class typecast");
  Child.release();
  return std::unique_ptr<T>(typed);
}
}  // namespace detail

/// Equality (Equal) or inequality of two texts, compared byte for byte.
template <class L, class R, bool Equal>
class TTextComparison final : public TCompareExpression {
 public:
  TTextComparison(std::unique_ptr<TExpression> Left, std::unique_ptr<TExpression> Right)
      : Left(detail::OperandAs<L>(std::move(Left))), Right(detail::OperandAs<R>(std::move(Right))) {
    SetDepth({this->Left.get(), this->Right.get()});
  }
  void Evaluate() override {
    Left->Evaluate();
    Right->Evaluate();
    Value = (Left->Value == Right->Value) == Equal;
  }

  std::unique_ptr<L> Left;
  std::unique_ptr<R> Right;
};

using TStrEqual = TTextComparison<TStrExpression, TStrExpression, true>;
using TGlobalStrEqual = TTextComparison<TGlobalExpression, TStrExpression, true>;
using TGlobalGlobalEqual = TTextComparison<TGlobalExpression, TGlobalExpression, true>;
using TStrNotEqual = TTextComparison<TStrExpression, TStrExpression, false>;
using TGlobalStrNotEqual = TTextComparison<TGlobalExpression, TStrExpression, false>;
using TGlobalGlobalNotEqual = TTextComparison<TGlobalExpression, TGlobalExpression, false>;

/// The negation of a condition.
class TNotExpression final : public TCompareExpression {
 public:
  explicit TNotExpression(std::unique_ptr<TExpression> Operand);
  void Evaluate() override {
    Operand->Evaluate();
    Value = !Operand->Value;
  }

  std::unique_ptr<TBoolExpression> Operand;
};

/// Both conditions (And) or either (!And); both sides are always evaluated.
template <bool And>
class TLogicalExpression final : public TCompareExpression {
 public:
  TLogicalExpression(std::unique_ptr<TExpression> Left, std::unique_ptr<TExpression> Right)
      : Left(detail::OperandAs<TBoolExpression>(std::move(Left))),
        Right(detail::OperandAs<TBoolExpression>(std::move(Right))) {
    SetDepth({this->Left.get(), this->Right.get()});
  }
  void Evaluate() override {
    Left->Evaluate();
    Right->Evaluate();
    Value = And ? Left->Value && Right->Value : Left->Value || Right->Value;
  }

  std::unique_ptr<TBoolExpression> Left;
  std::unique_ptr<TBoolExpression> Right;
};

using TAndExpression = TLogicalExpression<true>;
using TOrExpression = TLogicalExpression<false>;

}  // namespace voxa
