// A do-nothing database of no real driver, for the tests that show a driver's query refusing
// another driver's database.
#pragma once

#include <string>

#include "interfaces/IDacDatabase.h"
#include "platform/Dispatch.h"

namespace voxa::testing {

class TForeignDatabase : public TAutoIntfObject, public IDacDatabase {
 public:
  void Close() override {}
  void Commit() override {}
  bool GetConnected() override { return false; }
  void Open() override {}
  void Rollback() override {}
  void SetParams(const std::string&) override {}
  void StartTransaction() override {}
  TObject* GetNativeDatabase() override { return this; }
  std::string GetTableNames() override { return {}; }
  std::string GetIndexDefs(const std::string&) override { return {}; }
  std::string GetFieldDefs(const std::string&) override { return {}; }
  std::string GetProcedureNames(int) override { return {}; }
  void ForceCommit() override {}
};

}  // namespace voxa::testing
