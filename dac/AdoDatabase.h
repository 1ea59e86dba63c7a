// TDacAdoDatabase: the ADO driver's database, one ADO connection (our ADO-like layer over
// SQLite) configured from the comma text of SetParams, with nested transactions counted over
// one real transaction and the catalogue answered from ADO's schema recordsets.
#pragma once

#include <memory>
#include <string>

#include "interfaces/IDacDatabase.h"
#include "platform/ado/Connection.h"

namespace voxa {

class TDacAdoDatabase : public TAutoIntfObject, public IDacDatabase {
 public:
  /// A closed connection whose recordsets are client-side.
  TDacAdoDatabase();
  ~TDacAdoDatabase() override;

  void Close() override;
  void Commit() override;
  bool GetConnected() override;
  void Open() override;
  void Rollback() override;
  void SetParams(const std::string& Params) override;
  void StartTransaction() override;
  TObject* GetNativeDatabase() override;
  std::string GetTableNames() override;
  std::string GetIndexDefs(const std::string& TableName) override;
  std::string GetFieldDefs(const std::string& TableName) override;
  std::string GetProcedureNames(int Reserved) override;
  void ForceCommit() override;

  /// The ADO connection the driver's queries run on.
  ado::Connection& Connection() noexcept { return *FConnection; }
  /// "CheckDuplicatedParams" (on unless "0"): read by the queries' named-parameter rewriting.
  bool CheckDuplicatedParams() const noexcept { return FCheckDuplicatedParams; }
  /// "NativeADO" is "1": queries prepare through ADO rather than the provider.
  bool NativeADO() const noexcept { return FNativeADO; }
  /// The "SQLFormat" value: "TEXT" means statements are plain text, else a comma text of lines.
  const std::string& SQLFormat() const noexcept { return FSQLFormat; }
  /// The nesting depth of StartTransaction.
  int TransactionCount() const noexcept { return FTransactionCount; }
  /// Whether StartTransaction starts and counts transactions.
  bool TransactionSupport() const noexcept { return FTransactionSupport; }

 protected:
  const DispatchTableBase& DispatchMembers() const override;

 private:
  // The real commit or rollback at the end of a transaction; failures carry `context`.
  void EndTransaction(bool commit, const char* context);

  bool FCheckDuplicatedParams = true;
  std::unique_ptr<ado::Connection> FConnection;
  bool FForcePlan = false;
  bool FNativeADO = false;
  int FTransactionCount = 0;
  std::string FSQLFormat;
  bool FTransactionSupport = true;
  bool FUseTableSchema = false;
};

}  // namespace voxa
