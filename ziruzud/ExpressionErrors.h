// The errors of the condition language: EScanner for a text that does not split into tokens,
// EParser for tokens that do not form a condition. Both carry the token and where it stands.
#pragma once

#include <string>

#include "platform/Exception.h"

namespace voxa {

/// What the scanner's and the parser's errors have in common: the token, its line and column.
class EExpressionError : public Exception {
 public:
  EExpressionError(std::string Message, std::string Token, int Line, int Column)
      : Exception(std::move(Message)), token_(std::move(Token)), line_(Line), column_(Column) {}

  const std::string& Token() const noexcept { return token_; }
  int Line() const noexcept { return line_; }
  int Column() const noexcept { return column_; }

 private:
  std::string token_;
  int line_;
  int column_;
};

/// A text that does not split into tokens (an illegal character, an unterminated string).
VOXA_DECLARE_EXCEPTION(EScanner, EExpressionError);
/// Tokens that do not form a condition; scanner errors reach the parser's caller as this too.
VOXA_DECLARE_EXCEPTION(EParser, EExpressionError);

}  // namespace voxa
