// TTestApplication: the application services the engine calls, for tests of the engine (which
// cannot link the server): a hook table given as a list of signatures, and placeholders
// expanded from the context alone. Set with SetXMLApplication; the rest answers empty.
#pragma once

#include <set>
#include <string>

#include "interfaces/IXMLApplication.h"

namespace voxa::testing {

class TTestApplication : public TAutoIntfObject<IXMLApplication2> {
 public:
  /// Signatures that have one hook each.
  std::set<std::string> Hooks;

  std::string ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>& Context) override {
    std::string result;
    std::size_t at = 0;
    for (std::size_t open; (open = Text.find("{$", at)) != std::string::npos;) {
      const std::size_t close = Text.find('}', open);
      if (close == std::string::npos) break;
      result.append(Text, at, open - at);
      if (Context) result += Context->GetValue(Text.substr(open + 2, close - open - 2));
      at = close + 1;
    }
    return result + Text.substr(at);
  }
  THookList FindHooks(const std::string& Signature) override {
    if (!Hooks.count(Signature)) return nullptr;
    return std::make_shared<const std::vector<THookItem>>(1, THookItem{false, "", Signature, Signature, ""});
  }
  int GetHookCount(const std::string& Signature) override { return static_cast<int>(Hooks.count(Signature)); }
  void ExecuteAsync(const Ref<IXMLRequest>&, const std::string&) override {}
  std::string GetDataSourceFilter(const std::string&) override { return {}; }

 protected:
  Ref<IXMLCursor> GetAliasesImpl() override { return nullptr; }
  std::string GetDLLFileNameImpl() override { return {}; }
  std::string GetRootDirImpl() override { return {}; }
  Ref<IXMLContext> GetInitParamsImpl() override { return nullptr; }
  Ref<IXMLContext> GetInitParams2Impl() override { return nullptr; }
  Ref<IXMLCursor> GetConfigImpl() override { return nullptr; }
  Ref<IXMLContext> GetGlobalParamsImpl() override { return nullptr; }
  void SetNeedToInitializeImpl(bool) override {}
};

}  // namespace voxa::testing
