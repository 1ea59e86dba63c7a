// The parser of the condition language.
#include "ziruzud/ExpressionParser.h"

#include "platform/rtl/SysUtils.h"
#include "ziruzud/ExpressionErrors.h"
#include "ziruzud/ExpressionScanner.h"

namespace voxa {

namespace {

using K = TTokenKind;

// Restores a counter when a level ends, however it ends.
class TLevel {
 public:
  explicit TLevel(int& Counter) : counter_(Counter) { ++counter_; }
  ~TLevel() { --counter_; }
  // A copy would lower the counter a second time for a single increment.
  TLevel(const TLevel&) = delete;
  TLevel& operator=(const TLevel&) = delete;

 private:
  int& counter_;
};

}  // namespace

// Control runs from ParseExpression, which handles one level, through ParseOperand to
// ParsePrimary, which calls ParseExpression again for parentheses and for a NOT used as an
// operand. ParseExpression reads its own first token, so its callers leave the "(" or NOT current.
// The operand methods work the other way: they start on their first token and end on the one after
// the operand.
std::unique_ptr<TBoolExpression> TExpressionParser::Parse(std::string_view Text) {
  TExpressionScanner scanner(Text, static_cast<bool>(Placeholders));
  scanner_ = &scanner;
  // The nodes get this shared copy of the reader, so assigning Placeholders later does not change
  // what it calls.
  read_ = Placeholders ? std::make_shared<const TPlaceholderReader>(Placeholders) : nullptr;
  nesting_ = parens_ = 0;
  // The scanner lives on this stack frame, so the pointer to it must be cleared on return and on a
  // throw alike.
  struct TDetach {
    TExpressionParser& parser;
    ~TDetach() { parser.scanner_ = nullptr; }
  } detach{*this};
  try {
    return ParseExpression();
  } catch (const EScanner& e) {
    // Only EScanner is converted. The plain exceptions of ReadXPath and of number conversion pass
    // through with their own type.
    throw EParser(e.Message(), e.Token(), e.Line(), e.Column());
  }
}

void TExpressionParser::Advance() { scanner_->NextToken(); }

void TExpressionParser::Fail(const std::string& Message) const {
  throw EParser(Message, scanner_->TokenText(), scanner_->TokenLine(), scanner_->TokenColumn());
}

template <class T>
std::unique_ptr<T> TExpressionParser::Checked(std::unique_ptr<T> Node) {
  // The level counter cannot see a chain: in (p) AND (q) AND (r) each new node takes the previous
  // one as its left operand, so the tree deepens while nesting_ stays the same. Measuring the
  // finished node covers that case.
  if (Node->Depth() > MaxDepth) Fail("Expression nested too deeply");
  return Node;
}

// One level: the whole text, the inside of parentheses, or what follows a NOT operand. It
// ends at the ")" that closes its parentheses (left for the caller) or at the end of the text.
std::unique_ptr<TBoolExpression> TExpressionParser::ParseExpression() {
  const TLevel level(nesting_);
  // Checked before any recursion, which bounds the call stack. The whole text is level 1, so 255
  // nested parentheses reach level 256 and pass, and one more is refused.
  if (nesting_ > MaxDepth) Fail("Expression nested too deeply");
  Advance();
  // first holds a lone operand and result a finished condition. Once result is set it stays the
  // left side of whatever follows, and a level may end only when result is set.
  std::unique_ptr<TExpression> first;
  std::unique_ptr<TBoolExpression> result;
  // A NOT that opens the level takes just the next operand: NOT (p) AND (q) becomes AND(NOT(p),
  // q).
  if (scanner_->Token() == K::Not || scanner_->Token() == K::Bang) {
    Advance();
    result = Checked(std::make_unique<TNotExpression>(ParseOperand()));
  } else {
    first = ParseOperand();
  }
  while (true) {
    // This refers to the scanner's own buffer, which the next Advance overwrites, so it may be
    // used only before moving on.
    const std::string& text = scanner_->TokenText();
    switch (scanner_->Token()) {
      case K::RightParen:
        if (!result) Fail("Operator expected but ) found");
        // No parenthesis is open here, so this ")" has no partner.
        if (parens_ == 0) Fail("AND or OR expected but ) found");
        return result;
      case K::EndOfText:
        if (!result) Fail("Unexpected end of file");
        return result;
      case K::Equal:
      case K::NotEqual: {
        // A second comparison would take the first operand again and drop the test before it.
        if (result) Fail("AND or OR expected but " + text + " found");
        // The kind is saved first because Advance replaces the current token.
        const bool equal = scanner_->Token() == K::Equal;
        Advance();
        result = MakeComparison(equal, std::move(first), ParseOperand());
        break;
      }
      case K::Less:
      case K::Greater:
      case K::LessEqual:
      case K::GreaterEqual:
        // Fail does not return, so these cases cannot run on into the AND and OR branch.
        Fail("operator not implemented: " + text);
      case K::And:
      case K::AndAnd:
      case K::Or:
      case K::BarBar: {
        const bool both = scanner_->Token() == K::And || scanner_->Token() == K::AndAnd;
        Advance();
        // The first operator of a level may find its left side in first, later ones find it in
        // result. For (p) AND (q) OR (r) the first round builds AND(p, q) and the second OR(AND(p,
        // q), r), so AND does not bind tighter than OR.
        std::unique_ptr<TExpression> left = result ? std::move(result) : std::move(first);
        std::unique_ptr<TExpression> right = ParseOperand();
        if (both)
          result = Checked(std::make_unique<TAndExpression>(std::move(left), std::move(right)));
        else
          result = Checked(std::make_unique<TOrExpression>(std::move(left), std::move(right)));
        break;
      }
      default:
        Fail("Operator expected but " + text + " found");
    }
  }
}

std::unique_ptr<TExpression> TExpressionParser::ParseOperand() {
  std::unique_ptr<TExpression> node = ParsePrimary();
  // Refuses an operand followed directly by another, such as a b. Operators, ")" and the end of
  // the text are left for the caller to judge.
  switch (scanner_->Token()) {
    case K::LeftParen:
    case K::Dot:
    case K::LeftBracket:
    case K::RightBracket:
    case K::LeftBrace:
    case K::RightBrace:
    case K::Identifier:
    case K::Number:
    case K::Placeholder:
      Fail(" operator or ( expected");
    default:
      return node;
  }
}

std::unique_ptr<TExpression> TExpressionParser::ParsePrimary() {
  switch (scanner_->Token()) {
    case K::Identifier:
    case K::Placeholder:
      return ParseName();
    case K::Number: {
      auto node = std::make_unique<TIntExpression>(StrToInt(scanner_->TokenText()));
      Advance();
      return node;
    }
    case K::LeftParen: {
      std::unique_ptr<TBoolExpression> node;
      {
        // While this count is above zero the inner level may end at a ")". It drops as soon as
        // that level returns, so in (a = 'b') AND (c = 'd')) the last ")" meets a count of zero
        // and is refused.
        const TLevel open(parens_);
        node = ParseExpression();
      }
      // A ")" missing at the very end of the text is forgiven.
      if (scanner_->Token() == K::RightParen) Advance();
      return node;
    }
    case K::Not:
    case K::Bang:
      // NOT standing as an operand negates the rest of its level. The ")" that ends the level
      // belongs to the enclosing parentheses and stays for them.
      return Checked(std::make_unique<TNotExpression>(ParseExpression()));
    case K::Apostrophe:
    case K::Quote: {
      // The delimiter must be set before Advance, so that the body is read raw up to the same kind
      // of quote, and cleared afterwards, so that the text behind the literal splits into tokens
      // again. The body read consumes the closing quote.
      scanner_->SetDelimiter(scanner_->TokenText()[0]);
      Advance();
      scanner_->SetDelimiter(0);
      std::unique_ptr<TStrExpression> node;
      // The node has to be built before the Advance below, which clears the token text.
      if (scanner_->StringBody().HasPlaceholders())
        node = std::make_unique<TMacroStrExpression>(scanner_->StringBody(), read_);
      else
        node = std::make_unique<TStrExpression>(scanner_->TokenText());
      Advance();
      return node;
    }
    default:
      Fail("IDENTIFIER, NUMBER or ( expected");
  }
}

// An identifier or a placeholder as an operand: a member of a global (Name.Member, Name{XPath})
// or of the default global.
std::unique_ptr<TExpression> TExpressionParser::ParseName() {
  const bool placeholder = scanner_->Token() == K::Placeholder;
  // Name, position and placeholder are all saved before Advance, which replaces them in the
  // scanner. Errors raised further down can then still point at the start of the name.
  const std::string name = scanner_->TokenText();
  const int line = scanner_->TokenLine(), column = scanner_->TokenColumn();
  TTextTemplate member = placeholder ? PlaceholderName() : TTextTemplate();
  Advance();
  const bool qualified = scanner_->Token() == K::Dot || scanner_->Token() == K::LeftBrace;
  if (placeholder && qualified)
    throw EParser("Placeholder " + name + " cannot name a global", name, line, column);
  if (scanner_->Token() == K::Dot) {
    Advance();
    std::unique_ptr<TGlobalExpression> node;
    // After a dot, numbers and keywords are plain member names, so Data.12 and Data.Not are
    // accepted.
    switch (scanner_->Token()) {
      case K::Identifier:
      case K::Number:
      case K::And:
      case K::Or:
      case K::Not:
        node = std::make_unique<TGlobalExpression>(name, scanner_->TokenText());
        break;
      case K::Placeholder:
        node = std::make_unique<TGlobalExpression>(name, PlaceholderName(), read_);
        break;
      default:
        Fail("IDENTIFIER expected");
    }
    node = MakeGlobal(std::move(node), line, column);
    Advance();
    return node;
  }
  if (scanner_->Token() == K::LeftBrace) {
    // The scanner stands right behind the "{". An Advance before this call would swallow the first
    // token of the query.
    TTextTemplate xpath = scanner_->ReadXPath();
    std::unique_ptr<TGlobalExpression> node;
    if (xpath.HasPlaceholders())
      node = std::make_unique<TGlobalExpression>(name, std::move(xpath), read_);
    else
      node = std::make_unique<TGlobalExpression>(name, xpath.Build({}));
    node = MakeGlobal(std::move(node), line, column);
    Advance();
    return node;
  }
  // A bare name becomes a member of the default global: with DefaultGlobal "Data", Status means
  // Data.Status. MakeGlobal checks the default against Globals too, so it must be listed there.
  if (DefaultGlobal.empty()) throw EParser("No default global identifier", name, line, column);
  if (placeholder) return MakeGlobal(std::make_unique<TGlobalExpression>(DefaultGlobal, std::move(member), read_), line, column);
  return MakeGlobal(std::make_unique<TGlobalExpression>(DefaultGlobal, name), line, column);
}

TTextTemplate TExpressionParser::PlaceholderName() const {
  TTextTemplate name;
  // Marks the value as standing for a name, unlike the placeholders in a string body, whose
  // template is left without this setting.
  name.SetTokenValues(true);
  name.AddPlaceholder(scanner_->PlaceholderName(), scanner_->TokenLine(), scanner_->TokenColumn());
  return name;
}

std::unique_ptr<TGlobalExpression> TExpressionParser::MakeGlobal(std::unique_ptr<TGlobalExpression> Node, int Line,
                                                                 int Column) {
  // A copy, so nothing the callback does to the node can change the name used in the errors.
  const std::string name = Node->Name;
  if (Globals.IndexOf(name) < 0)
    throw EParser("Global identifier \"" + name + "\" is not defined", name, Line, Column);
  if (!OnGlobalParse) throw EParser("OnGlobalParse is missing", name, Line, Column);
  OnGlobalParse(*Node, name);
  // Checked after the callback, which has to set EvalGlobal. An unbound global thus fails while
  // parsing and not at evaluation.
  if (!Node->EvalGlobal) throw EParser("EvalGlobal is missing for " + name, name, Line, Column);
  return Node;
}

std::unique_ptr<TBoolExpression> TExpressionParser::MakeComparison(bool Equal, std::unique_ptr<TExpression> Left,
                                                                   std::unique_ptr<TExpression> Right) {
  // The casts accept derived classes, so a TMacroStrExpression also counts as text.
  const auto global = [](const std::unique_ptr<TExpression>& e) { return dynamic_cast<TGlobalExpression*>(e.get()) != nullptr; };
  const auto text = [](const std::unique_ptr<TExpression>& e) { return dynamic_cast<TStrExpression*>(e.get()) != nullptr; };
  if (global(Left) && global(Right)) {
    if (Equal) return std::make_unique<TGlobalGlobalEqual>(std::move(Left), std::move(Right));
    return std::make_unique<TGlobalGlobalNotEqual>(std::move(Left), std::move(Right));
  }
  if (global(Left) && text(Right)) {
    if (Equal) return std::make_unique<TGlobalStrEqual>(std::move(Left), std::move(Right));
    return std::make_unique<TGlobalStrNotEqual>(std::move(Left), std::move(Right));
  }
  // Swapping the sides keeps the meaning because "=" and "<>" are symmetric; an ordering operator
  // could not share this branch.
  if (text(Left) && global(Right)) {
    // The global comes first.
    if (Equal) return std::make_unique<TGlobalStrEqual>(std::move(Right), std::move(Left));
    return std::make_unique<TGlobalStrNotEqual>(std::move(Right), std::move(Left));
  }
  // Takes the remaining pairs, such as two literals.
  if (Equal) return std::make_unique<TStrEqual>(std::move(Left), std::move(Right));
  return std::make_unique<TStrNotEqual>(std::move(Left), std::move(Right));
}

}  // namespace voxa
