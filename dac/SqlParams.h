// Named-parameter preprocessing: statements name their parameters ":name"; the drivers rewrite
// each into their own placeholder ("?" or "$n") and list the names in placeholder order. The scan
// follows the quoting and comment rules of the server's SQL dialect, so that a colon, a quote or a
// question mark inside a literal, a quoted name, a comment or a dollar-quoted body is never taken
// for what it would be outside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace voxa {

class TWideStrings;

/// The placeholder a driver's client interface wants for each parameter.
enum class TPlaceholderStyle {
  QuestionMark,  ///< "?" (ADO, MySQL)
  Numbered       ///< "$1", "$2", ... in order of occurrence (PostgreSQL)
};

/// How a server reads literals, quoted names and comments.
struct TSqlDialect {
  enum TKind {
    Standard,    ///< SQLite: '' "" `` [] literals and names, -- and /* */ comments, no backslash escapes
    MySQL,       ///< '' and "" strings, `` names, #, "-- " and /* */ comments (/*! */ is code)
    PostgreSQL,  ///< '' strings, E'' strings, "" names, $tag$ bodies, -- and nested /* */ comments
  };
  TKind Kind = Standard;
  /// MySQL: a backslash escapes the next character in strings (off under NO_BACKSLASH_ESCAPES).
  /// PostgreSQL: plain '' strings read backslashes too (standard_conforming_strings off).
  bool BackslashEscapes = false;
  /// MySQL ANSI_QUOTES: "..." is a quoted name (no backslash escapes) instead of a string.
  bool AnsiQuotes = false;
};

/// True for a character that ends a ":name" outside its quotes: a line break, a blank, ")", ","
/// or ";".
bool EndsParamName(char c) noexcept;

/// The end of the literal, quoted name, comment or dollar-quoted body that starts at Pos of SQL
/// (outside any of them), or Pos when none starts there. An unterminated one ends with the text.
std::size_t SqlQuotedEnd(std::string_view SQL, std::size_t Pos, const TSqlDialect& Dialect) noexcept;

/// Rewrites the ":name" parameters of SQL into placeholders and fills Params with one "name=" item
/// per occurrence, in order. "::" outside literals stands for one literal colon. Literals, quoted
/// names, comments and dollar-quoted bodies are copied unchanged. A name ends at EndsParamName's
/// characters; quotes inside it group (":'Order Date'" names "Order Date"). With
/// CheckDuplicates a name met twice (letter case ignored) raises
/// "PreprocessSQL - Duplicated ParamName[<name>]". Placeholders, when given, receives the offset
/// of each placeholder in the result, in parameter order.
std::string PreprocessSQL(std::string_view SQL, TWideStrings& Params, bool CheckDuplicates,
                          TPlaceholderStyle Style = TPlaceholderStyle::QuestionMark, const TSqlDialect& Dialect = {},
                          std::vector<std::size_t>* Placeholders = nullptr);

}  // namespace voxa
