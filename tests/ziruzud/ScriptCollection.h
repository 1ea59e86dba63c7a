// TScriptCollection: a collection that runs script handlers for tests of the engine: numbered
// shared adapters (as ScriptInvoke uses them) and one JScript host, loaded from the first
// handler's file. Every other member does nothing, as in TStubCollection.
#pragma once

#include <string>
#include <vector>

#include "tests/support/StubCollection.h"
#include "ziruzud/DispatchAdapter.h"
#include "ziruzud/XMLScript.h"

namespace voxa::testing {

class TScriptCollection : public TStubCollection {
 public:
  std::vector<Ref<TDispatchAdapter>> adapters;
  int next = 0;
  Ref<TXMLScript> host;

  int GetDispatchSharedCount() override { return next; }
  Ref<IDispatchAdapter> SetDispatchShared(const std::string& Name, const Ref<IDispatch>& Dispatch) override {
    if (next == static_cast<int>(adapters.size())) adapters.push_back(MakeRef<TDispatchAdapter>(Name));
    adapters[static_cast<std::size_t>(next)]->SetDispatch(Dispatch);
    return adapters[static_cast<std::size_t>(next++)];
  }
  void ReleaseDispatchShared(int Index) override {
    for (std::size_t i = static_cast<std::size_t>(Index); i < adapters.size(); ++i) adapters[i]->SetDispatch(nullptr);
    next = Index;
  }
  void ExecuteMethod(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
                     const std::string& FileName, const DispatchArgs& Params) override {
    if (!host) {
      host = MakeRef<TXMLScript>();
      host->SetLanguage(Language);
      host->Reset();
      host->AddCode(ModuleName, MethodName, FileName);
    }
    host->Run(ModuleName, MethodName, Params);
  }
};

}  // namespace voxa::testing
