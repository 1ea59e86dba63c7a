// Named-parameter preprocessing: statements name their parameters ":name"; the drivers rewrite
// each into their own placeholder ("?" or "$n") and list the names in placeholder order.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

class TWideStrings;

/// The placeholder a driver's client interface wants for each parameter.
enum class TPlaceholderStyle {
  QuestionMark,  ///< "?" (ADO, MySQL)
  Numbered       ///< "$1", "$2", ... in order of occurrence (PostgreSQL)
};

/// Rewrites the ":name" parameters of SQL into placeholders and fills Params with one "name=" item
/// per occurrence, in order. "::" outside quotes stands for one literal colon. Text inside quotes
/// (any of ' " ` flips the quoted state) and inside "--" and "/* */" comments is copied unchanged.
/// With CheckDuplicates a name met twice (letter case ignored) raises
/// "PreprocessSQL - Duplicated ParamName[<name>]".
std::string PreprocessSQL(std::string_view SQL, TWideStrings& Params, bool CheckDuplicates,
                          TPlaceholderStyle Style = TPlaceholderStyle::QuestionMark);

}  // namespace voxa
