// Configured system queries: loading the entry, expanding statements with bound parameters,
// column mapping, type splitting and type mapping, and the three catalogue methods of TDacDatabase.
#include "dac/SystemTables.h"

#include <memory>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "dac/DacRoutines.h"
#include "dac/SqlParams.h"
#include "foundation/SecretNames.h"
#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Runs a database's configured catalogue statements and turns their rows into lists of database
// names, table names and column types. LoadSystemTables copies one server's statements,
// parameters, column mappings and type mappings into a TDacDatabase, and the SystemGet methods
// work from those copies. They expand the statement, so that placeholder values become bound
// parameters or checked names, open it on a query object kept between calls, and read the rows
// through the column mapping. The database's own parameters must be filled in before loading,
// because their values are read at that moment.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The element among Cursor's "Child" elements whose "Name" child equals Name (letter case ignored).
Ref<IXMLCursor> FindNamed(const Ref<IXMLCursor>& Cursor, const char* Child, const std::string& Name) {
  // Missing configuration gives a null result rather than an error; callers then fall back to the
  // logical column name or an empty value.
  if (!Cursor || Cursor->GetEOF()) return nullptr;
  // The first element with a matching name wins; later ones with the same name are not reached.
  for (Ref<IXMLCursor> item = Cursor->Select(Child); !item->GetEOF(); item->Next())
    if (WideCompareText(item->GetValue("Name"), Name) == 0) return item->Select(".");
  return nullptr;
}

// A missing element reads the same as an empty one, so callers need a single test for their
// fallback.
std::string ValueOf(const Ref<IXMLCursor>& Cursor, const char* XPath) {
  return Cursor && !Cursor->GetEOF() ? Cursor->GetValue(XPath) : std::string();
}

// The parameter list of one statement: Name=value, the value taken from the database's
// parameters for Source "DataSource" and empty (so not listed) for any other source.
std::string ReadSystemParams(const Ref<IXMLCursor>& Queries, const std::string& Path, TDacDatabase& Database) {
  TWideStrings list;
  if (Queries && !Queries->GetEOF()) {
    for (Ref<IXMLCursor> param = Queries->Select(Path); !param->GetEOF(); param->Next()) {
      std::string value;
      if (param->GetValue("Source") == "DataSource") value = Database.Params().GetValue(param->GetValue("SourceField"));
      list.SetValue(param->GetValue("Name"), value);
    }
  }
  return list.GetTextStr();
}

// The result column of logical column L in a list statement.
std::string ListColumn(const Ref<IXMLCursor>& Fields, const std::string& L) {
  // With Source "FIELD" and SourceField "tbl", TABLE_NAME is read from column "tbl"; with any
  // other Source the SourceField is ignored and TABLE_NAME itself is read.
  const Ref<IXMLCursor> field = FindNamed(Fields, "Field", L);
  if (!field || field->GetValue("Source") != "FIELD") return L;
  const std::string source = field->GetValue("SourceField");
  return source.empty() ? L : source;
}

// The result column of logical column L in the field statement.
std::string FieldColumn(const Ref<IXMLCursor>& Fields, const std::string& L) {
  // Source is not tested here, unlike in ListColumn, because for the field statement it tells
  // SplitValue which part of the value to take.
  const std::string source = ValueOf(FindNamed(Fields, "Field", L), "SourceField");
  return source.empty() ? L : source;
}

// Type and length given in one column ("varchar(50)"): the part the Field's Source asks for.
std::string SplitValue(const Ref<IXMLCursor>& Fields, const std::string& L, const std::string& V) {
  // "varchar(50)" gives "varchar" for DATA_TYPE and "50" for DATA_LENGTH, and "numeric(10,2)"
  // gives the length "10,2". A value without a parenthesis comes back whole in both cases, which
  // suits servers that report the length in a column of its own.
  const std::string source = ValueOf(FindNamed(Fields, "Field", L), "Source");
  const std::size_t open = V.find('(');
  if (source == "DATA_TYPE") return open == std::string::npos ? V : V.substr(0, open);
  if (source != "DATA_LENGTH" || open == std::string::npos) return V;
  // An opening parenthesis that is not closed gives no length at all.
  const std::size_t close = V.find(')', open + 1);
  return close == std::string::npos ? std::string() : V.substr(open + 1, close - open - 1);
}

