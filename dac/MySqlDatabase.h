// TDacMySQLDatabase: the MySQL driver's database, one client connection configured from the
// comma text of SetParams, with nested transactions counted over one real transaction (prepared
// mode) or only counted (text mode, for old servers), and the catalogue read through the client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dac/AttachedQueries.h"
#include "dac/DacTransactionCount.h"
#include "dac/MySqlLib.h"
#include "dac/SqlParams.h"
#include "interfaces/IDacDatabase.h"

namespace voxa {

/// Maps a result field record to its portable SQL type name.
using TMySQLFieldTypeNamer = std::string (*)(const MYSQL_FIELD& Field);

/// The portable type of a field as old (3.23/4.0) clients name it: decimals are "FLOAT".
std::string MySQLFieldType323ToSQLType(const MYSQL_FIELD& Field);
/// The portable type of a field as 4.1 and later clients name it: decimals are "MONEY".
std::string MySQLFieldType41ToSQLType(const MYSQL_FIELD& Field);

/// True for a client or server version text of release 4.1 or later (prepared statements and
/// transactions); false for 3.23, 4.0 and texts that do not start with a version.
bool MySQLVersionIsPrepared(std::string_view Version);

/// True when the loaded client library is of release 4.1 or later. MariaDB's Connector/C numbers
/// its own releases (3.x): a version text outside the MySQL releases counts by what the library
/// offers, prepared statements and transactions.
bool MySQLClientIsPrepared(std::string_view ClientVersion);

class TDacMySQLQuery;

class TDacMySQLDatabase : public TAutoIntfObject<IDacDatabase> {
 public:
  /// A closed database; loads the client library (its failure fails the construction) and
  /// chooses the mode by the client's version.
  TDacMySQLDatabase();
  /// Frees the connection object (the owner closes first).
  ~TDacMySQLDatabase() override;

  /// Text mode: transactions are only counted.
  void SetMode323();
  /// Prepared mode: transactions reach the server.
  void SetMode41();

  /// The client connection; null while closed.
  MYSQL* Connection() const noexcept { return FConnection; }
  /// The client library's version text.
  const std::string& ClientVersion() const noexcept { return FClientVersion; }
  /// True when the client library is of the prepared-statement generation.
  bool ClientIsPrepared() const noexcept { return FClientIsPrepared; }
  /// The server's version text; empty while closed.
  const std::string& ServerVersion() const noexcept { return FServerVersion; }
  /// "CheckDuplicatedParams" (on unless "0"): read by the queries' named-parameter rewriting.
  bool CheckDuplicatedParams() const noexcept { return FCheckDuplicatedParams; }
  /// The field-type namer of the client library's generation.
  TMySQLFieldTypeNamer FieldTypeNamer() const noexcept { return FFieldTypeNamer; }
  /// The nesting depth of StartTransaction.
  int TransactionCount() const noexcept { return FTransactions.Count(); }
  /// Whether StartTransaction starts and counts transactions.
  bool TransactionSupport() const noexcept { return FTransactionSupport; }
  /// The client flags passed to the connect call.
  std::uint32_t ClientFlag() const noexcept { return FClientFlag; }
  /// The port passed to the connect call.
  int Port() const noexcept { return FPort; }
  /// True in prepared mode (real transactions).
  bool RealTransactions() const noexcept { return FRealTransactions; }
  /// "CAFile": the certificate authorities that a CLIENT_SSL connection verifies the server against.
  const std::string& CAFile() const noexcept { return FCAFile; }
  /// How the connected server reads literals: ANSI_QUOTES as read at Open, backslash escapes as the
  /// server's last status reported them.
  TSqlDialect Dialect() const noexcept;
  /// The attached queries and the connection's generation.
  TAttachedQueries<TDacMySQLQuery>& Queries() noexcept { return FQueries; }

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
  void StartTransaction41();
  void Commit41();
  void Rollback41();
  void EndTransaction41(bool commit, const char* context);
  MYSQL* RequireConnection(const char* context) const;
  void CloseConnection() noexcept;
  void SetOptions(MYSQL* connection) const;
  void ReadSqlMode();
  void EnsureOpen();

  bool FAnsiQuotes = false;
  std::string FCAFile;
  bool FCheckDuplicatedParams = true;
  std::uint32_t FClientFlag = 0;
  bool FClientIsPrepared = false;
  std::string FClientVersion;
  MYSQL* FConnection = nullptr;
  std::string FDatabase;
  std::string FHost;
  TMySQLFieldTypeNamer FFieldTypeNamer = MySQLFieldType323ToSQLType;
  std::string FPassword;
  int FPort = 3306;
  TAttachedQueries<TDacMySQLQuery> FQueries;
  bool FRealTransactions = false;
  std::string FServerVersion;
  TDacTransactionCount FTransactions;
  bool FTransactionSupport = false;
  std::string FUser;
};

}  // namespace voxa
