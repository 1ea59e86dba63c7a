// TDacPostgreSQLDatabase: the PostgreSQL driver's database, one libpq connection configured from
// the comma text of SetParams, with nested transactions sent as SQL commands and the catalogue
// answered from the server's information schema.
#pragma once

#include <string>

#include "dac/AttachedQueries.h"
#include "dac/DacTransactionCount.h"
#include "dac/PgLib.h"
#include "dac/SqlParams.h"
#include "interfaces/IDacDatabase.h"

namespace voxa {

class TDacPostgreSQLQuery;

class TDacPostgreSQLDatabase : public TAutoIntfObject<IDacDatabase> {
 public:
  /// A closed database; loads libpq (its failure fails the construction).
  TDacPostgreSQLDatabase();
  /// Finishes a connection that is still open.
  ~TDacPostgreSQLDatabase() override;

  /// The open connection, or null.
  PGconn* Connection() const noexcept { return FConnection; }
  /// "CheckDuplicatedParams" (on unless "0"): read by the queries' named-parameter rewriting.
  bool CheckDuplicatedParams() const noexcept { return FCheckDuplicatedParams; }
  /// Whether the server sends times as 64-bit microseconds (else as float seconds).
  bool IntegerDateTimes() const noexcept { return FIntegerDateTimes; }
  /// The libpq connection string built by SetParams (it holds the password: never log it).
  const std::string& ConnectionString() const noexcept { return FConnectionString; }
  /// The nesting depth of StartTransaction.
  int TransactionCount() const noexcept { return FTransactions.Count(); }
  /// How the server reads literals now (backslashes in plain strings when
  /// standard_conforming_strings is off).
  TSqlDialect Dialect() const;
  /// The attached queries and the connection's generation.
  TAttachedQueries<TDacPostgreSQLQuery>& Queries() noexcept { return FQueries; }

 protected:
  // IDacDatabase
  void CloseImpl() override;
  void CommitImpl() override;
  bool GetConnectedImpl() override;
  void OpenImpl() override;
  void RollbackImpl() override;
  void SetParamsImpl(const std::string& Params) override;
  void StartTransactionImpl() override;
  TObject* GetNativeDatabaseImpl() override;
  std::string GetTableNamesImpl() override;
  std::string GetIndexDefsImpl(const std::string& TableName) override;
  std::string GetFieldDefsImpl(const std::string& TableName) override;
  std::string GetProcedureNamesImpl(int Reserved) override;
  void ForceCommitImpl() override;

 private:
  void Finish() noexcept;
  void SendTransactionCommand(const char* Command);
  std::string Catalogue(const char* Statement, const std::string* TableName, const char* Prefix, bool FieldDefs);

  bool FCheckDuplicatedParams = true;
  std::string FConnectionString;
  PGconn* FConnection = nullptr;
  bool FIntegerDateTimes = true;
  TAttachedQueries<TDacPostgreSQLQuery> FQueries;
  TDacTransactionCount FTransactions;
};

}  // namespace voxa