// Sets the SQL (only when it changed, so that an unchanged statement stays prepared), prepares,
// binds the values and opens.
void OpenSystemQuery(TDacQuery& Query, const TSystemStatement& Statement) {
  // The list's text is compared with a line break added to the statement, the form a one-line
  // statement has when read back from the list.
  if (Query.SQL().GetTextStr() != Statement.SQL + "\r\n" || Query.SQL().GetCount() == 0) Query.SQL().SetTextStr(Statement.SQL);
  // Preparing needs an open connection, so this must come before the Prepare below.
  if (!Query.GetDatabase()->GetConnected()) Query.GetDatabase()->SetConnected(true);
  if (!Query.GetPrepared()) Query.Prepare();
  const int count = Query.GetParamCount();
  for (int i = 0; i < count; ++i) {
    const std::string name = Query.GetParamName(i);
    std::string value;
    // Bind gives repeated parameters different names, which lets a value be found by name alone,
    // whatever order the driver lists them in.
    for (const auto& [n, v] : Statement.Values)
      if (WideCompareText(n, name) == 0) value = v;
    // A parameter without a bound value is set to empty text, which also overwrites what an
    // earlier run left in this reused query.
    Query.SetParamNoAsString(i, value);
  }
  Query.Open();
}

}  // namespace

namespace {

// The statement being expanded: its text so far and the values bound to its parameters.
class TExpansion {
 public:
  explicit TExpansion(const TWideStrings* Params) : params_(Params) {}

  // The value of a known "{$name}" placeholder, or nothing for an unknown one.
  const std::string* Value(std::string_view Name) {
    const int index = params_ ? params_->IndexOfName(std::string(Name)) : -1;
    if (index < 0) return nullptr;
    // The result points into value_, which the next call overwrites, so a caller must finish with
    // one value before asking for another.
    value_ = params_->GetValueFromIndex(index);
    return &value_;
  }

  // A parameter (each occurrence its own, so that no driver sees a name twice) bound to Value.
  void Bind(std::string Name, const std::string& Value, std::string_view Rest) {
    // A name already bound gets a numbered ending: three uses of TableName become TableName,
    // TableName_1 and TableName_2. The counter is shared by all names, so a repeated Owner after
    // these would be Owner_3.
    for (const auto& [n, v] : result_.Values)
      if (WideCompareText(n, Name) == 0) {
        Name += "_" + std::to_string(++generated_);
        break;
      }
    result_.Values.emplace_back(Name, Value);
    result_.SQL.append(":").append(Name);
    // The blank keeps following text out of the parameter name: without it, a literal directly
    // followed by AND would give ":OwnerAND" instead of ":Owner AND".
    if (!Rest.empty() && !EndsParamName(Rest.front())) result_.SQL += ' ';
  }

  TSystemStatement& Result() { return result_; }
  int NextLiteral() { return ++literals_; }

 private:
  // Borrowed from the caller and may be null, in which case no placeholder is known; it must
  // outlive the expansion.
  const TWideStrings* params_;
  std::string value_;
  TSystemStatement result_;
  int generated_ = 0;
  int literals_ = 0;
};

// The placeholder "{$name}" at Pos, as the position after it and its name; npos when none starts there.
std::size_t PlaceholderEnd(std::string_view text, std::size_t pos, std::string_view& name) {
  if (text.substr(pos, 2) != "{$") return std::string_view::npos;
  const std::size_t close = text.find('}', pos + 2);
  // An opening "{$" without a closing brace is ordinary text.
  if (close == std::string_view::npos) return std::string_view::npos;
  name = text.substr(pos + 2, close - pos - 2);
  return close + 1;
}

// Text where a placeholder stands for a name (outside literals): only a name may go there.
std::string NameText(std::string_view name, const std::string& value) {
  // A table or column name cannot be sent as a bound parameter, so its value goes into the SQL
  // text itself and must consist of ASCII letters, digits and underscores. "Orders_2" passes; an
  // empty value, "my table" and "dbo.Orders" raise the exception.
  if (!IsPlainName(value))
    throw Exception("The value of {$" + std::string(name) + "} is not a name: '" + MaskSecret(name, value) + "'");
  return value;
}

// Text with every known placeholder replaced by its value (checked as a name with AsName);
// Placed counts the replacements.
std::string Replaced(std::string_view text, TExpansion& expansion, bool asName, int& placed) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view name;
    const std::size_t end = PlaceholderEnd(text, i, name);
    const std::string* value = end == std::string_view::npos ? nullptr : expansion.Value(name);
    // For an unknown placeholder just one character is copied before the scan goes on, so a known
    // one further in is still found: in "{$a{$Owner}" the part "{$Owner}" is replaced.
    if (!value) {
      out += text[i++];
      continue;
    }
    out += asName ? NameText(name, *value) : *value;
    ++placed;
    // The scan resumes after the placeholder in the source text, so an inserted value that itself
    // contains "{$...}" is not expanded again.
    i = end;
  }
  return out;
}

