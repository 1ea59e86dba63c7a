// The scanner of the condition language.
#include "ziruzud/ExpressionScanner.h"

#include <algorithm>
#include <cstring>

#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Splits condition text into tokens on demand, in one forward pass. NextToken reads a string body
// when a delimiter is set; otherwise it skips blanks and tries a placeholder, a symbol and a word,
// in that order. ReadXPath bypasses the tokens, reads raw text from the current position and
// leaves the current token as it was. Everything is consumed through Advance, which keeps
// position, line and column in step. The text is only viewed, so it must outlive the scanner.
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) noexcept { return IsLetter(c) || IsDigit(c) || c == '_'; }
// strchr also finds the terminating zero of its string, so without the first test a NUL byte would
// pass as a symbol.
bool IsSymbol(char c) noexcept { return c != '\0' && std::strchr("+-*/()=;,.!&<>[]{}|'\"", c) != nullptr; }

TTokenKind SymbolKind(char c) noexcept {
  switch (c) {
    case '+': return TTokenKind::Plus;
    case '-': return TTokenKind::Minus;
    case '*': return TTokenKind::Star;
    case '/': return TTokenKind::Slash;
    case '(': return TTokenKind::LeftParen;
    case ')': return TTokenKind::RightParen;
    case '=': return TTokenKind::Equal;
    case ';': return TTokenKind::Semicolon;
    case ',': return TTokenKind::Comma;
    case '.': return TTokenKind::Dot;
    case '!': return TTokenKind::Bang;
    case '&': return TTokenKind::Ampersand;
    case '<': return TTokenKind::Less;
    case '>': return TTokenKind::Greater;
    case '[': return TTokenKind::LeftBracket;
    case ']': return TTokenKind::RightBracket;
    case '{': return TTokenKind::LeftBrace;
    case '}': return TTokenKind::RightBrace;
    case '|': return TTokenKind::Bar;
    case '\'': return TTokenKind::Apostrophe;
    // Callers check IsSymbol first, which leaves only the double quote here. A character added to
    // IsSymbol needs its own case, or it would be taken for a quote.
    default: return TTokenKind::Quote;
  }
}

// The kind of the two-character symbol a b, or EndOfText when they form none.
TTokenKind PairKind(char a, char b) noexcept {
  if (a == '<' && b == '=') return TTokenKind::LessEqual;
  if (a == '>' && b == '=') return TTokenKind::GreaterEqual;
  if ((a == '<' && b == '>') || (a == '!' && b == '=')) return TTokenKind::NotEqual;
  if (a == '|' && b == '|') return TTokenKind::BarBar;
  if (a == '&' && b == '&') return TTokenKind::AndAnd;
  return TTokenKind::EndOfText;
}

}  // namespace

TExpressionScanner::TExpressionScanner(std::string_view Text, bool Placeholders)
    : text_(Text), placeholders_(Placeholders), lastClose_(Text.rfind('}')) {}

// Gives NUL past the end, so looking one character ahead needs no separate check.
char TExpressionScanner::Peek(std::size_t Ahead) const noexcept {
  return pos_ + Ahead < text_.size() ? text_[pos_ + Ahead] : '\0';
}

void TExpressionScanner::Advance() {
  // Must not be called at the end of the text, since the index is not checked.
  const char c = text_[pos_];
  const bool afterCR = pos_ > 0 && text_[pos_ - 1] == '\r';
  ++pos_;
  if (c == '\r' || (c == '\n' && !afterCR)) {
    ++line_;
    column_ = 0;
  } else if (c != '\n' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
    ++column_;  // one per character: UTF-8 continuation bytes do not count
  }
}

std::size_t TExpressionScanner::PlaceholderLength() const noexcept {
  if (!placeholders_ || Peek() != '{' || Peek(1) != '$') return 0;
  // Without a "}" further on there is none; this keeps a text of many "{$" linear.
  if (lastClose_ == std::string_view::npos || lastClose_ < pos_ + 2) return 0;
  const std::size_t close = text_.find('}', pos_ + 2);
  // For "{$ab}" at position 0 the "}" is at 4 and the length is 5. Even "{$}" gives 3, so 0 can
  // stand for none.
  return close == std::string_view::npos ? 0 : close - pos_ + 1;
}

std::string TExpressionScanner::TakePlaceholder() {
  const std::size_t length = PlaceholderLength();
  // Call this only where PlaceholderLength is not 0, or the subtraction would wrap around. For
  // "{$ab}" it takes 5 - 3 = 2 characters from offset 2.
  std::string name(text_.substr(pos_ + 2, length - 3));
  for (std::size_t i = 0; i < length; ++i) Advance();
  return name;
}

void TExpressionScanner::Fail(const std::string& Message, const std::string& Token) const {
  throw EScanner(Message, Token, line_, column_);
}

