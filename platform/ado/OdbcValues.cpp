// ODBC types, column reading and parameter binding.
#include "platform/ado/detail/OdbcValues.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Utf8.h"
#include "platform/ado/detail/OdbcHandles.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"

namespace voxa::ado::detail {

namespace {

// Values cross the ODBC boundary here in both directions. For reading, AdoTypeOfSqlType maps the
// driver's type to an ADO type, ColumnKindOf picks the way to fetch it, and ReadOdbcColumn calls
// SQLGetData and builds a Variant. For sending, MakeOdbcParameter picks a Set helper, mostly by
// ADO type, which fills the C type, SQL type, size and indicator; Buffer then gives the address of
// the data. SQL NULL travels in the indicator both ways. The limit counts UTF-16 units for text
// and bytes for binary, and a value of exactly 4000 still goes as a short type.
constexpr SQLULEN kLongText = 4000;  // longer texts and byte strings are sent as long data types

// The comparison is made in the unsigned type, before narrowing, so an oversized length becomes
// INT_MAX and not a negative int.
int ClampSize(SQLULEN size) { return size > static_cast<SQLULEN>(INT_MAX) ? INT_MAX : static_cast<int>(size); }

// Reads the whole value of a character or binary column in pieces; false for SQL NULL.
bool ReadPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::string& out) {
  // The driver ends character pieces with a terminator inside the buffer, so a wide piece carries
  // at most 4094 bytes of data, while a binary piece can use all 4096.
  const std::size_t terminator = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : cType == SQL_C_CHAR ? 1 : 0;
  char buffer[4096];
  out.clear();
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, cType, buffer, sizeof buffer, &indicator);
    // The earlier pieces were already the whole value.
    if (rc == SQL_NO_DATA) return true;
    if (!SQL_SUCCEEDED(rc)) RaiseOdbcError(SQL_HANDLE_STMT, stmt, "The driver could not read a value.");
    // Null is told apart from an empty value, which has an indicator of 0 and returns true with an
    // empty string.
    if (indicator == SQL_NULL_DATA) return false;
    // A full buffer (or an unknown total) means more pieces follow; its terminator is not data.
    const bool full = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > sizeof buffer - terminator;
    // The indicator holds what was left before this call, not what was copied. A 10000-byte binary
    // value reports 10000, 5904 and 1808, and the pieces appended are 4096, 4096 and 1808 bytes.
    std::size_t got = full ? sizeof buffer - terminator : static_cast<std::size_t>(indicator);
    // Only whole UTF-16 units are kept, so a piece cannot shift the units that follow it.
    if (cType == SQL_C_WCHAR) got -= got % sizeof(SQLWCHAR);
    out.append(buffer, got);
    if (rc == SQL_SUCCESS || !full) return true;
  }
}

std::string WideToUtf8(const std::string& units) {
  std::u16string wide(units.size() / sizeof(SQLWCHAR), u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    SQLWCHAR c;
    // Copied with memcpy because the bytes of a std::string need not be aligned for SQLWCHAR.
    std::memcpy(&c, units.data() + i * sizeof(SQLWCHAR), sizeof c);
    wide[i] = static_cast<char16_t>(c);
  }
  return Utf16ToUtf8(wide);
}

template <class T>
bool ReadFixed(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, T& value) {
  SQLLEN indicator = 0;
  const SQLRETURN rc = SQLGetData(stmt, column, cType, &value, sizeof value, &indicator);
  // SQL_NO_DATA counts as a failure here, so a fixed-size column can be read only once per row; a
  // second SQLGetData on it would raise.
  if (!SQL_SUCCEEDED(rc)) RaiseOdbcError(SQL_HANDLE_STMT, stmt, "The driver could not read a value.");
  return indicator != SQL_NULL_DATA;
}

TDateTime DateOf(int year, int month, int day) {
  TDateTime date;
  // A date that cannot be encoded is an error and is not turned into Null, so the caller does not
  // mistake it for a missing value.
  if (!TryEncodeDate(year, month, day, date)) throw EADOError("The driver gave a date outside the supported range.");
  return date;
}

