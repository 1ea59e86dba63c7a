// Internal, for the ODBC back end's sources only: how ODBC's SQL types appear as ADO types, how a
// column of each is read (SQLGetData into the matching C type) and how a Variant is bound to a
// parameter of an ADO type. Text crosses as UTF-16 (SQL_C_WCHAR), so no driver's idea of the
// locale's character set is involved; dates cross as ISO 8601 text, which every server reads
// the same whatever its date style.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

#include "platform/ado/FieldTypes.h"

namespace voxa::ado::detail {

/// The C type a column is read as.
enum class OdbcColumnKind { Bit, Integer, BigInt, Double, Decimal, Date, Time, Timestamp, Text, Binary };

/// The ADO description of a column of ODBC type `sqlType` with the driver's size and digits.
FieldTypeInfo AdoTypeOfSqlType(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits, bool isUnsigned);
/// How a column of ADO type `type` is read.
OdbcColumnKind ColumnKindOf(DataTypeEnum type) noexcept;
/// Column `column` (1-based) of the current row of `stmt`; Null for SQL NULL. Raises the
/// statement's diagnostics when the driver cannot give the value.
Variant ReadOdbcColumn(SQLHSTMT stmt, SQLUSMALLINT column, OdbcColumnKind kind);

/// A parameter value with its own buffer, bound to the statement just before it runs.
struct OdbcParameter {
  SQLSMALLINT CType = SQL_C_CHAR;
  SQLSMALLINT SqlType = SQL_VARCHAR;
  SQLULEN ColumnSize = 1;
  SQLSMALLINT Digits = 0;
  std::int64_t Integer = 0;
  double Real = 0;
  std::string Bytes;     // text (UTF-16 code units for SQL_C_WCHAR) or binary bytes
  SQLLEN Indicator = 0;  // the byte length, or SQL_NULL_DATA

  /// The buffer SQLBindParameter receives.
  SQLPOINTER Buffer() noexcept;
};

/// The parameter for `value` (Null or Empty: SQL NULL) converted for a parameter of `type`
/// (adEmpty: by the value's own kind).
OdbcParameter MakeOdbcParameter(const Variant& value, DataTypeEnum type);

}  // namespace voxa::ado::detail
