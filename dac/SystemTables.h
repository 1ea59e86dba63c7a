// The catalogue through configured system queries: LoadSystemTables reads a SystemTables entry of
// the configuration into a database, and the statement expansion that turns its "{$name}"
// placeholders into bound parameters. The database's System* methods are in SystemTables.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/IXMLCursor.h"

namespace voxa {

class TDacDatabase;
class TWideStrings;

/// Reads the SystemTables entry whose Server child equals Server into Database's system queries.
void LoadSystemTables(const Ref<IXMLCursor>& Config, const std::string& Server, TDacDatabase& Database);

/// A configured statement whose placeholders became ":name" parameters, with their values.
struct TSystemStatement {
  std::string SQL;
  std::vector<std::pair<std::string, std::string>> Values;
};

/// Replaces every "{$name}" (letter case ignored) whose name Params holds: a placeholder that is a
/// whole literal ('{$name}') becomes a parameter bound to its value; a literal that holds one within
/// other text ('{$prefix}%') becomes one parameter bound to the whole literal's text; elsewhere
/// (a name, as in {$schema}.t) the value is written as it is, and raises unless it is a plain name
/// (letters, digits, "_"). Comments and all other text stay unchanged.
TSystemStatement ExpandSystemStatement(std::string_view Statement, const TWideStrings* Params);

}  // namespace voxa