TDateTime TimeOf(int hour, int minute, int second, int msec) {
  TDateTime time;
  if (!TryEncodeTime(hour, minute, second, msec, time)) throw EADOError("The driver gave an invalid time of day.");
  return time;
}

// Delphi's composition: before 1899-12-30 the time of day counts away from zero.
TDateTime Compose(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

void SetText(OdbcParameter& p, std::string_view utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  p.CType = SQL_C_WCHAR;
  p.SqlType = wide.size() > kLongText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  // ColumnSize counts UTF-16 units and Indicator counts bytes: "abc" gives 3 and 6. An empty text
  // still declares a size of 1, since drivers may refuse a column size of 0.
  p.ColumnSize = wide.empty() ? 1 : wide.size();
  p.Bytes.resize(wide.size() * sizeof(SQLWCHAR));
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const SQLWCHAR c = wide[i];
    std::memcpy(p.Bytes.data() + i * sizeof(SQLWCHAR), &c, sizeof c);
  }
  p.Indicator = static_cast<SQLLEN>(p.Bytes.size());
}

// The declared size and digits describe the SQL type and come from the caller; only the indicator
// follows the actual length of the text.
void SetAscii(OdbcParameter& p, std::string text, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits) {
  p.CType = SQL_C_CHAR;
  p.SqlType = sqlType;
  p.ColumnSize = size;
  p.Digits = digits;
  p.Bytes = std::move(text);
  p.Indicator = static_cast<SQLLEN>(p.Bytes.size());
}

void SetBytes(OdbcParameter& p, std::string bytes) {
  p.CType = SQL_C_BINARY;
  p.SqlType = bytes.size() > kLongText ? SQL_LONGVARBINARY : SQL_VARBINARY;
  // The size must be read before the move below, after which the contents of bytes are
  // unspecified. The indicator is therefore taken from p.Bytes.
  p.ColumnSize = bytes.empty() ? 1 : bytes.size();
  p.Bytes = std::move(bytes);
  p.Indicator = static_cast<SQLLEN>(p.Bytes.size());
}

void SetInteger(OdbcParameter& p, std::int64_t value, SQLSMALLINT sqlType) {
  // The C type is 64-bit for every integer and for Booleans; sqlType alone tells the driver what
  // to convert to.
  p.CType = SQL_C_SBIGINT;
  p.SqlType = sqlType;
  p.ColumnSize = 20;
  p.Integer = value;
  p.Indicator = sizeof p.Integer;
}

void SetReal(OdbcParameter& p, double value, SQLSMALLINT sqlType) {
  p.CType = SQL_C_DOUBLE;
  p.SqlType = sqlType;
  p.ColumnSize = 15;
  p.Real = value;
  p.Indicator = sizeof p.Real;
}

