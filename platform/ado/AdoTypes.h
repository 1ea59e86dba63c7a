// The constants of ADO's object model (data types, command, cursor, lock, state, schema and
// isolation enumerations, with ADO's own numeric values) and the error our ADO-like layer
// over SQLite raises; stands in for the type library of ADO 2.x.
#pragma once

#include <string>

#include "platform/Exception.h"

namespace voxa::ado {

/// Field and parameter data types (ADO's DataTypeEnum).
enum DataTypeEnum {
  adEmpty = 0, adSmallInt = 2, adInteger = 3, adSingle = 4, adDouble = 5, adCurrency = 6, adDate = 7,
  adBSTR = 8, adIDispatch = 9, adError = 10, adBoolean = 11, adVariant = 12, adIUnknown = 13,
  adDecimal = 14, adTinyInt = 16, adUnsignedTinyInt = 17, adUnsignedSmallInt = 18, adUnsignedInt = 19,
  adBigInt = 20, adUnsignedBigInt = 21, adFileTime = 64, adGUID = 72, adBinary = 128, adChar = 129,
  adWChar = 130, adNumeric = 131, adUserDefined = 132, adDBDate = 133, adDBTime = 134,
  adDBTimeStamp = 135, adChapter = 136, adDBFileTime = 137, adPropVariant = 138, adVarNumeric = 139,
  adVarChar = 200, adLongVarChar = 201, adVarWChar = 202, adLongVarWChar = 203, adVarBinary = 204,
  adLongVarBinary = 205
};

/// How a command's text is read (ADO's CommandTypeEnum).
enum CommandTypeEnum { adCmdUnspecified = -1, adCmdText = 1, adCmdTable = 2, adCmdStoredProc = 4, adCmdUnknown = 8 };

/// Where a recordset's cursor lives: a live statement (server) or rows fetched at open (client).
enum CursorLocationEnum { adUseServer = 2, adUseClient = 3 };

/// Cursor kinds (ADO's CursorTypeEnum); a server cursor here is always forward-only.
enum CursorTypeEnum { adOpenUnspecified = -1, adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };

/// Lock kinds (ADO's LockTypeEnum).
enum LockTypeEnum { adLockUnspecified = -1, adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };

/// Object state bits (ADO's ObjectStateEnum).
enum ObjectStateEnum { adStateClosed = 0, adStateOpen = 1 };

/// Parameter directions (ADO's ParameterDirectionEnum); only input values reach SQLite.
enum ParameterDirectionEnum { adParamUnknown = 0, adParamInput = 1, adParamOutput = 2, adParamInputOutput = 3, adParamReturnValue = 4 };

/// Schema recordsets that OpenSchema answers (ADO's SchemaEnum values).
enum SchemaEnum { adSchemaColumns = 4, adSchemaIndexes = 12, adSchemaProcedures = 16, adSchemaTables = 20 };

/// Transaction isolation levels (ADO's IsolationLevelEnum); SQLite transactions are serializable.
enum IsolationLevelEnum {
  adXactUnspecified = -1, adXactChaos = 16, adXactBrowse = 256, adXactReadUncommitted = 256,
  adXactCursorStability = 4096, adXactReadCommitted = 4096, adXactRepeatableRead = 65536,
  adXactIsolated = 1048576, adXactSerializable = 1048576
};

/// Connection modes (ADO's ConnectModeEnum); the share bits are accepted, SQLite locks by itself.
enum ConnectModeEnum {
  adModeUnknown = 0, adModeRead = 1, adModeWrite = 2, adModeReadWrite = 3, adModeShareDenyRead = 4,
  adModeShareDenyWrite = 8, adModeShareExclusive = 12, adModeShareDenyNone = 16
};

/// The error of a provider or of the ADO layer; ErrorCode is SQLite's extended result code (0 for the layer's own).
class EADOError : public EOleException {
 public:
  explicit EADOError(std::string message, int errorCode = 0) : EOleException(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }
  const char* ClassName() const noexcept override { return "EADOError"; }
  [[noreturn]] void RaiseWithMessage(std::string message) const override {
    EADOError copy(*this);
    copy.SetMessage(std::move(message));
    throw copy;
  }

 private:
  int errorCode_;
};

/// ADO's message for an operation on a closed object.
inline constexpr const char* kObjectClosed = "Operation is not allowed when the object is closed.";
/// ADO's message for reading or writing a field without a current record.
inline constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.";
/// ADO's message for a command that ran longer than its time-out.
inline constexpr const char* kQueryTimeout = "Query timeout expired";
/// ADO's message for a name or index missing from a collection.
inline constexpr const char* kItemNotFound =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";

}  // namespace voxa::ado
