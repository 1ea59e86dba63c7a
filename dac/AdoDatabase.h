// TDacAdoDatabase: the ADO driver's database, one ADO connection (our ADO-like layer over
// SQLite) configured from the comma text of SetParams, with nested transactions counted over
// one real transaction and the catalogue answered from ADO's schema recordsets.
#pragma once

#include <memory>
#include <string>

#include "dac/DacTransactionCount.h"
#include "interfaces/IDacDatabase.h"
#include "platform/ado/Connection.h"

namespace voxa {

class TDacAdoDatabase : public TAutoIntfObject<IDacDatabase> {
 public:
  /// A closed connection whose recordsets are client-side.
  TDacAdoDatabase();
  ~TDacAdoDatabase() override;

  /// The ADO connection the driver's queries run on.
  ado::Connection& Connection() noexcept { return *FConnection; }
  /// "CheckDuplicatedParams" (on unless "0"): read by the queries' named-parameter rewriting.
  bool CheckDuplicatedParams() const noexcept { return FCheckDuplicatedParams; }
  /// "NativeADO" is "1": queries prepare through ADO rather than the provider.
  bool NativeADO() const noexcept { return FNativeADO; }
  /// The nesting depth of StartTransaction.
  int TransactionCount() const noexcept { return FTransactions.Count(); }
  /// Whether StartTransaction starts and counts transactions.
  bool TransactionSupport() const noexcept { return FTransactionSupport; }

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
  bool FCheckDuplicatedParams = true;
  std::unique_ptr<ado::Connection> FConnection;
  bool FForcePlan = false;
  bool FNativeADO = false;
  TDacTransactionCount FTransactions;
  bool FTransactionSupport = true;
  bool FUseTableSchema = false;
};

}  // namespace voxa