// A currency amount as exact decimal text with its four places.
void SetCurrency(OdbcParameter& p, Currency amount) {
  const std::int64_t scaled = amount.scaled;
  // Negating in unsigned arithmetic keeps the lowest 64-bit value defined, where negating it as a
  // signed number would overflow.
  const std::uint64_t magnitude = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char text[32];
  // The sign is written separately because the whole part can be 0: a scaled -5 gives "-0.0005",
  // and -12345 gives "-1.2345". The padding to four digits keeps 10005 as "1.0005" and not "1.5".
  std::snprintf(text, sizeof text, "%s%llu.%04llu", scaled < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  SetAscii(p, text, SQL_DECIMAL, 19, 4);
}

void SetDate(OdbcParameter& p, TDateTime value, DataTypeEnum type) {
  std::string iso = DateTimeToIso(value, TIsoForm::Shortest);
  if (type == adDBDate) {
    SetAscii(p, iso.substr(0, 10), SQL_TYPE_DATE, 10, 0);
  } else if (type == adDBTime) {
    // The time starts after the ten characters of the date and one separator. A text with no time
    // part stands for midnight.
    std::string time = iso.size() > 11 ? iso.substr(11) : "00:00:00";
    SetAscii(p, std::move(time), SQL_TYPE_TIME, 8, 0);
  } else {
    SetAscii(p, std::move(iso), SQL_TYPE_TIMESTAMP, 23, 3);
  }
}

Currency CurrencyOf(const Variant& value) {
  // A stored Currency is returned as it is, so it never passes through a double. Other values are
  // rounded to the nearest ten-thousandth: 12.34 becomes 123400.
  if (const auto* c = value.TryGet<Currency>()) return *c;
  return Currency{static_cast<std::int64_t>(std::llround(value.AsDouble() * 10000.0))};
}

// Signed and unsigned types of one width share an SQL type; types without a case, adInteger and
// adUnsignedInt among them, go as SQL_INTEGER.
SQLSMALLINT IntegerSqlType(DataTypeEnum type) {
  switch (type) {
    case adTinyInt: case adUnsignedTinyInt: return SQL_TINYINT;
    case adSmallInt: case adUnsignedSmallInt: return SQL_SMALLINT;
    case adBigInt: case adUnsignedBigInt: return SQL_BIGINT;
    default: return SQL_INTEGER;
  }
}

// Used when the ADO type decides nothing, so the Variant's own kind picks the SQL type. Kinds with
// no case are sent as text.
void SetByKind(OdbcParameter& p, const Variant& value) {
  switch (value.Type()) {
    case VarType::Boolean: SetInteger(p, value.AsBoolean() ? 1 : 0, SQL_BIT); return;
    case VarType::Integer: SetInteger(p, value.AsInt64(), SQL_INTEGER); return;
    case VarType::Int64: SetInteger(p, value.AsInt64(), SQL_BIGINT); return;
    case VarType::Double: SetReal(p, value.AsDouble(), SQL_DOUBLE); return;
    case VarType::Currency: SetCurrency(p, CurrencyOf(value)); return;
    case VarType::Date: SetDate(p, value.TryGet<VarDateValue>()->days, adDate); return;
    case VarType::Array: SetBytes(p, VariantBytes(value)); return;
    default: SetText(p, value.AsString()); return;
  }
}

// The SQL type a Null of an ADO type is sent as, so that the server sees the column's own kind.
SQLSMALLINT NullSqlType(DataTypeEnum type) {
  if (type == adBoolean) return SQL_BIT;
  if (IsIntegerType(type)) return IntegerSqlType(type);
  if (type == adSingle) return SQL_REAL;
  if (type == adDouble) return SQL_DOUBLE;
  if (type == adCurrency || type == adDecimal || type == adNumeric || type == adVarNumeric) return SQL_DECIMAL;
  // The date-only and time-only types are picked out before the general date test, which would
  // answer with a timestamp.
  if (type == adDBDate) return SQL_TYPE_DATE;
  if (type == adDBTime) return SQL_TYPE_TIME;
  if (IsDateType(type)) return SQL_TYPE_TIMESTAMP;
  if (type == adBinary || type == adVarBinary || type == adLongVarBinary) return SQL_VARBINARY;
  return SQL_WVARCHAR;
}

}  // namespace

// The result holds type, defined size, precision and scale. For character and binary types the
// driver's size is the defined size, but for decimals it is the precision: DECIMAL(10,2) gives
// {adNumeric, 19, 10, 2}. Dates and times are accepted under both their ODBC 2 and ODBC 3 codes.
FieldTypeInfo AdoTypeOfSqlType(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, bool isUnsigned) {
  const int n = ClampSize(size);
  switch (sqlType) {
    case SQL_CHAR: return {adChar, n, 0, 0};
    case SQL_VARCHAR: return {adVarChar, n, 0, 0};
    case SQL_LONGVARCHAR: return {adLongVarChar, n, 0, 0};
    case SQL_WCHAR: return {adWChar, n, 0, 0};
    case SQL_WVARCHAR: return {adVarWChar, n, 0, 0};
    case SQL_WLONGVARCHAR: return {adLongVarWChar, n, 0, 0};
    case SQL_DECIMAL: case SQL_NUMERIC: return {adNumeric, 19, n, digits};
    case SQL_BIT: return {adBoolean, 2, 0, 0};
    case SQL_TINYINT: return {isUnsigned ? adUnsignedTinyInt : adTinyInt, 1, 3, 0};
    case SQL_SMALLINT: return {isUnsigned ? adUnsignedSmallInt : adSmallInt, 2, 5, 0};
    case SQL_INTEGER: return {isUnsigned ? adUnsignedInt : adInteger, 4, 10, 0};
    case SQL_BIGINT: return {isUnsigned ? adUnsignedBigInt : adBigInt, 8, 19, 0};
    case SQL_REAL: return {adSingle, 4, 7, 0};
    case SQL_FLOAT: case SQL_DOUBLE: return {adDouble, 8, 15, 0};
    case SQL_BINARY: return {adBinary, n, 0, 0};
    case SQL_VARBINARY: return {adVarBinary, n, 0, 0};
    case SQL_LONGVARBINARY: return {adLongVarBinary, n, 0, 0};
    case SQL_TYPE_DATE: case SQL_DATE: return {adDBDate, 6, 0, 0};
    case SQL_TYPE_TIME: case SQL_TIME: return {adDBTime, 6, 0, 0};
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return {adDBTimeStamp, 16, 23, digits};
    case SQL_GUID: return {adGUID, 16, 0, 0};
    default: return {adVarWChar, n > 0 ? n : 255, 0, 0};  // types ODBC has no name for arrive as text
  }
}