std::string WithNames(std::string_view text, TExpansion& expansion) {
  int placed = 0;
  return Replaced(text, expansion, true, placed);
}

// A literal holding placeholders: alone, the placeholder becomes a parameter of its own; within
// longer text, the whole literal, built here, becomes one parameter.
void ExpandLiteral(std::string_view literal, std::string_view rest, TExpansion& expansion) {
  // The size test keeps a lone quote at the very end of the statement from being counted as its
  // own closing quote.
  const bool closed = literal.size() >= 2 && literal.back() == '\'';
  std::string content;
  // The content is collected without its outer quotes and with doubled quotes made single, because
  // it is sent as a bound value and not as SQL: 'O''Brien' must arrive as O'Brien.
  for (std::size_t i = 1; i < literal.size() - (closed ? 1 : 0); ++i) {
    content += literal[i];
    if (literal[i] == '\'' && i + 1 < literal.size()) ++i;  // '' stands for one quote
  }
  int placed = 0;
  // Values are not checked as names here, since a literal with replacements leaves as a parameter
  // value and may hold any text.
  const std::string value = Replaced(content, expansion, false, placed);
  std::string_view lone;
  // With TableName set to Orders, '{$TableName}' is a lone placeholder and becomes :TableName
  // bound to "Orders", while '%{$TableName}%' becomes :SysLiteral1 bound to "%Orders%".
  const bool alone = placed == 1 && PlaceholderEnd(content, 0, lone) == content.size();
  TSystemStatement& result = expansion.Result();
  // A literal without a known placeholder, or one that is not closed, is copied as written, quotes
  // included.
  if (placed == 0 || !closed)
    result.SQL.append(literal);
  else if (alone)
    expansion.Bind(IsPlainName(lone) ? std::string(lone) : "SysParam", value, rest);
  else
    expansion.Bind("SysLiteral" + std::to_string(expansion.NextLiteral()), value, rest);
}

}  // namespace

// Splits the statement into literals, quoted names, comments and the plain text between them,
// since a placeholder is treated differently in each. With TableName=Orders and Owner=ann, "SELECT
// a FROM {$TableName} WHERE o = '{$Owner}'" becomes "SELECT a FROM Orders WHERE o = :Owner" with
// "ann" bound to Owner.
TSystemStatement ExpandSystemStatement(std::string_view Statement, const TWideStrings* Params) {
  TExpansion expansion(Params);
  TSystemStatement& result = expansion.Result();
  // Configured statements are split by the Standard rules whichever server they are meant for, so
  // a backslash does not escape a quote here.
  const TSqlDialect standard;
  std::size_t plain = 0;  // the start of the text outside literals not yet written
  for (std::size_t i = 0; i < Statement.size();) {
    const std::size_t end = SqlQuotedEnd(Statement, i, standard);
    if (end == i) {
      ++i;
      continue;
    }
    // The pending plain text must be written before the stretch that follows it, or the parts
    // would change places.
    result.SQL += WithNames(Statement.substr(plain, i - plain), expansion);
    const std::string_view stretch = Statement.substr(i, end - i);
    // The opening character decides: a single quote leads to bound parameters, the other quotes
    // and the bracket hold names, and what remains is a comment, whose placeholders stay as they
    // are.
    if (stretch.front() == '\'')
      ExpandLiteral(stretch, Statement.substr(end), expansion);
    else if (stretch.front() == '"' || stretch.front() == '`' || stretch.front() == '[')
      result.SQL += WithNames(stretch, expansion);
    else
      result.SQL.append(stretch);  // a comment
    i = plain = end;
  }
  // Writes what follows the last stretch, or the whole statement when it held none.
  result.SQL += WithNames(Statement.substr(plain), expansion);
  return result;
}

