// The SQLite back end's schema recordsets (tables, columns, indexes, procedures) answered from
// SQLite's catalogue, with ADO's column names and restriction order.
#include <sqlite3.h>

#include "platform/ado/detail/SchemaRows.h"
#include "platform/ado/detail/SqliteBackend.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado::detail {

namespace {

using Row = SchemaRow;
// A namespace-scope alias that keeps the row filters below short; as a constexpr function pointer
// it costs nothing at run time.
constexpr auto Passes = PassesRestriction;

// Copies the text out at once, because SQLite's pointer is valid only until the statement steps
// again or is finalised. SQL NULL arrives as a null pointer and becomes "", so callers that must
// tell the two apart test the column type first.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? text : "";
}

struct TableEntry {
  std::string name;
  std::string type;  // "TABLE", "VIEW" or "SYSTEM TABLE"
};

// Reads the whole catalogue into memory, so its statement is finalised before callers prepare
// their own for each table.
std::vector<TableEntry> ListTables(SqliteBackend& session) {
  std::vector<TableEntry> tables;
  auto stmt = session.PrepareSqlite("SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view') ORDER BY name");
  while (sqlite3_step(stmt->Get()) == SQLITE_ROW) {
    std::string name = ColumnText(stmt->Get(), 0);
    std::string type = ColumnText(stmt->Get(), 1) == "view" ? "VIEW" : "TABLE";
    // SQLite reserves this prefix for its internal tables: "sqlite_sequence", for instance, is
    // reported as "SYSTEM TABLE" rather than "TABLE".
    if (UpperCase(name).rfind("SQLITE_", 0) == 0) type = "SYSTEM TABLE";
    tables.push_back({std::move(name), std::move(type)});
  }
  return tables;
}

Recordset TablesSchema(SqliteBackend& session, const std::vector<Variant>& r) {
  std::vector<Row> rows;
  for (const TableEntry& t : ListTables(session)) {
    // Catalogue and schema are compared as "", so a restriction naming either one excludes every
    // row, although the row itself shows them as Null.
    if (!Passes(r, 0, "") || !Passes(r, 1, "") || !Passes(r, 2, t.name) || !Passes(r, 3, t.type)) continue;
    rows.push_back({Variant::Null(), Variant::Null(), t.name, t.type, Variant::Null()});
  }
  return Recordset::FromRows(TablesSchemaColumns(), std::move(rows));
}

Recordset ColumnsSchema(SqliteBackend& session, const std::vector<Variant>& r) {
  std::vector<Row> rows;
  for (const TableEntry& t : ListTables(session)) {
    if (!Passes(r, 0, "") || !Passes(r, 1, "") || !Passes(r, 2, t.name)) continue;
    auto stmt = session.PrepareSqlite("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    sqlite3_bind_text(stmt->Get(), 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt->Get()) == SQLITE_ROW) {
      sqlite3_stmt* s = stmt->Get();
      const std::string column = ColumnText(s, 1);
      if (!Passes(r, 3, column)) continue;
      const FieldTypeInfo info = FieldTypeFromDeclared(ColumnText(s, 2));
      const bool hasDefault = sqlite3_column_type(s, 4) != SQLITE_NULL;
      // Values follow the order of ColumnsSchemaColumns. SQLite counts cid from 0, so the first
      // column gets ordinal 1. The default is its SQL text: DEFAULT 'new' keeps its quotes. A
      // primary-key column is reported as not nullable even when declared without NOT NULL.
      rows.push_back({Variant::Null(), Variant::Null(), t.name, column, sqlite3_column_int(s, 0) + 1, hasDefault,
                      hasDefault ? Variant(ColumnText(s, 4)) : Variant::Null(),
                      sqlite3_column_int(s, 3) == 0 && sqlite3_column_int(s, 5) == 0, static_cast<int>(info.Type),
                      IsTextType(info.Type) ? Variant(info.DefinedSize) : Variant::Null(),
                      info.Precision > 0 ? Variant(info.Precision) : Variant::Null(),
                      info.Type == adNumeric ? Variant(info.NumericScale) : Variant::Null()});
    }
  }
  return Recordset::FromRows(ColumnsSchemaColumns(), std::move(rows));
}

