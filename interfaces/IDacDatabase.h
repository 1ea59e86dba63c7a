// IDacDatabase: the script-visible driver contract for one database connection. Every value
// crosses it as UTF-8 text and every list as one comma text; the dispatch table of each driver
// class stands in for the "DAC.tlb" type library.
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// A driver database (GUID {22C1B807-8E17-11D3-B903-0080AD98A915}).
class IDacDatabase : public virtual IDispatch {
 public:
  /// Closes the connection.
  virtual void Close() = 0;
  /// Counts down one nesting level; the real transaction commits when the count reaches 0.
  virtual void Commit() = 0;
  /// True while the connection is open.
  virtual bool GetConnected() = 0;
  /// Connects with the parameters stored by SetParams.
  virtual void Open() = 0;
  /// Rolls the real transaction back at once, whatever the nesting; the count becomes 0.
  virtual void Rollback() = 0;
  /// Stores the connection parameters, a comma text of "Name=Value" items; unknown keys are ignored.
  virtual void SetParams(const std::string& Params) = 0;
  /// Starts the real transaction at nesting 0, then counts one level.
  virtual void StartTransaction() = 0;
  /// The implementing driver object, for a query of the same driver to reach the connection.
  virtual TObject* GetNativeDatabase() = 0;
  /// Comma text of the table and view names.
  virtual std::string GetTableNames() = 0;
  /// Comma text of "IndexName=definition" items of the table.
  virtual std::string GetIndexDefs(const std::string& TableName) = 0;
  /// Comma text of "FieldName=portable type" items of the table.
  virtual std::string GetFieldDefs(const std::string& TableName) = 0;
  /// Comma text of stored procedure names; no driver reads the argument.
  virtual std::string GetProcedureNames(int Reserved) = 0;
  /// Commits the real transaction at once, whatever the nesting; the count becomes 0.
  virtual void ForceCommit() = 0;
};

}  // namespace voxa
