// The ODBC back end's schema recordsets, from the driver's catalogue functions (SQLTables,
// SQLColumns, SQLStatistics with SQLPrimaryKeys, SQLProcedures) in ADO's columns. Names are
// matched exactly as ADO's restrictions mean them; a search pattern only narrows what the
// driver sends.
#include <algorithm>
#include <map>

#include "platform/Utf8.h"
#include "platform/ado/detail/OdbcHandles.h"
#include "platform/ado/detail/SchemaRows.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado::detail {

namespace {

// Each schema reader turns ADO restrictions into Arg values, runs a catalogue function, and lets
// Check raise the driver's error or take the result. The fetched rows are then tested and laid out
// as SchemaRow values for Recordset::FromRows. Positions count from 0 both in the restriction list
// and in the driver's result, and the values of a row must stand in the order of the column list
// passed with them. IndexesSchema also relies on TableNames, because the driver lists indexes for
// one table at a time.
constexpr auto Passes = PassesRestriction;

// A missing position, a Null and an empty text all come back as an empty string, which Arg then
// passes as a null pointer, so the driver does not narrow on it.
std::string Restriction(const std::vector<Variant>& r, std::size_t index) {
  return index < r.size() && !r[index].IsClear() ? r[index].AsString() : std::string();
}

// Arguments of a catalogue function: null for "any", else the UTF-16 text.
struct Arg {
  explicit Arg(const std::string& utf8) : present(!utf8.empty()), text(Utf8ToUtf16(utf8)) {}
  // The pointer leads into this object's own text, so the Arg must outlive the ODBC call; that is
  // why callers keep it in a named local. The cast needs SQLWCHAR to be as wide as char16_t.
  SQLWCHAR* Ptr() { return present ? reinterpret_cast<SQLWCHAR*>(text.data()) : nullptr; }
  // Counted in UTF-16 units, not in bytes or UTF-8 characters.
  SQLSMALLINT Len() const { return present ? static_cast<SQLSMALLINT>(text.size()) : 0; }
  bool present;
  std::u16string text;
};

// The catalogue call runs as the first argument, so its return code is judged before anything is
// fetched. On failure the diagnostics are read from the same statement handle.
void Check(SQLRETURN rc, OdbcStatement& statement, const char* what) {
  if (!SQL_SUCCEEDED(rc)) RaiseOdbcError(SQL_HANDLE_STMT, statement.Handle(), what);
  statement.TakeResult();
}

// Column `column` of the current row, Null when the driver's result is shorter (ODBC 2 drivers).
Variant At(const OdbcStatement& s, int column) { return column < s.ColumnCount() ? s.At(column) : Variant::Null(); }

// The schemas of the server's own functions (the standard's information schema, PostgreSQL's
// catalogue), which some drivers list among the procedures; they are not the database's.
bool IsSystemSchema(const std::string& schema) {
  // SameText ignores case, so INFORMATION_SCHEMA is recognised too.
  return SameText(schema, "information_schema") || SameText(schema, "pg_catalog");
}

}  // namespace

Recordset OdbcBackend::OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions) {
  switch (schema) {
    case adSchemaTables: return TablesSchema(restrictions);
    case adSchemaColumns: return ColumnsSchema(restrictions);
    case adSchemaIndexes: return IndexesSchema(restrictions);
    case adSchemaProcedures: return ProceduresSchema(restrictions);
  }
  // Reached by a schema that has no case above.
  throw EADOError("Object or provider is not capable of performing requested operation.");
}

Recordset OdbcBackend::TablesSchema(const std::vector<Variant>& r) {
  auto s = CatalogueStatement();
  // An underscore in an ODBC pattern stands for one character, so a pattern for ORDER_ITEM may
  // also bring ORDERXITEM. The Passes tests in the loop drop such rows, and they alone apply the
  // catalogue, schema and type restrictions.
  Arg table(SearchPattern(Restriction(r, 2)));
  Check(SQLTablesW(s->Handle(), nullptr, 0, nullptr, 0, table.Ptr(), table.Len(), nullptr, 0), *s, "The driver cannot list tables.");
  std::vector<SchemaRow> rows;
  while (s->Fetch()) {
    if (!Passes(r, 0, s->Text(0)) || !Passes(r, 1, s->Text(1)) || !Passes(r, 2, s->Text(2)) || !Passes(r, 3, s->Text(3)))
      continue;
    rows.push_back({s->At(0), s->At(1), s->At(2), s->At(3), At(*s, 4)});
  }
  return Recordset::FromRows(TablesSchemaColumns(), std::move(rows));
}

