// ISoapOperation: the script-visible interface of the SOAP, library and COM operation
// objects, as far as the context transfer routines drive it. The engine implements it;
// every member reports failure as EOleException carrying the message.
// Thread safety: none; an operation serves one thread at a time. Texts are returned by value.
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// An operation prepared from a message name, called with string parameters, read row by row.
class ISoapOperation : public virtual IDispatch {
 public:
  /// True once Prepare has run and until the operation is unprepared.
  VOXA_SCRIPT_MEMBER(bool, GetPrepared);
  /// Builds the request message and the parameter list; nothing when already prepared.
  VOXA_SCRIPT_MEMBER(void, Prepare);
  /// Number of parameters of the prepared operation.
  VOXA_SCRIPT_MEMBER(int, ParamCount);
  /// Name of the parameter at Index (0-based).
  VOXA_SCRIPT_MEMBER(std::string, GetParamName, (int, Index));
  /// Stores Value as the named parameter (preparing first when needed).
  VOXA_SCRIPT_MEMBER(void, SetParamAsString, (const std::string&, Name), (const std::string&, Value));
  /// Sends the request and positions on the first result row.
  VOXA_SCRIPT_MEMBER(void, Open);
  /// Number of fields of the current result row.
  VOXA_SCRIPT_MEMBER(int, FieldCount);
  /// True when the result rows are exhausted or empty (script name "EOF"; EOF is a C macro).
  VOXA_SCRIPT_MEMBER(bool, Eof);
  /// Element name of the field at Index of the current row.
  VOXA_SCRIPT_MEMBER(std::string, GetFieldName, (int, Index));
  /// Text of the field Name of the current row.
  VOXA_SCRIPT_MEMBER(std::string, GetValueAsString, (const std::string&, Name));
  /// Discards the response and the result rows; the request and the prepared state stay.
  VOXA_SCRIPT_MEMBER(void, Close);

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& ISoapOperation::ScriptMembers() {
  using O = ISoapOperation;
  static const DispatchTable table = DispatchTable()
      .Method("GetPrepared", &O::GetPrepared)
      .Method("Prepare", &O::Prepare)
      .Method("ParamCount", &O::ParamCount)
      .Method("GetParamName", &O::GetParamName)
      .Method("SetParamAsString", &O::SetParamAsString)
      .Method("Open", &O::Open)
      .Method("FieldCount", &O::FieldCount)
      .Method("EOF", &O::Eof)
      .Method("GetFieldName", &O::GetFieldName)
      .Method("GetValueAsString", &O::GetValueAsString)
      .Method("Close", &O::Close);
  return table;
}

}  // namespace voxa
