// A do-nothing database of no real driver, for the tests that show a driver's query refusing
// another driver's database, and the base of scripted test drivers that override a few members.
#pragma once

#include <string>

#include "interfaces/IDacDatabase.h"
#include "platform/Dispatch.h"

namespace voxa::testing {

class TForeignDatabase : public TAutoIntfObject<IDacDatabase> {
 public:
  void CloseImpl() override {}
  void CommitImpl() override {}
  bool GetConnectedImpl() override { return false; }
  void OpenImpl() override {}
  void RollbackImpl() override {}
  void SetParamsImpl(const std::string&) override {}
  void StartTransactionImpl() override {}
  TObject* GetNativeDatabaseImpl() override { return this; }
  std::string GetTableNamesImpl() override { return {}; }
  std::string GetIndexDefsImpl(const std::string&) override { return {}; }
  std::string GetFieldDefsImpl(const std::string&) override { return {}; }
  std::string GetProcedureNamesImpl(int) override { return {}; }
  void ForceCommitImpl() override {}
};

}  // namespace voxa::testing
