// ISoapOperation: the script-visible interface of the SOAP, library and COM operation
// objects, as far as the context transfer routines drive it. The engine implements it;
// every method reports failure as EOleException carrying the message (SafeCall).
#pragma once

#include <string>

#include "platform/Dispatch.h"

namespace voxa {

/// An operation prepared from a message name, called with string parameters, read row by row.
class ISoapOperation : public virtual IDispatch {
 public:
  /// True once Prepare has run and until the operation is unprepared.
  virtual bool GetPrepared() = 0;
  /// Builds the request message and the parameter list; nothing when already prepared.
  virtual void Prepare() = 0;
  /// Number of parameters of the prepared operation.
  virtual int ParamCount() = 0;
  /// Name of the parameter at Index (0-based).
  virtual std::string GetParamName(int Index) = 0;
  /// Stores Value as the named parameter (preparing first when needed).
  virtual void SetParamAsString(const std::string& Name, const std::string& Value) = 0;
  /// Sends the request and positions on the first result row.
  virtual void Open() = 0;
  /// Number of fields of the current result row.
  virtual int FieldCount() = 0;
  /// True when the result rows are exhausted or empty (script name "EOF"; EOF is a C macro).
  virtual bool Eof() = 0;
  /// Element name of the field at Index of the current row.
  virtual std::string GetFieldName(int Index) = 0;
  /// Text of the field Name of the current row.
  virtual std::string GetValueAsString(const std::string& Name) = 0;
  /// Discards the response and the result rows; the request and the prepared state stay.
  virtual void Close() = 0;
};

}  // namespace voxa