// Takes the first entry whose Server matches exactly, letter case included. Without a match the
// setters still run, with empty texts and null cursors, so that nothing from an earlier server's
// configuration stays behind.
void LoadSystemTables(const Ref<IXMLCursor>& Config, const std::string& Server, TDacDatabase& Database) {
  Ref<IXMLCursor> entry;
  if (Config && !Config->GetEOF())
    for (Ref<IXMLCursor> item = Config->Select("SystemTables"); !item->GetEOF(); item->Next())
      if (item->GetValue("Server") == Server) {
        entry = item->Select(".");
        break;
      }
  const Ref<IXMLCursor> queries = entry ? entry->Select("SystemQueries") : nullptr;
  // Null stands for a missing mapping; the column lookups then use the logical names, such as
  // TABLE_NAME, as they are.
  auto fields = [&](const char* path) { return queries && !queries->GetEOF() ? queries->Select(path) : nullptr; };
  Database.SetSystemDatabaseStatement(ValueOf(queries, "DatabaseNames/Statement"));
  // The values are copied now, so a later change to the database's parameters has no effect here
  // until the entry is loaded again.
  Database.SetSystemDatabaseParams(ReadSystemParams(queries, "DatabaseNames/Params/Param", Database));
  Database.SetSystemDatabaseFields(fields("DatabaseNames/Fields"));
  Database.SetSystemTableStatement(ValueOf(queries, "TableNames/Statement"));
  Database.SetSystemTableParams(ReadSystemParams(queries, "TableNames/Params/Param", Database));
  Database.SetSystemTableFields(fields("TableNames/Fields"));
  Database.SetSystemFieldStatement(ValueOf(queries, "TableFields/Statement"));
  Database.SetSystemFieldParams(ReadSystemParams(queries, "TableFields/Params/Param", Database));
  Database.SetSystemFieldFields(fields("TableFields/Fields"));
  // Type mappings sit directly under the server's entry, beside SystemQueries, so they are read
  // even when the entry configures no queries.
  Database.SetSystemTypeMappings(entry ? entry->Select("TypeMappings") : nullptr);
}

namespace {

void SetParamsText(std::unique_ptr<TWideStrings>& List, const std::string& Value) {
  // The list is created on first use; until then the pointer is null, which ExpandSystemStatement
  // accepts.
  if (!List) List = std::make_unique<TWideStrings>();
  List->SetTextStr(Value);
}

}  // namespace

void TDacDatabase::SetSystemDatabaseParams(const std::string& Value) { SetParamsText(FSystemDatabaseParams, Value); }
void TDacDatabase::SetSystemFieldParams(const std::string& Value) { SetParamsText(FSystemFieldParams, Value); }
void TDacDatabase::SetSystemTableParams(const std::string& Value) { SetParamsText(FSystemTableParams, Value); }

void TDacDatabase::SetSystemDatabaseStatement(const std::string& Value) {
  if (Value != FSystemDatabaseStatement) FSystemDatabaseStatement = Value;
}
void TDacDatabase::SetSystemFieldStatement(const std::string& Value) {
  if (Value != FSystemFieldStatement) FSystemFieldStatement = Value;
}
void TDacDatabase::SetSystemTableStatement(const std::string& Value) {
  if (Value != FSystemTableStatement) FSystemTableStatement = Value;
}

TDacQuery& TDacDatabase::SystemQuery(std::unique_ptr<TDacQuery>& Query) {
  // The query is created once and then reused, so a statement whose text has not changed can stay
  // prepared from one call to the next.
  if (!Query) {
    Query = std::make_unique<TDacQuery>(nullptr);
    Query->SetDatabase(this);
  }
  return *Query;
}

void TDacDatabase::RunSystemList(std::unique_ptr<TDacQuery>& Query, const std::string& Statement, TWideStrings* Params,
                                 const Ref<IXMLCursor>& Fields, const char* Column, TWideStrings& List) {
  // Cleared before anything can fail, so an error while opening leaves an empty list and not the
  // previous answer.
  List.Clear();
  TDacQuery& query = SystemQuery(Query);
  OpenSystemQuery(query, ExpandSystemStatement(Statement, Params));
  const std::string column = ListColumn(Fields, Column);
  try {
    // Trimming removes the blanks that pad fixed-width catalogue columns.
    for (; !query.GetEof(); query.Next()) List.Add(Trim(query.GetFieldAsString(column)));
  } catch (const Exception&) {
    // The query outlives this call, so its result is closed on failure as well as at the normal
    // end.
    query.Close();
    throw;
  }
  query.Close();
}

