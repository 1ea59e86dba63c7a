// TStubApplication: an application object for engine tests, which cannot link the server's.
// Settings and application-wide values are plain stores; placeholders expand from the context,
// then the settings (no aliases); a hook table of signatures with one hook each; asynchronous
// runs and filters are empty; the identifier generator is the test's.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/XMLHashMap.h"
#include "interfaces/IXMLApplication.h"
#include "ziruzud/VOXAGenerator.h"

namespace voxa::testing {

class TStubApplication : public TAutoIntfObject<IXMLApplication2> {
 public:
  Ref<IXMLContext2> Settings = MakeRef<TXMLHashMap>();
  Ref<IXMLContext2> Values = MakeRef<TXMLHashMap>();
  /// Signatures that have one hook each.
  std::set<std::string> Hooks;
  /// The identifier generator; none by default.
  Ref<TVOXAGenerator> Generator;

  std::string ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>& Context) override {
    std::string out;
    std::size_t at = 0;
    while (true) {
      const std::size_t open = Text.find("{$", at);
      const std::size_t close = open == std::string::npos ? open : Text.find('}', open);
      if (close == std::string::npos) break;
      const std::string name = Text.substr(open + 2, close - open - 2);
      std::string value = Context ? Context->GetValue(name) : std::string();
      if (value.empty()) value = Settings->GetValue(name);
      out.append(Text, at, open - at).append(value);
      at = close + 1;
    }
    return out.append(Text, at);
  }
  THookList FindHooks(const std::string& Signature) override {
    if (!Hooks.count(Signature)) return nullptr;
    return std::make_shared<const std::vector<THookItem>>(1, THookItem{false, "", Signature, Signature, ""});
  }
  int GetHookCount(const std::string& Signature) override { return static_cast<int>(Hooks.count(Signature)); }
  void ExecuteAsync(const Ref<IXMLRequest>&, const std::string&) override {}
  std::string GetDataSourceFilter(const std::string&) override { return {}; }
  TVOXAGenerator* GetGenerator() override { return Generator.get(); }

 protected:
  Ref<IXMLCursor> GetAliasesImpl() override { return nullptr; }
  std::string GetDLLFileNameImpl() override { return {}; }
  std::string GetRootDirImpl() override { return {}; }
  Ref<IXMLContext> GetInitParamsImpl() override { return Settings; }
  Ref<IXMLContext> GetInitParams2Impl() override { return Settings; }
  Ref<IXMLCursor> GetConfigImpl() override { return nullptr; }
  Ref<IXMLContext> GetGlobalParamsImpl() override { return Values; }
  void SetNeedToInitializeImpl(bool) override {}
};

}  // namespace voxa::testing
