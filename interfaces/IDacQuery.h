// IDacQuery: the script-visible driver contract for one statement with its parameters and its
// result set. Values cross as UTF-8 text, indexes count from 0, types are portable SQL type names.
// Failures leave every member as EOleException with the message. Thread safety: none; a query
// serves one thread at a time, on its database's thread. Texts are returned by value.
#pragma once

#include <string>

#include "interfaces/IDacDatabase.h"
#include "platform/Dispatch.h"

namespace voxa {

/// A driver query (GUID {22C1B809-8E17-11D3-B903-0080AD98A915}).
class IDacQuery : public virtual IDispatch {
 public:
  /// Closes the result set; the statement and its parameters stay.
  VOXA_SCRIPT_MEMBER(void, Close);
  /// Executes the statement with the current parameter values.
  VOXA_SCRIPT_MEMBER(void, ExecSQL);
  /// True when there is no current row (also without a result set).
  VOXA_SCRIPT_MEMBER(bool, GetEof);
  /// Number of fields of the result set.
  VOXA_SCRIPT_MEMBER(int, GetFieldCount);
  /// True while a result set is held.
  VOXA_SCRIPT_MEMBER(bool, GetActive);
  /// The value of field FieldName of the current row as text.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldAsString, (const std::string&, FieldName));
  /// The name of result field Index.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldName, (int, Index));
  /// The value of field Index of the current row as text.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldNoAsString, (int, Index));
  /// The name of parameter Index, in the order of the placeholders.
  VOXA_SCRIPT_MEMBER(std::string, GetParamName, (int, Index));
  /// The value of parameter Name as text.
  VOXA_SCRIPT_MEMBER(std::string, GetParamAsString, (const std::string&, Name));
  /// The value of parameter Index as text.
  VOXA_SCRIPT_MEMBER(std::string, GetParamNoAsString, (int, Index));
  /// Moves to the next row.
  VOXA_SCRIPT_MEMBER(void, Next);
  /// Executes the statement and holds its result set, on the first row.
  VOXA_SCRIPT_MEMBER(void, Open);
  /// Number of parameters of the statement.
  VOXA_SCRIPT_MEMBER(int, GetParamCount);
  /// Prepares the statement on the attached database.
  VOXA_SCRIPT_MEMBER(void, Prepare);
  /// True when prepared since the statement was last set.
  VOXA_SCRIPT_MEMBER(bool, GetPrepared);
  /// Attaches the query to a database of the same driver (null detaches it).
  VOXA_SCRIPT_MEMBER(void, SetDatabase, (const Ref<IDacDatabase>&, Database));
  /// Writes field FieldName of the current row.
  VOXA_SCRIPT_MEMBER(void, SetFieldAsString, (const std::string&, FieldName), (const std::string&, Value));
  /// Writes field Index of the current row.
  VOXA_SCRIPT_MEMBER(void, SetFieldNoAsString, (int, Index), (const std::string&, Value));
  /// Sets the value of parameter Name.
  VOXA_SCRIPT_MEMBER(void, SetParamAsString, (const std::string&, Name), (const std::string&, Value));
  /// Sets the value of parameter Index.
  VOXA_SCRIPT_MEMBER(void, SetParamNoAsString, (int, Index), (const std::string&, Value));
  /// Sets the statement, rewriting its ":name" parameters into the driver's placeholders.
  VOXA_SCRIPT_MEMBER(void, SetSQL, (const std::string&, SQL));
  /// Sets the portable type of parameter Index.
  VOXA_SCRIPT_MEMBER(void, SetParamTypeNo, (int, Index), (const std::string&, TypeName));
  /// Sets the portable type of parameter Name, or a query option ("CURSORLOCATION", "COMMANDTIMEOUT",
  /// "LOCKTYPE", "SHOWPLAN").
  VOXA_SCRIPT_MEMBER(void, SetParamType, (const std::string&, Name), (const std::string&, Value));
  /// The portable type of result field Index.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldTypeNo, (int, Index));
  /// The portable type of result field FieldName.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldType, (const std::string&, FieldName));
  /// The portable type of parameter Index.
  VOXA_SCRIPT_MEMBER(std::string, GetParamTypeNo, (int, Index));
  /// The portable type of parameter Name.
  VOXA_SCRIPT_MEMBER(std::string, GetParamType, (const std::string&, Name));
  /// The command type text last set ("QUERY" for a new query).
  VOXA_SCRIPT_MEMBER(std::string, GetCommandType);
  /// "QUERY" or "TEXT", "STOREDPROC" or "TABLE".
  VOXA_SCRIPT_MEMBER(void, SetCommandType, (const std::string&, Value));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& IDacQuery::ScriptMembers() {
  using Q = IDacQuery;
  static const DispatchTable table = DispatchTable()
      .Method("Close", &Q::Close)
      .Method("ExecSQL", &Q::ExecSQL)
      .Method("GetEof", &Q::GetEof)
      .Property("Eof", &Q::GetEof)
      .Method("GetFieldCount", &Q::GetFieldCount)
      .Method("GetActive", &Q::GetActive)
      .Method("GetFieldAsString", &Q::GetFieldAsString)
      .Method("GetFieldName", &Q::GetFieldName)
      .Method("GetFieldNoAsString", &Q::GetFieldNoAsString)
      .Method("GetParamName", &Q::GetParamName)
      .Method("GetParamAsString", &Q::GetParamAsString)
      .Method("GetParamNoAsString", &Q::GetParamNoAsString)
      .Method("Next", &Q::Next)
      .Method("Open", &Q::Open)
      .Method("GetParamCount", &Q::GetParamCount)
      .Method("Prepare", &Q::Prepare)
      .Method("GetPrepared", &Q::GetPrepared)
      .Method("SetDatabase", &Q::SetDatabase)
      .Method("SetFieldAsString", &Q::SetFieldAsString)
      .Method("SetFieldNoAsString", &Q::SetFieldNoAsString)
      .Method("SetParamAsString", &Q::SetParamAsString)
      .Method("SetParamNoAsString", &Q::SetParamNoAsString)
      .Method("SetSQL", &Q::SetSQL)
      .Method("SetParamTypeNo", &Q::SetParamTypeNo)
      .Method("SetParamType", &Q::SetParamType)
      .Method("GetFieldTypeNo", &Q::GetFieldTypeNo)
      .Method("GetFieldType", &Q::GetFieldType)
      .Method("GetParamTypeNo", &Q::GetParamTypeNo)
      .Method("GetParamType", &Q::GetParamType)
      .Method("GetCommandType", &Q::GetCommandType)
      .Method("SetCommandType", &Q::SetCommandType);
  return table;
}

}  // namespace voxa