void TDacDatabase::SystemGetDatabaseNames(TWideStrings& List) {
  try {
    RunSystemList(FSystemDatabaseQuery, FSystemDatabaseStatement, FSystemDatabaseParams.get(), FSystemDatabaseFields,
                  "CATALOG_NAME", List);
  } catch (const Exception& e) {
    RaiseDacError(e, "TDacDatabase.SystemGetDatabaseNames");
  }
}

void TDacDatabase::SystemGetTableNames(TWideStrings& List) {
  try {
    RunSystemList(FSystemTableQuery, FSystemTableStatement, FSystemTableParams.get(), FSystemTableFields, "TABLE_NAME",
                  List);
  } catch (const Exception& e) {
    RaiseDacError(e, "TDacDatabase.SystemGetTableNames");
  }
}

void TDacDatabase::SystemGetFieldDefs(const std::string& TableName, TWideStrings& List) {
  try {
    List.Clear();
    TDacQuery& query = SystemQuery(FSystemFieldQuery);
    // The list may not exist yet when no configuration has been loaded.
    if (!FSystemFieldParams) FSystemFieldParams = std::make_unique<TWideStrings>();
    // Makes the table available to the statement as {$TableName}, replacing the value left by the
    // previous call; the configured parameters stay in the list beside it.
    FSystemFieldParams->SetValue("TableName", TableName);
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, ClassName(),
               "SystemGetFieldDefs - TableName[" + TableName + "] FSystemFieldStatement[" + FSystemFieldStatement + "]");
    // Where the statement uses '{$TableName}' as a literal, the SQL is the same for every table
    // and just the bound value changes. Used as a bare name, it changes the SQL, so the query is
    // set and prepared again for another table.
    const TSystemStatement statement = ExpandSystemStatement(FSystemFieldStatement, FSystemFieldParams.get());
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, ClassName(), "SystemGetFieldDefs - FSystemFieldQuery[" + statement.SQL + "]");
    OpenSystemQuery(query, statement);
    const std::string nameColumn = FieldColumn(FSystemFieldFields, "COLUMN_NAME");
    const std::string typeColumn = FieldColumn(FSystemFieldFields, "DATA_TYPE");
    const std::string lengthColumn = FieldColumn(FSystemFieldFields, "DATA_LENGTH");
    try {
      for (; !query.GetEof(); query.Next()) {
        const std::string name = Trim(query.GetFieldAsString(nameColumn));
        // Type and length may come from the same result column; SplitValue then takes a different
        // part for each.
        const std::string type = SplitValue(FSystemFieldFields, "DATA_TYPE", Trim(query.GetFieldAsString(typeColumn)));
        const std::string length =
            SplitValue(FSystemFieldFields, "DATA_LENGTH", Trim(query.GetFieldAsString(lengthColumn)));
        // Stays empty when the type has no mapping, and that empty text is what is passed on for
        // the column.
        std::string portable;
        if (const Ref<IXMLCursor> mapping = FindNamed(FSystemTypeMappings, "Type", WideUpperCase(type))) {
          portable = WideUpperCase(mapping->GetValue("SQL"));
          // A subtype refines the mapping by looking at another column of the same row; the first
          // one that matches replaces the general type.
          for (Ref<IXMLCursor> sub = mapping->Select("SubType/Field"); !sub->GetEOF(); sub->Next()) {
            const std::string check = sub->GetValue("CheckValue");
            // An empty CheckValue is skipped, since it would otherwise match any row whose column
            // is empty. The comparison is exact, letter case included.
            if (!check.empty() && check == Trim(query.GetFieldAsString(sub->GetValue("Name")))) {
              portable = WideUpperCase(sub->GetValue("SQL"));
              break;
            }
          }
          // Done after the subtypes, so a subtype that yields VARCHAR gets its length too:
          // "varchar(50)" mapped to VARCHAR ends as "VARCHAR(50)". A mapping that already names a
          // length, such as "VARCHAR(20)", is left alone.
          if (portable == "VARCHAR" && !length.empty()) portable = "VARCHAR(" + length + ")";
        }
        List.SetValue(name, portable);
        if (LogDebugEnabled)
          LogDebug(Logger, nullptr, ClassName(), "SystemGetFieldDefs - ColumnName[" + name + "] DataType=[" + portable + "]");
      }
    } catch (const Exception&) {
      // Closes the reused query before the outer handler reports the error under this method's
      // name.
      query.Close();
      throw;
    }
    query.Close();
  } catch (const Exception& e) {
    RaiseDacError(e, "TDacDatabase.SystemGetFieldDefs");
  }
}

}  // namespace voxa
