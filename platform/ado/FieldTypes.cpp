// Column types and value conversion between SQLite and Variant.
#include "platform/ado/FieldTypes.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

namespace {

constexpr int kMemoSize = 536870910;  // what Jet reports as the defined size of a memo column

struct TypeName {
  const char* name;
  DataTypeEnum type;
  int size;
  int precision;
};

// Jet's DDL names and their synonyms, then the usual SQL names; compared without case.
constexpr TypeName kTypeNames[] = {
    {"TEXT", adVarWChar, 255, 0},          {"VARCHAR", adVarWChar, 255, 0},
    {"NVARCHAR", adVarWChar, 255, 0},      {"CHARACTER VARYING", adVarWChar, 255, 0},
    {"STRING", adVarWChar, 255, 0},        {"ALPHANUMERIC", adVarWChar, 255, 0},
    {"CHAR", adWChar, 255, 0},             {"NCHAR", adWChar, 255, 0},
    {"CHARACTER", adWChar, 255, 0},        {"MEMO", adLongVarWChar, kMemoSize, 0},
    {"LONGTEXT", adLongVarWChar, kMemoSize, 0}, {"LONGCHAR", adLongVarWChar, kMemoSize, 0},
    {"NTEXT", adLongVarWChar, kMemoSize, 0}, {"CLOB", adLongVarWChar, kMemoSize, 0},
    {"DATETIME", adDate, 8, 0},            {"DATE", adDate, 8, 0},
    {"TIME", adDate, 8, 0},                {"TIMESTAMP", adDate, 8, 0},
    {"BOOLEAN", adBoolean, 2, 0},          {"BIT", adBoolean, 2, 0},
    {"YESNO", adBoolean, 2, 0},            {"LOGICAL", adBoolean, 2, 0},
    {"BYTE", adUnsignedTinyInt, 1, 3},     {"TINYINT", adUnsignedTinyInt, 1, 3},
    {"SMALLINT", adSmallInt, 2, 5},        {"SHORT", adSmallInt, 2, 5},
    {"INTEGER2", adSmallInt, 2, 5},        {"INTEGER", adInteger, 4, 10},
    {"INT", adInteger, 4, 10},             {"LONG", adInteger, 4, 10},
    {"INTEGER4", adInteger, 4, 10},        {"COUNTER", adInteger, 4, 10},
    {"AUTOINCREMENT", adInteger, 4, 10},   {"BIGINT", adBigInt, 8, 19},
    {"INT8", adBigInt, 8, 19},             {"UNSIGNED BIG INT", adBigInt, 8, 19},
    {"REAL", adDouble, 8, 15},             {"DOUBLE", adDouble, 8, 15},
    {"DOUBLE PRECISION", adDouble, 8, 15}, {"FLOAT", adDouble, 8, 15},
    {"FLOAT8", adDouble, 8, 15},           {"NUMBER", adDouble, 8, 15},
    {"SINGLE", adSingle, 4, 7},            {"FLOAT4", adSingle, 4, 7},
    {"CURRENCY", adCurrency, 8, 19},       {"MONEY", adCurrency, 8, 19},
    {"DECIMAL", adNumeric, 19, 18},        {"NUMERIC", adNumeric, 19, 18},
    {"GUID", adGUID, 16, 0},               {"UNIQUEIDENTIFIER", adGUID, 16, 0},
    {"BINARY", adVarBinary, 510, 0},       {"VARBINARY", adVarBinary, 510, 0},
    {"BLOB", adLongVarBinary, kMemoSize, 0}, {"LONGBINARY", adLongVarBinary, kMemoSize, 0},
    {"IMAGE", adLongVarBinary, kMemoSize, 0}, {"OLEOBJECT", adLongVarBinary, kMemoSize, 0},
    {"GENERAL", adLongVarBinary, kMemoSize, 0},
};

// Reads the numbers of "(a)" or "(a, b)" at the end of a declared type.
void ReadTypeArguments(std::string_view args, int& first, int& second) {
  // Both start at -1, the mark for "not given". "10, 2" yields 10 and 2, "50" yields 50 and -1,
  // and a word such as "MAX" yields -1, so the caller keeps the table's value.
  first = second = -1;
  const std::size_t comma = args.find(',');
  const std::string a = Trim(args.substr(0, comma));
  first = StrToIntDef(a, -1);
  if (comma != std::string_view::npos) second = StrToIntDef(Trim(args.substr(comma + 1)), -1);
}

// SQLite's own affinity rules, for declared names that none of the table knows.
FieldTypeInfo FieldTypeFromAffinity(const std::string& upper) {
  // The order of the tests is part of the rule: "FLOATING POINT" contains "INT" and is therefore
  // an integer column, as it is to SQLite, although "FLOA" would match further down.
  if (upper.find("INT") != std::string::npos) return {adInteger, 4, 10, 0};
  if (upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
      upper.find("TEXT") != std::string::npos)
    return {adVarWChar, 255, 0, 0};
  if (upper.find("BLOB") != std::string::npos) return {adLongVarBinary, kMemoSize, 0, 0};
  if (upper.find("REAL") != std::string::npos || upper.find("FLOA") != std::string::npos ||
      upper.find("DOUB") != std::string::npos)
    return {adDouble, 8, 15, 0};
  // What matches nothing is numeric, SQLite's last resort too, with the same size and precision as
  // the table's DECIMAL.
  return {adNumeric, 19, 18, 0};
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because callers pass
  // temporaries that are gone before the statement runs. The explicit length keeps embedded zero
  // characters.
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Chooses the storage from the value itself, for parameter types that BindParameterValue has no
// rule for. Null values do not get here, because that function binds them first.
void BindByKind(sqlite3_stmt* stmt, int index, const Variant& value) {
  switch (value.Type()) {
    case VarType::Boolean: sqlite3_bind_int(stmt, index, value.AsBoolean() ? 1 : 0); return;
    case VarType::Integer:
    case VarType::Int64: sqlite3_bind_int64(stmt, index, value.AsInt64()); return;
    case VarType::Double:
    case VarType::Currency: sqlite3_bind_double(stmt, index, value.AsDouble()); return;
    case VarType::Date:
      // The pointer needs no test, as Type() has just reported a date. The text form is the one
      // ReadColumnValue recognises in a date column.
      BindText(stmt, index, DateTimeToIso(value.TryGet<VarDateValue>()->days, TIsoForm::Shortest));
      return;
    case VarType::Array: {
      const std::string bytes = VariantBytes(value);
      sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      return;
    }
    default: BindText(stmt, index, value.AsString()); return;
  }
}

}  // namespace

std::string VariantBytes(const Variant& value) {
  if (value.Type() != VarType::Array) return value.AsString();
  std::string bytes;
  // Each element gives one byte, the low eight bits of its integer: 255 becomes the byte FF.
  // ReadColumnValue builds the same kind of array from a blob, so a value read from one can be
  // bound again unchanged.
  for (const Variant& b : value.AsArray()) bytes += static_cast<char>(b.AsInteger());
  return bytes;
}

// A date parameter given as text must hold the stored ISO form; callers convert other forms
// (the user's dd/mm/yyyy, say) themselves, under the formats they know.
TDateTime VariantToDateTime(const Variant& value) {
  // The kinds are tried from the most exact to the loosest: a date is taken as it is, text must
  // parse, and whatever is left is read as a number of days.
  if (const auto* d = value.TryGet<VarDateValue>()) return d->days;
  if (const auto* s = value.TryGet<std::string>()) {
    TDateTime dt;
    if (TryIsoToDateTime(Trim(*s), dt)) return dt;
    throw EConvertError("Could not convert variant of type (String) into type (Date)");
  }
  return value.AsDouble();
}

FieldTypeInfo FieldTypeFromDeclared(std::string_view declared) {
  const std::string decl = UpperCase(Trim(declared));
  // A column without a declared type gets the defaults of FieldTypeInfo, text of 255 characters.
  if (decl.empty()) return {};
  std::string name = decl;
  int first = -1, second = -1;
  if (const std::size_t paren = decl.find('('); paren != std::string::npos) {
    name = Trim(std::string_view(decl).substr(0, paren));
    const std::size_t close = decl.find(')', paren);
    // Without a closing parenthesis the rest of the text is taken as the arguments, so "TEXT(50"
    // still gives 50.
    ReadTypeArguments(std::string_view(decl).substr(paren + 1, close == std::string::npos ? std::string::npos : close - paren - 1),
                      first, second);
  }
  // The whole name has to match, inner spaces included, so "DOUBLE PRECISION" needs its own entry
  // and "INT" does not catch "INTEGER2".
  for (const TypeName& t : kTypeNames) {
    if (name != t.name) continue;
    FieldTypeInfo info{t.type, t.size, t.precision, 0};
    // "DECIMAL(10,2)" gives precision 10 and scale 2, while plain "DECIMAL" keeps precision 18
    // with scale 0. Missing or unreadable arguments are -1 and fail the tests for a positive
    // number.
    if (t.type == adNumeric) {
      if (first > 0) info.Precision = first;
      // A length applies to sized text and binary columns: "TEXT(50)" has a defined size of 50.
      // For a memo or a number the argument is ignored, and the table's size stands.
      info.NumericScale = second > 0 ? second : 0;
    } else if ((IsTextType(t.type) && t.type != adLongVarWChar) || t.type == adVarBinary) {
      if (first > 0) info.DefinedSize = first;
    }
    return info;
  }
  return FieldTypeFromAffinity(name);
}

// Judges by a single value, so 2147483647 makes the column adInteger and 2147483648 makes it
// adBigInt. A later row that outgrows the type is still read in full, because ReadColumnValue
// widens to 64 bits by itself.
FieldTypeInfo FieldTypeFromValue(int storageClass, std::int64_t intValue) {
  switch (storageClass) {
    case SQLITE_INTEGER:
      if (intValue >= std::numeric_limits<std::int32_t>::min() && intValue <= std::numeric_limits<std::int32_t>::max())
        return {adInteger, 4, 10, 0};
      return {adBigInt, 8, 19, 0};
    case SQLITE_FLOAT: return {adDouble, 8, 15, 0};
    case SQLITE_BLOB: return {adLongVarBinary, kMemoSize, 0, 0};
    // Text and NULL both end here and take the default, text of 255 characters.
    default: return {};
  }
}

bool IsDateType(DataTypeEnum type) noexcept {
  return type == adDate || type == adDBDate || type == adDBTime || type == adDBTimeStamp || type == adFileTime ||
         type == adDBFileTime;
}

// BindParameterValue sends these types to SQLite as 64-bit integers, so a type added here changes
// how its parameters are stored.
bool IsIntegerType(DataTypeEnum type) noexcept {
  switch (type) {
    case adTinyInt: case adSmallInt: case adInteger: case adBigInt: case adUnsignedTinyInt:
    case adUnsignedSmallInt: case adUnsignedInt: case adUnsignedBigInt: case adError: return true;
    default: return false;
  }
}

// GUIDs count as text: they are bound as strings, and a blob in such a column is read as a string
// rather than as an array of bytes.
bool IsTextType(DataTypeEnum type) noexcept {
  switch (type) {
    case adBSTR: case adChar: case adWChar: case adVarChar: case adVarWChar: case adLongVarChar:
    case adLongVarWChar: case adGUID: return true;
    default: return false;
  }
}

Variant ReadColumnValue(sqlite3_stmt* stmt, int column, DataTypeEnum type) {
  // The storage class has to be read before any value, because SQLite leaves it undefined once a
  // column call has converted the value.
  const int storage = sqlite3_column_type(stmt, column);
  if (storage == SQLITE_NULL) return Variant::Null();
  if (storage == SQLITE_BLOB) {
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    // In a text column the blob's bytes are taken as the string's characters, without any
    // conversion.
    if (IsTextType(type)) return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    std::vector<Variant> array;
    array.reserve(static_cast<std::size_t>(size));
    // Going through unsigned char keeps the elements between 0 and 255; a signed char could turn
    // the byte FF into -1.
    for (int i = 0; i < size; ++i) array.emplace_back(static_cast<int>(bytes[i]));
    return Variant(std::move(array));
  }
  // A number stored in a text column is converted by SQLite, so 42 comes back as "42". The text is
  // fetched before its length, since the conversion decides how many bytes there are.
  if (storage == SQLITE_TEXT || IsTextType(type)) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    std::string s(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    TDateTime dt;
    // Text that does not parse as an ISO date falls through and is returned as a string, so the
    // stored content is still visible to the caller.
    if (storage == SQLITE_TEXT && IsDateType(type) && TryIsoToDateTime(s, dt)) return Variant::FromDate(dt);
    return s;
  }
  // Any number other than zero is True, which covers both 1 and the -1 that Jet uses.
  if (type == adBoolean) return Variant(sqlite3_column_double(stmt, column) != 0);
  if (type == adCurrency)
    return Variant(Currency{static_cast<std::int64_t>(std::llround(sqlite3_column_double(stmt, column) * 10000.0))});
  if (storage == SQLITE_FLOAT) return Variant(sqlite3_column_double(stmt, column));
  const std::int64_t v = sqlite3_column_int64(stmt, column);
  // Values that fit are returned as a plain int, the others as 64 bits. A column declared as a big
  // integer keeps 64 bits for small values too, so its kind does not change from row to row.
  if (type != adBigInt && type != adUnsignedBigInt && v >= std::numeric_limits<std::int32_t>::min() &&
      v <= std::numeric_limits<std::int32_t>::max())
    return Variant(static_cast<int>(v));
  return Variant(v);
}

void BindParameterValue(sqlite3_stmt* stmt, int index, const Variant& value, DataTypeEnum type) {
  // Tested before the type, so that a missing value is stored as NULL in a parameter of any type
  // instead of going through a conversion.
  if (value.IsClear()) {
    sqlite3_bind_null(stmt, index);
    return;
  }
  if (type == adBoolean) {
    sqlite3_bind_int(stmt, index, value.AsBoolean() ? 1 : 0);
  } else if (IsIntegerType(type)) {
    // Booleans are handled apart so that True is stored as 1, whatever number the variant's own
    // integer conversion would give.
    if (value.Type() == VarType::Boolean)
      sqlite3_bind_int(stmt, index, value.AsBoolean() ? 1 : 0);
    else
      sqlite3_bind_int64(stmt, index, value.AsInt64());
  } else if (type == adSingle || type == adDouble || type == adCurrency || type == adDecimal || type == adNumeric ||
             type == adVarNumeric) {
    sqlite3_bind_double(stmt, index, value.AsDouble());
  } else if (IsDateType(type)) {
    // Dates, day numbers and ISO text all end up in the same stored form, so that comparing them
    // as text in SQL works. Other text raises EConvertError in VariantToDateTime.
    BindText(stmt, index, DateTimeToIso(VariantToDateTime(value), TIsoForm::Shortest));
  } else if (IsTextType(type)) {
    // A date given to a text parameter is written in ISO form too, instead of in the form AsString
    // would choose.
    if (const auto* d = value.TryGet<VarDateValue>())
      BindText(stmt, index, DateTimeToIso(d->days, TIsoForm::Shortest));
    else
      BindText(stmt, index, value.AsString());
  } else if (type == adBinary || type == adVarBinary || type == adLongVarBinary) {
    const std::string bytes = VariantBytes(value);
    sqlite3_bind_blob(stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  } else {
    BindByKind(stmt, index, value);
  }
}

}  // namespace voxa::ado
