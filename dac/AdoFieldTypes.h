// How the ADO driver names ADO data types: the field type of an ADO type (for the portable
// names of table fields), the portable name of a result field or parameter, and the ADO type
// a portable parameter type name asks for.
#pragma once

#include <string>
#include <string_view>

#include "dac/DacTypes.h"
#include "platform/ado/AdoTypes.h"

namespace voxa {

/// The field type a column of ADO type `Type` is read as (decimals as ftBCD, unknown types ftUnknown).
TFieldType AdoTypeToFieldType(ado::DataTypeEnum Type) noexcept;

/// The portable type name of a result field or parameter of ADO type `Type` and size `Size`;
/// empty for types outside the vocabulary.
std::string AdoTypeToSQLType(ado::DataTypeEnum Type, int Size);

/// The ADO type of a parameter of portable type `TypeName` (compared exactly; adVarChar otherwise).
ado::DataTypeEnum SQLTypeToAdoType(std::string_view TypeName) noexcept;

}  // namespace voxa
