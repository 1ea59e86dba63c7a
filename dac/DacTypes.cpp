// Portable SQL type names and the drivers' SQL text helpers.
#include "dac/DacTypes.h"

#include <vector>

#include "foundation/WideStrings.h"
#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// The code points of `s` with the byte offset where each begins (plus the end offset).
struct CodePoints {
  std::vector<char32_t> points;
  // Holds one entry more than points: a two-byte letter followed by ";" gives offsets 0, 2, 3 for
  // two points.
  std::vector<std::size_t> offsets;
};

// Upper-cases per code point, so that positions in the upper-cased text match the original's.
CodePoints UpperCodePoints(std::string_view s) {
  CodePoints cp;
  std::size_t pos = 0;
  while (pos < s.size()) {
    cp.offsets.push_back(pos);
    // NextCodePoint moves pos past the character, so its beginning is kept for the substr below.
    const std::size_t start = pos;
    const char32_t c = NextCodePoint(s, pos);
    if (c < 0x80) {
      cp.points.push_back(static_cast<char32_t>(UpCase(static_cast<char>(c))));
      continue;
    }
    const std::string upper = WideUpperCase(s.substr(start, pos - start));
    std::size_t upos = 0;
    // Exactly one point is stored per source character, even when its upper case has several or is
    // empty; otherwise points and offsets would drift apart.
    cp.points.push_back(upper.empty() ? c : NextCodePoint(upper, upos));
  }
  cp.offsets.push_back(s.size());
  return cp;
}

}  // namespace

std::string FieldTypeToSQLType(TFieldType FieldType, int Size) {
  switch (FieldType) {
    // Size matters only for these types; the other names ignore it.
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: return "VARCHAR(" + IntToStr(Size) + ")";
    case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftAutoInc: return "INTEGER";
    case ftFloat: case ftBCD: case ftFMTBcd: return "FLOAT";
    case ftCurrency: return "MONEY";
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return "DATE";
    case ftMemo: case ftFmtMemo: return "MEMO";
    case ftLargeint: return "INT64";
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: return "BLOB";
    case ftUnknown: return "Unknown";
    case ftCursor: return "Cursor";
    case ftADT: return "ADT";
    case ftArray: return "Array";
    case ftReference: return "Reference";
    case ftDataSet: return "DataSet";
    case ftOraBlob: return "OraBlob";
    case ftOraClob: return "OraClob";
    case ftVariant: return "Variant";
    case ftInterface: return "Interface";
    case ftIDispatch: return "IDispatch";
  }
  // Reached only by a value outside the enumerators, as every one of them returns above.
  return "Unknown";
}

std::string ReplaceText(std::string_view S, std::string_view OldPattern, std::string_view NewPattern) {
  if (S.empty()) return {};
  // An empty pattern would match everywhere with m = 0, so i would never advance and the loop
  // would not end.
  if (OldPattern.empty()) return std::string(S);
  const CodePoints text = UpperCodePoints(S);
  const CodePoints old = UpperCodePoints(OldPattern);
  const std::size_t n = text.points.size(), m = old.points.size();
  std::string result;
  std::size_t copied = 0;  // code point index of the rest not yet appended
  std::size_t i = 0;
  // Written as a sum because n - m would wrap around when the pattern is longer than the text.
  while (i + m <= n) {
    bool match = true;
    for (std::size_t k = 0; k < m && match; ++k) match = text.points[i + k] == old.points[k];
    if (!match) {
      ++i;
      continue;
    }
    // Matching runs on the upper-cased points, but the bytes are copied from S, so text between
    // matches keeps its letter case.
    result.append(S.substr(text.offsets[copied], text.offsets[i] - text.offsets[copied]));
    result.append(NewPattern);
    // Scanning resumes behind the match and never looks at inserted text: "aaa" with "aa" replaced
    // by "b" gives "ba".
    i += m;
    copied = i;
  }
  // When the last match ends the text, copied equals n and the extra end offset makes this an
  // empty piece.
  result.append(S.substr(text.offsets[copied]));
  return result;
}

std::string BuildCreateIndexSQL(std::string_view TableName, std::string_view IndexName, std::string_view Fields,
                                const TIndexOptions& Options) {
  TWideStrings columns;
  // Both separators become commas, so "A;B" and "A,B" give the same two items, rejoined below as
  // "A, B".
  columns.SetCommaText(ReplaceText(Fields, ";", ","));
  std::string list;
  for (int i = 0; i < columns.GetCount(); ++i) {
    if (i > 0) list += ", ";
    list += columns.Get(i);
  }
  std::string sql = "CREATE ";
  // Only ixUnique and ixDescending change the statement; other options in the set have no effect
  // here.
  if (Options.count(ixUnique)) sql += "UNIQUE ";
  if (Options.count(ixDescending)) sql += "DESCENDING ";
  sql += "INDEX ";
  sql += IndexName;
  sql += " ON ";
  sql += TableName;
  return sql + "(" + list + ")";
}

}  // namespace voxa
