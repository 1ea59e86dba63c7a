// Internal: the layout of ADO's schema recordsets (their columns, in ADO's order) and the
// reading of ADO's restrictions, shared by the back ends that fill them.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ado/Recordset.h"

namespace voxa::ado::detail {

/// One row of a schema recordset, in the order of its columns.
using SchemaRow = std::vector<Variant>;

/// TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE, DESCRIPTION.
std::vector<FieldMeta> TablesSchemaColumns();
/// TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, COLUMN_HASDEFAULT,
/// COLUMN_DEFAULT, IS_NULLABLE, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE.
std::vector<FieldMeta> ColumnsSchemaColumns();
/// TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, INDEX_CATALOG, INDEX_SCHEMA, INDEX_NAME, PRIMARY_KEY,
/// UNIQUE, CLUSTERED, TYPE, ORDINAL_POSITION, COLUMN_NAME.
std::vector<FieldMeta> IndexesSchemaColumns();
/// PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME, PROCEDURE_TYPE, PROCEDURE_DEFINITION, DESCRIPTION.
std::vector<FieldMeta> ProceduresSchemaColumns();

/// Restriction `index` is absent (or Empty), or equals `value` (letter case ignored, as Jet compares names).
bool PassesRestriction(const std::vector<Variant>& restrictions, std::size_t index, std::string_view value);

}  // namespace voxa::ado::detail