void TExpressionScanner::NextToken() {
  tokenText_.clear();
  placeholderName_.clear();
  // Comes before the skipping of blanks, so a literal keeps its leading spaces.
  if (delimiter_) {
    ReadStringBody();
    return;
  }
  while (!AtEnd() && IsBlank(Peek())) Advance();
  tokenLine_ = line_;
  tokenColumn_ = column_ + 1;
  if (AtEnd()) {
    token_ = TTokenKind::EndOfText;
    return;
  }
  // Must precede the symbol test, which would take the "{" as a LeftBrace.
  if (PlaceholderLength()) {
    placeholderName_ = TakePlaceholder();
    tokenText_ = "{$" + placeholderName_ + "}";
    token_ = TTokenKind::Placeholder;
    return;
  }
  const char c = Peek();
  if (IsSymbol(c)) {
    // Looked up before Advance, while both characters are still ahead. The longer symbol wins, so
    // "<>" is one NotEqual.
    const TTokenKind pair = PairKind(c, Peek(1));
    tokenText_ += c;
    Advance();
    if (pair != TTokenKind::EndOfText) {
      tokenText_ += Peek();
      Advance();
      token_ = pair;
    } else {
      token_ = SymbolKind(c);
    }
    return;
  }
  ReadWord();
}

void TExpressionScanner::ReadWord() {
  // The first character decides the kind for the whole word: "12a" fails at the a, while "a12" is
  // an identifier. A word that starts with neither a digit nor a name character is collected only
  // to be reported.
  const bool number = IsDigit(Peek());
  const bool identifier = IsNameChar(Peek());
  while (!AtEnd() && !IsBlank(Peek()) && !IsSymbol(Peek())) {
    const char c = Peek();
    if ((number && !IsDigit(c)) || (identifier && !IsNameChar(c))) {
      const std::size_t start = pos_;
      std::size_t end = pos_;
      // Takes the whole character, so the message does not cut a UTF-8 sequence, and the error
      // column lands on it: 3 for "12é".
      NextCodePoint(text_, end);
      while (pos_ < end) Advance();
      Fail("Illegal character \"" + std::string(text_.substr(start, end - start)) + "\"", tokenText_);
    }
    tokenText_ += c;
    Advance();
  }
  if (number) {
    token_ = TTokenKind::Number;
  } else if (identifier) {
    // Case is ignored, so "and" is a keyword too.
    if (SameText(tokenText_, "AND"))
      token_ = TTokenKind::And;
    else if (SameText(tokenText_, "OR"))
      token_ = TTokenKind::Or;
    else if (SameText(tokenText_, "NOT"))
      token_ = TTokenKind::Not;
    else
      token_ = TTokenKind::Identifier;
  } else if (AtEnd() || IsBlank(Peek())) {
    Fail("Illegal character \"" + tokenText_ + "\"", tokenText_);
  } else {
    Fail("Illegal Token \"" + tokenText_ + "\"", tokenText_);
  }
}

void TExpressionScanner::ReadStringBody() {
  body_ = TTextTemplate();
  tokenLine_ = line_;
  tokenColumn_ = column_ + 1;
  std::size_t run = pos_;  // start of the text not yet added to the body
  while (true) {
    if (AtEnd()) {
      token_ = TTokenKind::EndOfText;
      Fail("Unterminated string", tokenText_);
    }
    // Tested before the closing quote, so a quote character inside a placeholder does not end the
    // string.
    if (PlaceholderLength()) {
      body_.AddText(text_.substr(run, pos_ - run));
      // The position is noted before TakePlaceholder moves past it.
      const int line = line_, column = column_ + 1;
      std::string name = TakePlaceholder();
      tokenText_ += "{$" + name + "}";
      body_.AddPlaceholder(std::move(name), line, column);
      run = pos_;
      continue;
    }
    const char c = Peek();
    // There is no escape: the first delimiter ends the body. Text with an apostrophe needs double
    // quotes around it.
    if (c == delimiter_) {
      body_.AddText(text_.substr(run, pos_ - run));
      Advance();
      break;
    }
    tokenText_ += c;
    Advance();
  }
  token_ = TTokenKind::StringBody;
}

// Follows the word rules of ReadWord and must change with them: "12" and "a1" pass, "12a" and
// "not" do not.
bool TExpressionScanner::IsOneNameToken(std::string_view Text) noexcept {
  if (Text.empty()) return false;
  if (IsDigit(Text.front())) return std::all_of(Text.begin(), Text.end(), IsDigit);
  return std::all_of(Text.begin(), Text.end(), IsNameChar) && !SameText(Text, "AND") && !SameText(Text, "OR") &&
         !SameText(Text, "NOT");
}

TTextTemplate TExpressionScanner::ReadXPath() {
  TTextTemplate xpath;
  xpath.SetTokenValues(true);
  std::size_t run = pos_;
  char quote = 0;
  bool blank = true;
  while (true) {
    if (AtEnd()) throw Exception("Unterminated XPath query");
    // Tested ahead of the quote handling, so a placeholder is recognised inside a quoted part of
    // the query as well.
    if (PlaceholderLength()) {
      xpath.AddText(text_.substr(run, pos_ - run));
      const int line = line_, column = column_ + 1;
      xpath.AddPlaceholder(TakePlaceholder(), line, column);
      run = pos_;
      blank = false;
      continue;
    }
    const char c = Peek();
    // Inside quotes only the same quote character matters. In {a[.='}']} the first "}" is
    // therefore text, and the query is a[.='}'].
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '}') {
      xpath.AddText(text_.substr(run, pos_ - run));
      Advance();
      break;
    }
    // Blanks stay in the query; the flag only tells whether there is anything else in it.
    if (!IsBlank(c)) blank = false;
    Advance();
  }
  if (blank) throw Exception("Empty XPath query");
  return xpath;
}

}  // namespace voxa
