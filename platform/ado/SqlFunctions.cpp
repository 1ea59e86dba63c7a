// Jet's Instr and a case-folding LIKE as SQLite functions.
//
// Jet compares text without regard to letter case, for any letter; SQLite's own LIKE and NOCASE
// fold ASCII only. LIKE is replaced on our connections only, which stores nothing, so indexes that
// other programs built with NOCASE stay consistent; "=" keeps the columns' NOCASE collation.
#include "platform/ado/SqlFunctions.h"

#include <sqlite3.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace voxa::ado {

namespace {

std::u32string CodePoints(std::string_view s, bool fold) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = NextCodePoint(s, pos);
    if (fold) cp = cp < 0x80 ? (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp) : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
    out.push_back(cp);
  }
  return out;
}

std::string_view ValueText(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// Instr([start,] text, sought [, compare]): Null when a string argument is Null; compare 0 is binary,
// anything else (and the default) textual, as in a Jet query.
void InstrFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  int first = 0;
  long long start = 1;
  if (argc >= 3) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      sqlite3_result_error(ctx, "Invalid use of Null", -1);
      return;
    }
    start = sqlite3_value_int64(argv[0]);
    first = 1;
  }
  if (start < 1) {
    sqlite3_result_error(ctx, "Invalid procedure call or argument", -1);
    return;
  }
  if (sqlite3_value_type(argv[first]) == SQLITE_NULL || sqlite3_value_type(argv[first + 1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  bool textCompare = true;
  if (argc == 4 && sqlite3_value_type(argv[3]) != SQLITE_NULL) textCompare = sqlite3_value_int(argv[3]) != 0;
  sqlite3_result_int64(ctx, JetInstr(start, ValueText(argv[first]), ValueText(argv[first + 1]), textCompare));
}

// like(pattern, text [, escape]), as SQLite calls it for "text LIKE pattern [ESCAPE e]".
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  char32_t escape = 0;
  if (argc == 3) {
    const std::u32string e = CodePoints(ValueText(argv[2]), false);
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    escape = e[0];
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_int(ctx, JetLike(ValueText(argv[0]), ValueText(argv[1]), escape, true) ? 1 : 0);
}

}  // namespace

long long JetInstr(long long start, std::string_view text, std::string_view sought, bool textCompare) {
  if (text.empty()) return 0;
  const std::u32string hay = CodePoints(text, textCompare);
  if (start > static_cast<long long>(hay.size())) return 0;
  if (sought.empty()) return start;
  const std::u32string needle = CodePoints(sought, textCompare);
  const std::size_t found = hay.find(needle, static_cast<std::size_t>(start - 1));
  return found == std::u32string::npos ? 0 : static_cast<long long>(found) + 1;
}

bool JetLike(std::string_view pattern, std::string_view text, char32_t escape, bool foldCase) {
  const std::u32string p = CodePoints(pattern, foldCase);
  const std::u32string t = CodePoints(text, foldCase);
  // Greedy match with one back-tracking point: the last "%" seen.
  std::size_t pi = 0, ti = 0, starP = std::u32string::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      const char32_t c = p[pi];
      if (c == escape && escape != 0 && pi + 1 < p.size()) {
        if (p[pi + 1] == t[ti]) {
          pi += 2;
          ++ti;
          continue;
        }
      } else if (c == U'%') {
        starP = pi++;
        starT = ti;
        continue;
      } else if (c == U'_' || c == t[ti]) {
        ++pi;
        ++ti;
        continue;
      }
    }
    if (starP == std::u32string::npos) return false;
    pi = starP + 1;
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == U'%') ++pi;
  return pi == p.size();
}

void RegisterJetFunctions(sqlite3* db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  for (int argc = 2; argc <= 4; ++argc) sqlite3_create_function(db, "Instr", argc, flags, nullptr, InstrFunction, nullptr, nullptr);
  sqlite3_create_function(db, "like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
  sqlite3_create_function(db, "like", 3, flags, nullptr, LikeFunction, nullptr, nullptr);
}

}  // namespace voxa::ado