std::vector<std::string> OdbcBackend::TableNames() {
  auto s = CatalogueStatement();
  Arg type("TABLE");
  Check(SQLTablesW(s->Handle(), nullptr, 0, nullptr, 0, nullptr, 0, type.Ptr(), type.Len()), *s, "The driver cannot list tables.");
  std::vector<std::string> names;
  // The type is tested again on each row, so a view stays out even if the driver does not honour
  // the type filter.
  while (s->Fetch())
    if (s->Text(3) == "TABLE") names.push_back(s->Text(2));
  return names;
}

Recordset OdbcBackend::ColumnsSchema(const std::vector<Variant>& r) {
  auto s = CatalogueStatement();
  Arg table(SearchPattern(Restriction(r, 2)));
  Arg column(SearchPattern(Restriction(r, 3)));
  Check(SQLColumnsW(s->Handle(), nullptr, 0, nullptr, 0, table.Ptr(), table.Len(), column.Ptr(), column.Len()), *s,
        "The driver cannot list columns.");
  std::vector<SchemaRow> rows;
  std::map<std::string, int> ordinals;  // for drivers that give no ORDINAL_POSITION
  while (s->Fetch()) {
    if (!Passes(r, 0, s->Text(0)) || !Passes(r, 1, s->Text(1)) || !Passes(r, 2, s->Text(2)) || !Passes(r, 3, s->Text(3)))
      continue;
    // The size is raised to at least 0 before the unsigned cast: a -1 from the driver would
    // otherwise become a huge number and end up as INT_MAX. SQLColumns has no standard signedness
    // column, hence the false.
    const FieldTypeInfo info = AdoTypeOfSqlType(static_cast<SQLSMALLINT>(s->At(4).AsInteger()),
                                                static_cast<SQLULEN>(std::max(0, s->At(6).IsNull() ? 0 : s->At(6).AsInteger())),
                                                static_cast<SQLSMALLINT>(s->At(8).IsNull() ? 0 : s->At(8).AsInteger()), false);
    const Variant defaultValue = At(*s, 12);
    const Variant ordinal = At(*s, 16);
    // The counter is kept per schema and table, so tables of the same name in two schemas do not
    // share their numbering.
    const int position = ++ordinals[s->Text(1) + "." + s->Text(2)];
    // Nullability is tested against SQL_NO_NULLS, so a column whose nullability the driver does
    // not know is reported as nullable.
    rows.push_back({s->At(0), s->At(1), s->At(2), s->At(3), ordinal.IsNull() ? Variant(position) : ordinal,
                    !defaultValue.IsNull(), defaultValue, s->At(10).AsInteger() != SQL_NO_NULLS,
                    static_cast<int>(info.Type), IsTextType(info.Type) ? Variant(info.DefinedSize) : Variant::Null(),
                    info.Precision > 0 ? Variant(info.Precision) : Variant::Null(),
                    info.Type == adNumeric ? Variant(info.NumericScale) : Variant::Null()});
  }
  return Recordset::FromRows(ColumnsSchemaColumns(), std::move(rows));
}

