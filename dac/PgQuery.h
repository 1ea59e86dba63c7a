// TDacPostgreSQLQuery: the PostgreSQL driver's query, a named prepared statement on the server
// (its ":name" parameters rewritten to "$n") with text parameter values, whose result rows it asks
// for in the binary format and gives back as text under the process-wide formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dac/DacParamList.h"
#include "dac/PgLib.h"
#include "foundation/WideStrings.h"
#include "interfaces/IDacQuery.h"

namespace voxa {

class TDacPostgreSQLDatabase;

class TDacPostgreSQLQuery : public TAutoIntfObject<IDacQuery> {
 public:
  /// A query without database, statement or result.
  TDacPostgreSQLQuery();
  /// Releases the result.
  ~TDacPostgreSQLQuery() override;

  /// The statement as prepared on the server ("$n" placeholders).
  const std::string& SQL() const noexcept { return FSQL; }
  /// The name of the server-side prepared statement.
  const std::string& StatementName() const noexcept { return FStatementName; }
  /// The parameter values as they will be sent (an empty one is sent as NULL).
  const std::vector<std::string>& ParamValues() const noexcept { return FParamValues; }
  /// Called by the database before its connection closes: the result goes.
  void ConnectionClosing() noexcept;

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
  void ReleaseResult() noexcept;
  PGconn* Connection() const noexcept;
  bool PreparedOnThisConnection() const noexcept;
  void PrepareStatement();
  void PrepareAgainIfReconnected();
  void Deallocate() noexcept;
  PGresult* Execute(int ResultFormat);

  int FCurrentRow = 0;
  // Held so that the database, and with it the connection, outlives the query.
  Ref<IDacDatabase> FDatabaseRef;
  TDacPostgreSQLDatabase* FDatabase = nullptr;
  TWideStrings FFields;
  TDacParamList FParams;
  std::vector<std::string> FParamValues;
  bool FPrepared = false;
  std::uint64_t FPreparedGeneration = 0;
  PGresult* FResult = nullptr;
  int FRowCount = 0;
  std::string FSQL;
  std::string FStatementName;
};

}  // namespace voxa