OdbcColumnKind ColumnKindOf(DataTypeEnum type) noexcept {
  switch (type) {
    case adBoolean: return OdbcColumnKind::Bit;
    case adTinyInt: case adUnsignedTinyInt: case adSmallInt: case adUnsignedSmallInt: case adInteger:
    case adUnsignedInt: return OdbcColumnKind::Integer;
    case adBigInt: return OdbcColumnKind::BigInt;
    case adSingle: case adDouble: return OdbcColumnKind::Double;
    // Unsigned 64-bit integers are read as decimal text because values above 9223372036854775807
    // do not fit the signed integer that the BigInt kind fetches.
    case adNumeric: case adDecimal: case adVarNumeric: case adUnsignedBigInt: return OdbcColumnKind::Decimal;
    case adDBDate: return OdbcColumnKind::Date;
    case adDBTime: return OdbcColumnKind::Time;
    case adDBTimeStamp: case adDate: return OdbcColumnKind::Timestamp;
    case adBinary: case adVarBinary: case adLongVarBinary: return OdbcColumnKind::Binary;
    default: return OdbcColumnKind::Text;
  }
}

// The statement must stand on a fetched row, and column is numbered from 1 as SQLGetData expects.
Variant ReadOdbcColumn(SQLHSTMT stmt, SQLUSMALLINT column, OdbcColumnKind kind) {
  switch (kind) {
    case OdbcColumnKind::Bit: {
      unsigned char bit = 0;
      return ReadFixed(stmt, column, SQL_C_BIT, bit) ? Variant(bit != 0) : Variant::Null();
    }
    case OdbcColumnKind::Integer:
    case OdbcColumnKind::BigInt: {
      SQLBIGINT v = 0;
      if (!ReadFixed(stmt, column, SQL_C_SBIGINT, v)) return Variant::Null();
      // An Integer column falls back to 64 bits when the value does not fit an int, as an unsigned
      // 4000000000 does not. A BigInt column gives a 64-bit Variant even for small values.
      if (kind == OdbcColumnKind::Integer && v >= INT_MIN && v <= INT_MAX) return Variant(static_cast<int>(v));
      return Variant(static_cast<std::int64_t>(v));
    }
    case OdbcColumnKind::Double: {
      double v = 0;
      return ReadFixed(stmt, column, SQL_C_DOUBLE, v) ? Variant(v) : Variant::Null();
    }
    case OdbcColumnKind::Decimal: {
      std::string text;
      if (!ReadPieces(stmt, column, SQL_C_CHAR, text)) return Variant::Null();
      double v = 0;
      // std::from_chars does not accept a leading plus, so it is stepped over: "+1.50" reads as
      // 1.5.
      const char* begin = text.data() + (text.size() > 0 && text[0] == '+' ? 1 : 0);
      const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
      // The whole text must be used up. An empty text, or "1,5" where parsing stops at the comma,
      // raises an error and does not give a partial number.
      if (ec != std::errc() || end != text.data() + text.size())
        throw EADOError("The driver gave the number '" + text + "' in a form that cannot be read.");
      return Variant(v);
    }
    case OdbcColumnKind::Date: {
      SQL_DATE_STRUCT d{};
      if (!ReadFixed(stmt, column, SQL_C_TYPE_DATE, d)) return Variant::Null();
      return Variant::FromDate(DateOf(d.year, d.month, d.day));
    }
    case OdbcColumnKind::Time: {
      SQL_TIME_STRUCT t{};
      if (!ReadFixed(stmt, column, SQL_C_TYPE_TIME, t)) return Variant::Null();
      return Variant::FromDate(TimeOf(t.hour, t.minute, t.second, 0));
    }
    case OdbcColumnKind::Timestamp: {
      SQL_TIMESTAMP_STRUCT ts{};
      if (!ReadFixed(stmt, column, SQL_C_TYPE_TIMESTAMP, ts)) return Variant::Null();
      // The fraction is in billionths of a second and is cut, not rounded: 999999999 gives 999,
      // whereas rounding up would give 1000, which is no valid millisecond.
      const int msec = static_cast<int>(ts.fraction / 1000000);
      // Day 0 is 1899-12-30, so 06:00 on the day before is composed from -1 and 0.25 as -1.25.
      return Variant::FromDate(Compose(DateOf(ts.year, ts.month, ts.day), TimeOf(ts.hour, ts.minute, ts.second, msec)));
    }
    case OdbcColumnKind::Binary: {
      std::string bytes;
      if (!ReadPieces(stmt, column, SQL_C_BINARY, bytes)) return Variant::Null();
      std::vector<Variant> array;
      array.reserve(bytes.size());
      // The loop variable is unsigned so that byte 0xFF becomes 255 and not -1.
      for (unsigned char b : bytes) array.emplace_back(static_cast<int>(b));
      return Variant(std::move(array));
    }
    case OdbcColumnKind::Text: break;
  }
  // Text is the one kind that leaves the switch. It is fetched as UTF-16, so the result does not
  // depend on the driver's narrow character set.
  std::string units;
  if (!ReadPieces(stmt, column, SQL_C_WCHAR, units)) return Variant::Null();
  return WideToUtf8(units);
}

