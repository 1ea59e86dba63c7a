// IDacQuery: the script-visible driver contract for one statement with its parameters and its
// result set. Values cross as UTF-8 text, indexes count from 0, types are portable SQL type names.
#pragma once

#include <string>

#include "interfaces/IDacDatabase.h"
#include "platform/Dispatch.h"

namespace voxa {

/// A driver query (GUID {22C1B809-8E17-11D3-B903-0080AD98A915}).
class IDacQuery : public virtual IDispatch {
 public:
  /// Closes the result set; the statement and its parameters stay.
  virtual void Close() = 0;
  /// Executes the statement with the current parameter values.
  virtual void ExecSQL() = 0;
  /// True when there is no current row (also without a result set).
  virtual bool GetEof() = 0;
  /// Number of fields of the result set.
  virtual int GetFieldCount() = 0;
  /// True while a result set is held.
  virtual bool GetActive() = 0;
  /// The value of field FieldName of the current row as text.
  virtual std::string GetFieldAsString(const std::string& FieldName) = 0;
  /// The name of result field Index.
  virtual std::string GetFieldName(int Index) = 0;
  /// The value of field Index of the current row as text.
  virtual std::string GetFieldNoAsString(int Index) = 0;
  /// The name of parameter Index, in the order of the placeholders.
  virtual std::string GetParamName(int Index) = 0;
  /// The value of parameter Name as text.
  virtual std::string GetParamAsString(const std::string& Name) = 0;
  /// The value of parameter Index as text.
  virtual std::string GetParamNoAsString(int Index) = 0;
  /// Moves to the next row.
  virtual void Next() = 0;
  /// Executes the statement and holds its result set, on the first row.
  virtual void Open() = 0;
  /// Number of parameters of the statement.
  virtual int GetParamCount() = 0;
  /// Prepares the statement on the attached database.
  virtual void Prepare() = 0;
  /// True when prepared since the statement was last set.
  virtual bool GetPrepared() = 0;
  /// Attaches the query to a database of the same driver (null detaches it).
  virtual void SetDatabase(const Ref<IDacDatabase>& Database) = 0;
  /// Writes field FieldName of the current row.
  virtual void SetFieldAsString(const std::string& FieldName, const std::string& Value) = 0;
  /// Writes field Index of the current row.
  virtual void SetFieldNoAsString(int Index, const std::string& Value) = 0;
  /// Sets the value of parameter Name.
  virtual void SetParamAsString(const std::string& Name, const std::string& Value) = 0;
  /// Sets the value of parameter Index.
  virtual void SetParamNoAsString(int Index, const std::string& Value) = 0;
  /// Sets the statement, rewriting its ":name" parameters into the driver's placeholders.
  virtual void SetSQL(const std::string& SQL) = 0;
  /// Sets the portable type of parameter Index.
  virtual void SetParamTypeNo(int Index, const std::string& TypeName) = 0;
  /// Sets the portable type of parameter Name, or a query option ("CURSORLOCATION", "COMMANDTIMEOUT",
  /// "LOCKTYPE", "SHOWPLAN").
  virtual void SetParamType(const std::string& Name, const std::string& Value) = 0;
  /// The portable type of result field Index.
  virtual std::string GetFieldTypeNo(int Index) = 0;
  /// The portable type of result field FieldName.
  virtual std::string GetFieldType(const std::string& FieldName) = 0;
  /// The portable type of parameter Index.
  virtual std::string GetParamTypeNo(int Index) = 0;
  /// The portable type of parameter Name.
  virtual std::string GetParamType(const std::string& Name) = 0;
  /// The command type text last set ("QUERY" for a new query).
  virtual std::string GetCommandType() = 0;
  /// "QUERY" or "TEXT", "STOREDPROC" or "TABLE".
  virtual void SetCommandType(const std::string& Value) = 0;
};

}  // namespace voxa
