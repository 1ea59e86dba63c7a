// IDacDatabase: the script-visible driver contract for one database connection. Every value
// crosses it as UTF-8 text and every list as one comma text; its dispatch table stands in for the
// "DAC.tlb" type library. Failures leave every member as EOleException with the message.
// Thread safety: none; a connection serves one thread at a time. Texts are returned by value.
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// A driver database (GUID {22C1B807-8E17-11D3-B903-0080AD98A915}).
class IDacDatabase : public virtual IDispatch {
 public:
  /// Closes the connection.
  VOXA_SCRIPT_MEMBER(void, Close);
  /// Counts down one nesting level; the real transaction commits when the count reaches 0.
  VOXA_SCRIPT_MEMBER(void, Commit);
  /// True while the connection is open.
  VOXA_SCRIPT_MEMBER(bool, GetConnected);
  /// Connects with the parameters stored by SetParams.
  VOXA_SCRIPT_MEMBER(void, Open);
  /// Rolls the real transaction back at once, whatever the nesting; the count becomes 0.
  VOXA_SCRIPT_MEMBER(void, Rollback);
  /// Stores the connection parameters, a comma text of "Name=Value" items; unknown keys are ignored.
  VOXA_SCRIPT_MEMBER(void, SetParams, (const std::string&, Params));
  /// Starts the real transaction at nesting 0, then counts one level.
  VOXA_SCRIPT_MEMBER(void, StartTransaction);
  /// The implementing driver object, for a query of the same driver to reach the connection (borrowed).
  VOXA_SCRIPT_MEMBER(TObject*, GetNativeDatabase);
  /// Comma text of the table and view names.
  VOXA_SCRIPT_MEMBER(std::string, GetTableNames);
  /// Comma text of "IndexName=definition" items of the table.
  VOXA_SCRIPT_MEMBER(std::string, GetIndexDefs, (const std::string&, TableName));
  /// Comma text of "FieldName=portable type" items of the table.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldDefs, (const std::string&, TableName));
  /// Comma text of stored procedure names; no driver reads the argument.
  VOXA_SCRIPT_MEMBER(std::string, GetProcedureNames, (int, Reserved));
  /// Commits the real transaction at once, whatever the nesting; the count becomes 0.
  VOXA_SCRIPT_MEMBER(void, ForceCommit);

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& IDacDatabase::ScriptMembers() {
  using D = IDacDatabase;
  static const DispatchTable table = DispatchTable()
      .Method("Close", &D::Close)
      .Method("Commit", &D::Commit)
      .Method("GetConnected", &D::GetConnected)
      .Property("Connected", &D::GetConnected)
      .Method("Open", &D::Open)
      .Method("Rollback", &D::Rollback)
      .Method("SetParams", &D::SetParams)
      .Method("StartTransaction", &D::StartTransaction)
      // A script receives the database object itself.
      .Method("GetNativeDatabase", [](D& d) { return Ref<IDispatch>(&d); })
      .Method("GetTableNames", &D::GetTableNames)
      .Method("GetIndexDefs", &D::GetIndexDefs)
      .Method("GetFieldDefs", &D::GetFieldDefs)
      .Method("GetProcedureNames", [](D& d) { return d.GetProcedureNames(0); })
      .Method("ForceCommit", &D::ForceCommit);
  return table;
}

}  // namespace voxa
