// The columns of ADO's schema recordsets.
#include "platform/ado/detail/SchemaRows.h"

#include "platform/rtl/SysUtils.h"

namespace voxa::ado::detail {

namespace {

// Builds the column lists of the schema recordsets and tests values against the caller's
// restrictions. The small helpers make one text, integer or boolean column each, leaving the base
// table and base column empty, so Recordset::Update refuses to write such fields. Order matters in
// each list: Recordset::FromRows matches values to columns by position alone, so whoever fills the
// rows must follow the same order.
FieldMeta TextColumn(const char* name) { return {name, {adVarWChar, 255, 0, 0}, {}, {}}; }
FieldMeta IntColumn(const char* name) { return {name, {adInteger, 4, 10, 0}, {}, {}}; }
FieldMeta BoolColumn(const char* name) { return {name, {adBoolean, 2, 0, 0}, {}, {}}; }

}  // namespace

std::vector<FieldMeta> TablesSchemaColumns() {
  return {TextColumn("TABLE_CATALOG"), TextColumn("TABLE_SCHEMA"), TextColumn("TABLE_NAME"), TextColumn("TABLE_TYPE"),
          TextColumn("DESCRIPTION")};
}

std::vector<FieldMeta> ColumnsSchemaColumns() {
  return {TextColumn("TABLE_CATALOG"), TextColumn("TABLE_SCHEMA"), TextColumn("TABLE_NAME"),
          TextColumn("COLUMN_NAME"), IntColumn("ORDINAL_POSITION"), BoolColumn("COLUMN_HASDEFAULT"),
          TextColumn("COLUMN_DEFAULT"), BoolColumn("IS_NULLABLE"), IntColumn("DATA_TYPE"),
          IntColumn("CHARACTER_MAXIMUM_LENGTH"), IntColumn("NUMERIC_PRECISION"), IntColumn("NUMERIC_SCALE")};
}

std::vector<FieldMeta> IndexesSchemaColumns() {
  return {TextColumn("TABLE_CATALOG"), TextColumn("TABLE_SCHEMA"), TextColumn("TABLE_NAME"),
          TextColumn("INDEX_CATALOG"), TextColumn("INDEX_SCHEMA"), TextColumn("INDEX_NAME"),
          BoolColumn("PRIMARY_KEY"), BoolColumn("UNIQUE"), BoolColumn("CLUSTERED"), IntColumn("TYPE"),
          IntColumn("ORDINAL_POSITION"), TextColumn("COLUMN_NAME")};
}

std::vector<FieldMeta> ProceduresSchemaColumns() {
  return {TextColumn("PROCEDURE_CATALOG"), TextColumn("PROCEDURE_SCHEMA"), TextColumn("PROCEDURE_NAME"),
          IntColumn("PROCEDURE_TYPE"), TextColumn("PROCEDURE_DEFINITION"), TextColumn("DESCRIPTION")};
}

bool PassesRestriction(const std::vector<Variant>& restrictions, std::size_t index, std::string_view value) {
  // A restriction that is clear or lies past the end of the list lets any value through: with one
  // entry given, index 2 passes. The size test must come first, as it guards the element access.
  if (index >= restrictions.size() || restrictions[index].IsClear()) return true;
  return SameText(restrictions[index].AsString(), value);
}

}  // namespace voxa::ado::detail
