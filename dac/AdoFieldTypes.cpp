// ADO data types and the portable SQL type names.
#include "dac/AdoFieldTypes.h"

#include "platform/rtl/SysUtils.h"

namespace voxa {

using namespace ado;

// Three one-way tables link ADO data types to the driver's own vocabulary. One gives the field
// type used to choose a conversion, one gives the portable name reported for a column or
// parameter, and one gives the ADO type for a portable name. They hold no state. Several ADO types
// share one result, so going to a portable name and back can widen a type.
TFieldType AdoTypeToFieldType(DataTypeEnum Type) noexcept {
  switch (Type) {
    case adSmallInt: case adTinyInt: return ftSmallint;
    case adInteger: case adError: case adUnsignedInt: return ftInteger;
    case adCurrency: return ftCurrency;
    case adDate: case adFileTime: case adDBTimeStamp: case adDBFileTime: return ftDateTime;
    case adBSTR: case adGUID: case adChar: case adWChar: case adVarChar: case adVarWChar: return ftString;
    case adBoolean: return ftBoolean;
    case adDecimal: case adNumeric: case adVarNumeric: return ftBCD;
    case adSingle: case adDouble: return ftFloat;
    case adUnsignedTinyInt: case adUnsignedSmallInt: return ftWord;
    case adBigInt: case adUnsignedBigInt: return ftLargeint;
    case adBinary: return ftBytes;
    case adDBDate: return ftDate;
    case adDBTime: return ftTime;
    case adLongVarChar: case adLongVarWChar: return ftMemo;
    case adVarBinary: return ftVarBytes;
    case adLongVarBinary: return ftBlob;
    default: return ftUnknown;
  }
}

// The size appears only in the VARCHAR form, so adVarWChar with size 40 gives "VARCHAR(40)" while
// adInteger ignores it. Binary and memo types are reported as VARCHAR too.
std::string AdoTypeToSQLType(DataTypeEnum Type, int Size) {
  switch (Type) {
    case adSmallInt: case adTinyInt: case adInteger: case adError: case adUnsignedInt: case adBoolean:
    case adUnsignedTinyInt: case adUnsignedSmallInt: return "INTEGER";
    case adSingle: case adDouble: case adDecimal: case adNumeric: case adVarNumeric: return "FLOAT";
    case adCurrency: return "MONEY";
    case adDate: case adFileTime: case adDBDate: case adDBTime: case adDBTimeStamp: case adDBFileTime: return "DATE";
    case adBigInt: case adUnsignedBigInt: return "INT64";
    case adBSTR: case adGUID: case adBinary: case adChar: case adWChar: case adVarChar: case adLongVarChar:
    case adVarWChar: case adLongVarWChar: case adVarBinary: case adLongVarBinary:
      return "VARCHAR(" + IntToStr(Size) + ")";
    default: return {};
  }
}

// This is not an exact inverse of AdoTypeToSQLType: adSmallInt is named "INTEGER", which comes
// back as adInteger. "VARCHAR(40)" matches no name here and reaches the adVarChar fallback.
DataTypeEnum SQLTypeToAdoType(std::string_view TypeName) noexcept {
  if (TypeName == "INTEGER") return adInteger;
  if (TypeName == "INT64") return adBigInt;
  if (TypeName == "FLOAT") return adDouble;
  if (TypeName == "MONEY") return adCurrency;
  if (TypeName == "DATE") return adDate;
  return adVarChar;
}

}  // namespace voxa
