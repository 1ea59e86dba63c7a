// TExpressionScanner: splits the text of a condition into tokens, one at a time: symbols,
// the keywords AND, OR and NOT, identifiers, numbers, string bodies and, when the scanner is
// told to, placeholders "{$name}", which stand for one token of their own and never join the
// text around them.
#pragma once

#include <string>
#include <string_view>

#include "ziruzud/ExpressionErrors.h"
#include "ziruzud/Expressions.h"

namespace voxa {

/// The kinds of token.
enum class TTokenKind {
  EndOfText,
  Number,
  Identifier,
  And,
  Or,
  Not,
  NotEqual,     // "<>" and "!="
  Placeholder,  // "{$name}", only when placeholders are read
  StringBody,   // the text up to the Delimiter
  Plus,
  Minus,
  Star,
  Slash,
  LeftParen,
  RightParen,
  Equal,
  Semicolon,
  Comma,
  Dot,
  Bang,
  Ampersand,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  LeftBracket,
  RightBracket,
  LeftBrace,
  RightBrace,
  AndAnd,
  Bar,
  BarBar,
  Apostrophe,
  Quote,
};

/// The scanner over one text.
class TExpressionScanner {
 public:
  /// A scanner at the start of Text; with Placeholders, "{$name}" is read as a placeholder.
  explicit TExpressionScanner(std::string_view Text, bool Placeholders = false);

  /// Reads the next token; raises EScanner for text that is no token.
  void NextToken();
  /// The kind of the current token.
  TTokenKind Token() const noexcept { return token_; }
  /// The text of the current token (a placeholder's as written, "{$name}").
  const std::string& TokenText() const noexcept { return tokenText_; }
  /// The name of the current placeholder token.
  const std::string& PlaceholderName() const noexcept { return placeholderName_; }
  /// The current string body with its placeholders (when they are read).
  const TTextTemplate& StringBody() const noexcept { return body_; }
  /// Line (from 1) and column (characters read on it) of the scanner.
  int Line() const noexcept { return line_; }
  int Column() const noexcept { return column_; }
  /// Line and column of the first character of the current token.
  int TokenLine() const noexcept { return tokenLine_; }
  int TokenColumn() const noexcept { return tokenColumn_; }
  /// When set (a quote character), the next token is a string body ending at it.
  void SetDelimiter(char Value) noexcept { delimiter_ = Value; }

  /// After "{": reads an XPath up to the "}" that closes it (one inside quotes does not) and
  /// consumes the "}". The text is kept as written; placeholders may stand for names only.
  /// Raises "Unterminated XPath query" and "Empty XPath query".
  TTextTemplate ReadXPath();

  /// True when Text is exactly one identifier (not a keyword) or one number.
  static bool IsOneNameToken(std::string_view Text) noexcept;

 private:
  char Peek(std::size_t Ahead = 0) const noexcept;
  // Consumes one byte, counting lines and columns.
  void Advance();
  bool AtEnd() const noexcept { return pos_ >= text_.size(); }
  // The length of a placeholder at the current position ("{$" up to the next "}"), 0 if none.
  std::size_t PlaceholderLength() const noexcept;
  // Consumes the placeholder there and returns its name.
  std::string TakePlaceholder();
  void ReadStringBody();
  void ReadWord();
  [[noreturn]] void Fail(const std::string& Message, const std::string& Token) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  bool placeholders_;
  std::size_t lastClose_;  // the last "}" of the text
  int line_ = 1;
  int column_ = 0;
  int tokenLine_ = 1;
  int tokenColumn_ = 0;
  char delimiter_ = 0;
  TTokenKind token_ = TTokenKind::EndOfText;
  std::string tokenText_;
  std::string placeholderName_;
  TTextTemplate body_;
};

}  // namespace voxa
