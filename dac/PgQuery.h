// TDacPostgreSQLQuery: the PostgreSQL driver's query, a named prepared statement on the server
// (its ":name" parameters rewritten to "$n") with text parameter values, whose result rows it asks
// for in the binary format and gives back as text under the process-wide formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dac/PgLib.h"
#include "foundation/WideStrings.h"
#include "interfaces/IDacQuery.h"

namespace voxa {

class TDacPostgreSQLDatabase;

class TDacPostgreSQLQuery : public TAutoIntfObject, public IDacQuery {
 public:
  /// A query without database, statement or result.
  TDacPostgreSQLQuery();
  /// Releases the result.
  ~TDacPostgreSQLQuery() override;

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

  /// The statement as prepared on the server ("$n" placeholders).
  const std::string& SQL() const noexcept { return FSQL; }
  /// The name of the server-side prepared statement.
  const std::string& StatementName() const noexcept { return FStatementName; }
  /// The parameter values as they will be sent (an empty one is sent as NULL).
  const std::vector<std::string>& ParamValues() const noexcept { return FParamValues; }
  /// Called by the database before its connection closes: the result goes.
  void ConnectionClosing() noexcept;

 protected:
  const DispatchTableBase& DispatchMembers() const override;

 private:
  void ReleaseResult() noexcept;
  PGconn* Connection() const noexcept;
  bool PreparedOnThisConnection() const noexcept;
  void PrepareStatement();
  void PrepareAgainIfReconnected();
  void Deallocate() noexcept;
  PGresult* Execute(int ResultFormat);
  int ParamIndex(const std::string& Name) const;

  int FCurrentRow = 0;
  // Held so that the database, and with it the connection, outlives the query.
  Ref<IDacDatabase> FDatabaseRef;
  TDacPostgreSQLDatabase* FDatabase = nullptr;
  TWideStrings FFields;
  TWideStrings FParams;
  std::vector<std::string> FParamValues;
  bool FPrepared = false;
  std::uint64_t FPreparedGeneration = 0;
  PGresult* FResult = nullptr;
  int FRowCount = 0;
  std::string FSQL;
  std::string FStatementName;
};

}  // namespace voxa