// The address leads into this object, so once it is bound the parameter must stay in place, with
// Bytes unchanged, until the statement has been executed. Moving or copying it does not update the
// bound address.
SQLPOINTER OdbcParameter::Buffer() noexcept {
  switch (CType) {
    case SQL_C_SBIGINT: return &Integer;
    case SQL_C_DOUBLE: return &Real;
    default: return Bytes.data();
  }
}

OdbcParameter MakeOdbcParameter(const Variant& value, DataTypeEnum type) {
  OdbcParameter p;
  // Handled before any conversion, since there is no value to convert; the ADO type still chooses
  // the SQL type.
  if (value.IsClear()) {
    p.SqlType = NullSqlType(type);
    p.Indicator = SQL_NULL_DATA;
    return p;
  }
  if (type == adBoolean) {
    SetInteger(p, value.AsBoolean() ? 1 : 0, SQL_BIT);
  } else if (IsIntegerType(type)) {
    // A Boolean sent to an integer column becomes 1 or 0 explicitly, without relying on what
    // AsInt64 gives for True.
    SetInteger(p, value.Type() == VarType::Boolean ? (value.AsBoolean() ? 1 : 0) : value.AsInt64(), IntegerSqlType(type));
  } else if (type == adCurrency) {
    SetCurrency(p, CurrencyOf(value));
  } else if (type == adSingle || type == adDouble || type == adDecimal || type == adNumeric || type == adVarNumeric) {
    SetReal(p, value.AsDouble(), type == adSingle ? SQL_REAL : SQL_DOUBLE);
  } else if (IsDateType(type)) {
    SetDate(p, VariantToDateTime(value), type);
  } else if (IsTextType(type)) {
    // A date bound to a text column is written in ISO form and does not go through the Variant's
    // own text conversion.
    if (const auto* d = value.TryGet<VarDateValue>())
      SetText(p, DateTimeToIso(d->days, TIsoForm::Shortest));
    else
      SetText(p, value.AsString());
  } else if (type == adBinary || type == adVarBinary || type == adLongVarBinary) {
    SetBytes(p, VariantBytes(value));
  } else {
    SetByKind(p, value);
  }
  return p;
}

}  // namespace voxa::ado::detail