// One row per column of each index, in the driver's order. The index of the primary key is the
// one the driver names in SQLPrimaryKeys, or else the unique index over exactly the key's
// columns; a key with no index of its own (SQLite's rowid) is reported as "PrimaryKey".
Recordset OdbcBackend::IndexesSchema(const std::vector<Variant>& r) {
  const std::string only = Restriction(r, 4);
  // A table restriction is used as the one table to ask about, which avoids listing the tables
  // first.
  const std::vector<std::string> tables = only.empty() ? TableNames() : std::vector<std::string>{only};
  std::vector<SchemaRow> rows;
  for (const std::string& table : tables) {
    std::string keyName;
    std::vector<std::string> keyColumns;
    {
      // The inner scope lets go of the key statement before the index statement is requested.
      auto k = CatalogueStatement();
      // SQLPrimaryKeys and SQLStatistics take a plain table name, not a pattern, so SearchPattern
      // is not applied here or below.
      Arg name(table);
      Check(SQLPrimaryKeysW(k->Handle(), nullptr, 0, nullptr, 0, name.Ptr(), name.Len()), *k, "The driver cannot list primary keys.");
      std::vector<std::pair<int, std::string>> ordered;
      while (k->Fetch()) {
        ordered.emplace_back(k->At(4).AsInteger(), k->Text(3));
        keyName = k->Text(5);
      }
      // Sorting by key sequence puts the columns in key order whatever order they arrive in: (2,
      // LINE), (1, ORDER_ID) becomes ORDER_ID, LINE. The comparison in isKey depends on this
      // order.
      std::sort(ordered.begin(), ordered.end());
      for (auto& o : ordered) keyColumns.push_back(o.second);
    }
    struct Index {
      std::string name;
      bool unique = false, clustered = false;
      std::vector<std::pair<int, std::string>> columns;
      Variant catalog, schema;
    };
    std::vector<Index> indexes;
    auto s = CatalogueStatement();
    Arg name(table);
    // SQL_INDEX_ALL brings non-unique indexes as well; SQL_QUICK spares the server from computing
    // fresh statistics.
    Check(SQLStatisticsW(s->Handle(), nullptr, 0, nullptr, 0, name.Ptr(), name.Len(), SQL_INDEX_ALL, SQL_QUICK), *s,
          "The driver cannot list indexes.");
    while (s->Fetch()) {
      // Table statistics share this result but describe no index, so they must not start an entry.
      if (s->At(6).AsInteger() == SQL_TABLE_STAT || s->At(5).IsNull()) continue;
      const std::string index = s->Text(5);
      auto it = std::find_if(indexes.begin(), indexes.end(), [&](const Index& i) { return i.name == index; });
      if (it == indexes.end()) {
        indexes.push_back({index, s->At(3).AsInteger() == 0, s->At(6).AsInteger() == SQL_INDEX_CLUSTERED, {}, s->At(0), s->At(1)});
        // The iterator is taken anew because push_back may have moved the vector's elements.
        it = std::prev(indexes.end());
      }
      it->columns.emplace_back(s->At(7).AsInteger(), s->Text(8));
    }
    bool keyIndexed = false;
    // A key name from the driver decides alone. Without one, a unique index must have the same
    // columns in the same order: for the key (ORDER_ID, LINE), an index over (LINE, ORDER_ID) does
    // not match. Comparing the counts first keeps the indexing in range.
    auto isKey = [&](const Index& index) {
      if (keyColumns.empty()) return false;
      if (!keyName.empty()) return index.name == keyName;
      if (!index.unique || index.columns.size() != keyColumns.size()) return false;
      for (std::size_t i = 0; i < keyColumns.size(); ++i)
        if (index.columns[i].second != keyColumns[i]) return false;
      return true;
    };
    for (const Index& index : indexes) {
      const bool primary = isKey(index);
      // Recorded before the name restriction is applied. If the key's index is PK_ORDERS and the
      // caller asks for "PrimaryKey", PK_ORDERS is skipped but still counts, so no made-up key
      // rows are added below.
      keyIndexed = keyIndexed || primary;
      if (!Passes(r, 2, index.name)) continue;
      for (const auto& [ordinal, column] : index.columns)
        rows.push_back({index.catalog, index.schema, table, Variant::Null(), Variant::Null(), index.name, primary, index.unique,
                        index.clustered, 1, ordinal, column});
    }
    if (!keyIndexed && !keyColumns.empty() && Passes(r, 2, "PrimaryKey"))
      for (std::size_t i = 0; i < keyColumns.size(); ++i)
        rows.push_back({Variant::Null(), Variant::Null(), table, Variant::Null(), Variant::Null(), "PrimaryKey", true, true, false, 1,
                        static_cast<int>(i + 1), keyColumns[i]});
  }
  return Recordset::FromRows(IndexesSchemaColumns(), std::move(rows));
}

Recordset OdbcBackend::ProceduresSchema(const std::vector<Variant>& r) {
  std::vector<SchemaRow> rows;
  SQLUSMALLINT offered = SQL_FALSE;
  // A driver that does not offer SQLProcedures yields an empty recordset with the right columns,
  // not an error.
  if (SQL_SUCCEEDED(SQLGetFunctions(dbc_, SQL_API_SQLPROCEDURES, &offered)) && offered == SQL_TRUE) {
    auto s = CatalogueStatement();
    Arg name(SearchPattern(Restriction(r, 2)));
    Check(SQLProceduresW(s->Handle(), nullptr, 0, nullptr, 0, name.Ptr(), name.Len()), *s, "The driver cannot list procedures.");
    while (s->Fetch()) {
      if (!Passes(r, 0, s->Text(0)) || !Passes(r, 1, s->Text(1)) || !Passes(r, 2, s->Text(2))) continue;
      // This holds even when the caller's restriction names such a schema.
      if (IsSystemSchema(s->Text(1))) continue;
      // The driver gives the remarks (6) before the type (7), while the row wants the type first.
      // The Null between them is the definition, which SQLProcedures does not supply.
      rows.push_back({s->At(0), s->At(1), s->At(2), At(*s, 7), Variant::Null(), At(*s, 6)});
    }
  }
  return Recordset::FromRows(ProceduresSchemaColumns(), std::move(rows));
}

}  // namespace voxa::ado::detail
