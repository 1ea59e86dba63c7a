// How SQLite's columns and values appear through our ADO-like layer: the ADO data type of a
// declared column type (Jet's type names first), and the conversion of values between SQLite
// storage and Variant. Dates are stored as ISO 8601 text ("YYYY-MM-DD", with " HH:MM:SS" when a
// time is kept), the form SQLite's date functions read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Dispatch.h"  // completes Variant's dispatch member
#include "platform/ado/AdoTypes.h"
#include "platform/rtl/DateTime.h"

struct sqlite3_stmt;

namespace voxa::ado {

/// The ADO description of a column: data type, defined size, precision and numeric scale.
struct FieldTypeInfo {
  DataTypeEnum Type = adVarWChar;
  int DefinedSize = 255;
  int Precision = 0;
  int NumericScale = 0;
};

/// The ADO type of a declared column type such as "TEXT(50)", "LONG", "DATETIME", "CURRENCY".
FieldTypeInfo FieldTypeFromDeclared(std::string_view declared);
/// The ADO type of an expression column from its first value's storage class (SQLITE_INTEGER, ...).
FieldTypeInfo FieldTypeFromValue(int storageClass, std::int64_t intValue);

/// True for the ADO date and time types.
bool IsDateType(DataTypeEnum type) noexcept;
/// True for the ADO integer types (Boolean excluded).
bool IsIntegerType(DataTypeEnum type) noexcept;
/// True for the ADO text types.
bool IsTextType(DataTypeEnum type) noexcept;

/// The bytes of a binary value (an array of byte values), or the text of any other value.
std::string VariantBytes(const Variant& value);
/// A parameter's value as a date: a date, a number of days, or text in the stored ISO form
/// (other text raises EConvertError; callers convert the user's forms under the formats they know).
TDateTime VariantToDateTime(const Variant& value);

/// The value of column `column` of the current row, read as a field of `type`.
Variant ReadColumnValue(sqlite3_stmt* stmt, int column, DataTypeEnum type);
/// Binds `value` to the 1-based `index`, converted for a parameter of `type` (adEmpty: by its kind).
void BindParameterValue(sqlite3_stmt* stmt, int index, const Variant& value, DataTypeEnum type);

}  // namespace voxa::ado