// One row per column of each index. SQLite's own primary-key index, and the rowid column of an
// INTEGER PRIMARY KEY (which has no index of its own), are reported as Jet names them: "PrimaryKey".
Recordset IndexesSchema(SqliteBackend& session, const std::vector<Variant>& r) {
  std::vector<Row> rows;
  // Tests the index restriction against the reported name, so "PrimaryKey" finds a key whose
  // SQLite index has an automatic name.
  auto add = [&](const std::string& table, const std::string& index, bool primary, bool unique, int ordinal,
                 const std::string& column) {
    if (!Passes(r, 2, index)) return;
    rows.push_back({Variant::Null(), Variant::Null(), table, Variant::Null(), Variant::Null(), index, primary, unique,
                    false, 1, ordinal, column});
  };
  for (const TableEntry& t : ListTables(session)) {
    // Views and system tables give no index rows. The table name is restriction 4 here, not 2,
    // which is the index name.
    if (t.type != "TABLE" || !Passes(r, 0, "") || !Passes(r, 1, "") || !Passes(r, 4, t.name)) continue;
    bool primaryIndexed = false;
    auto list = session.PrepareSqlite("SELECT name, \"unique\", origin FROM pragma_index_list(?) ORDER BY seq DESC");
    sqlite3_bind_text(list->Get(), 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(list->Get()) == SQLITE_ROW) {
      const std::string index = ColumnText(list->Get(), 0);
      const bool unique = sqlite3_column_int(list->Get(), 1) != 0;
      // An origin of "pk" marks the index behind a PRIMARY KEY; indexes from UNIQUE constraints or
      // CREATE INDEX have other origins and keep their own names.
      const bool primary = ColumnText(list->Get(), 2) == "pk";
      // Set before add applies the name restriction, so a filtered-out key index still counts as
      // found and the key is not reported again below.
      primaryIndexed = primaryIndexed || primary;
      auto info = session.PrepareSqlite("SELECT seqno, name FROM pragma_index_info(?) ORDER BY seqno");
      sqlite3_bind_text(info->Get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
      // seqno starts at 0: an index on two columns gives two rows, with ordinals 1 and 2.
      while (sqlite3_step(info->Get()) == SQLITE_ROW)
        add(t.name, primary ? "PrimaryKey" : index, primary, unique, sqlite3_column_int(info->Get(), 0) + 1,
            ColumnText(info->Get(), 1));
    }
    // What remains is a table whose key is the rowid, or one with no key, for which the query
    // below finds nothing.
    if (primaryIndexed) continue;
    auto pk = session.PrepareSqlite("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
    sqlite3_bind_text(pk->Get(), 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    int ordinal = 0;
    while (sqlite3_step(pk->Get()) == SQLITE_ROW) add(t.name, "PrimaryKey", true, true, ++ordinal, ColumnText(pk->Get(), 0));
  }
  return Recordset::FromRows(IndexesSchemaColumns(), std::move(rows));
}

// SQLite keeps no stored procedures: the recordset has ADO's columns and no rows.
Recordset ProceduresSchema() {
  return Recordset::FromRows(ProceduresSchemaColumns(), {});
}

}  // namespace

// Restrictions are passed on unchecked, as each schema reads its own positions; a schema without a
// case raises.
Recordset SqliteBackend::OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions) {
  SqliteBackend& session = *this;
  switch (schema) {
    case adSchemaTables: return TablesSchema(session, restrictions);
    case adSchemaColumns: return ColumnsSchema(session, restrictions);
    case adSchemaIndexes: return IndexesSchema(session, restrictions);
    case adSchemaProcedures: return ProceduresSchema();
  }
  throw EADOError("Object or provider is not capable of performing requested operation.");
}

}  // namespace voxa::ado::detail
