// TDacAdoQuery: the ADO driver's query, an ADO command carrying the statement (its ":name"
// parameters rewritten to "?") and its typed parameters, and the recordset of its last result,
// whose values it gives and takes as text under the process-wide number and date formats.
#pragma once

#include <memory>
#include <string>

#include "dac/DacParamList.h"
#include "interfaces/IDacQuery.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"

namespace voxa {

class TDacAdoDatabase;

class TDacAdoQuery : public TAutoIntfObject<IDacQuery> {
 public:
  /// A query with command type "QUERY", no database and no result.
  TDacAdoQuery();
  /// Releases the result (pending field edits are written when they can be).
  ~TDacAdoQuery() override;

  /// The statement as sent to the connection (placeholders rewritten).
  const std::string& CommandText() const noexcept { return FCommand->CommandText; }

 protected:
  // IDacQuery
  void CloseImpl() override;
  void ExecSQLImpl() override;
  bool GetEofImpl() override;
  int GetFieldCountImpl() override;
  bool GetActiveImpl() override;
  std::string GetFieldAsStringImpl(const std::string& FieldName) override;
  std::string GetFieldNameImpl(int Index) override;
  std::string GetFieldNoAsStringImpl(int Index) override;
  std::string GetParamNameImpl(int Index) override;
  std::string GetParamAsStringImpl(const std::string& Name) override;
  std::string GetParamNoAsStringImpl(int Index) override;
  void NextImpl() override;
  void OpenImpl() override;
  int GetParamCountImpl() override;
  void PrepareImpl() override;
  bool GetPreparedImpl() override;
  void SetDatabaseImpl(const Ref<IDacDatabase>& Database) override;
  void SetFieldAsStringImpl(const std::string& FieldName, const std::string& Value) override;
  void SetFieldNoAsStringImpl(int Index, const std::string& Value) override;
  void SetParamAsStringImpl(const std::string& Name, const std::string& Value) override;
  void SetParamNoAsStringImpl(int Index, const std::string& Value) override;
  void SetSQLImpl(const std::string& SQL) override;
  void SetParamTypeNoImpl(int Index, const std::string& TypeName) override;
  void SetParamTypeImpl(const std::string& Name, const std::string& Value) override;
  std::string GetFieldTypeNoImpl(int Index) override;
  std::string GetFieldTypeImpl(const std::string& FieldName) override;
  std::string GetParamTypeNoImpl(int Index) override;
  std::string GetParamTypeImpl(const std::string& Name) override;
  std::string GetCommandTypeImpl() override;
  void SetCommandTypeImpl(const std::string& Value) override;

 private:
  void ReleaseResult();
  void RebuildParameters();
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
  TDacParamList FParams;
  bool FPrepared = false;
  std::string FProvider;
  std::unique_ptr<ado::Recordset> FRecordset;
  bool FShowPlan = false;
};

}  // namespace voxa
