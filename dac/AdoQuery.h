// TDacAdoQuery: the ADO driver's query, an ADO command carrying the statement (its ":name"
// parameters rewritten to "?") and its typed parameters, and the recordset of its last result,
// whose values it gives and takes as text under the process-wide number and date formats.
#pragma once

#include <memory>
#include <string>

#include "foundation/WideStrings.h"
#include "interfaces/IDacQuery.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"

namespace voxa {

class TDacAdoDatabase;

class TDacAdoQuery : public TAutoIntfObject, public IDacQuery {
 public:
  /// A query with command type "QUERY", no database and no result.
  TDacAdoQuery();
  /// Releases the result (pending field edits are written when they can be).
  ~TDacAdoQuery() override;

  void Close() override;
  void ExecSQL() override;
  bool GetEof() override;
  int GetFieldCount() override;
  bool GetActive() override;
  std::string GetFieldAsString(const std::string& FieldName) override;
  std::string GetFieldName(int Index) override;
  std::string GetFieldNoAsString(int Index) override;
  std::string GetParamName(int Index) override;
  std::string GetParamAsString(const std::string& Name) override;
  std::string GetParamNoAsString(int Index) override;
  void Next() override;
  void Open() override;
  int GetParamCount() override;
  void Prepare() override;
  bool GetPrepared() override;
  void SetDatabase(const Ref<IDacDatabase>& Database) override;
  void SetFieldAsString(const std::string& FieldName, const std::string& Value) override;
  void SetFieldNoAsString(int Index, const std::string& Value) override;
  void SetParamAsString(const std::string& Name, const std::string& Value) override;
  void SetParamNoAsString(int Index, const std::string& Value) override;
  void SetSQL(const std::string& SQL) override;
  void SetParamTypeNo(int Index, const std::string& TypeName) override;
  void SetParamType(const std::string& Name, const std::string& Value) override;
  std::string GetFieldTypeNo(int Index) override;
  std::string GetFieldType(const std::string& FieldName) override;
  std::string GetParamTypeNo(int Index) override;
  std::string GetParamType(const std::string& Name) override;
  std::string GetCommandType() override;
  void SetCommandType(const std::string& Value) override;

  /// The statement as sent to the connection (placeholders rewritten).
  const std::string& CommandText() const noexcept { return FCommand->CommandText; }

 protected:
  const DispatchTableBase& DispatchMembers() const override;

 private:
  void ReleaseResult();
  void RebuildParameters();
  int ParamIndex(const std::string& Name) const;
  ado::Recordset& RequireRecordset();
  bool HasOpenRecordset() const noexcept;
  std::string FieldText(const ado::Field& Field);
  void SetParamValue(ado::Parameter& P, const std::string& Value);

  // Declared first so that the database, and with it the connection, outlives the command.
  Ref<IDacDatabase> FDatabaseRef;
  TDacAdoDatabase* FDatabase = nullptr;
  std::string FCommandType = "QUERY";
  std::unique_ptr<ado::Command> FCommand;
  std::string FCursorLocation;
  int FLockType = ado::adLockUnspecified;
  TWideStrings FParamNames;
  bool FPrepared = false;
  std::string FProvider;
  std::unique_ptr<ado::Recordset> FRecordset;
  bool FShowPlan = false;
};

}  // namespace voxa
