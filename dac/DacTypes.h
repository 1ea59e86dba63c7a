// The portable SQL type names that cross the driver interfaces, the field types the drivers
// name them from, and the shared SQL text helpers of the drivers (the SQLDefs routines):
// FieldTypeToSQLType, ReplaceText and BuildCreateIndexSQL.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace voxa {

/// The field types a driver reads a column as (the VCL's TFieldType, in its order).
enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};

/// Options of an index definition.
enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
/// A set of index options.
using TIndexOptions = std::set<TIndexOption>;

/// The portable type name of a field type: "VARCHAR(Size)", "INTEGER", "INT64", "FLOAT", "MONEY",
/// "DATE", "MEMO", "BLOB", or the type's own name without "ft" for types outside the vocabulary.
std::string FieldTypeToSQLType(TFieldType FieldType, int Size);

/// S with every occurrence of OldPattern replaced by NewPattern, letter case ignored, left to right.
std::string ReplaceText(std::string_view S, std::string_view OldPattern, std::string_view NewPattern);

/// "CREATE [UNIQUE ][DESCENDING ]INDEX IndexName ON TableName(A, B)"; Fields are separated by ";" or ",".
std::string BuildCreateIndexSQL(std::string_view TableName, std::string_view IndexName, std::string_view Fields,
                                const TIndexOptions& Options);

}  // namespace voxa
