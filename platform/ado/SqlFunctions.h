// The Jet SQL behaviour our SQLite connections add: Jet's Instr function and a LIKE that
// ignores letter case beyond ASCII (Unicode simple case folding through ICU).
#pragma once

#include <string_view>

struct sqlite3;

namespace voxa::ado {

/// Registers Instr (2 to 4 arguments) and the case-folding like() (2 and 3 arguments) on `db`.
void RegisterJetFunctions(sqlite3* db);

/// Jet's Instr: 1-based code-point position of `sought` in `text` from `start`, 0 when absent;
/// an empty `text` gives 0 and an empty `sought` gives `start` (Null handling is the SQL wrapper's).
long long JetInstr(long long start, std::string_view text, std::string_view sought, bool textCompare);

/// LIKE with "%" and "_" and an optional escape character (0 for none); case folded when asked.
bool JetLike(std::string_view pattern, std::string_view text, char32_t escape, bool foldCase);

}  // namespace voxa::ado
