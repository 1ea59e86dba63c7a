// The collection's scripts: one script host per language with the files loaded into it, the
// shared adapters through which scripts see the framework objects and their call arguments,
// and the running of script methods.
#include <algorithm>
#include <iterator>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "foundation/XSLProc.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "ziruzud/DispatchAdapter.h"
#include "ziruzud/XMLScript.h"

namespace voxa {

namespace {

// The five standard shared names, with the type names the script hosts are given.
struct TStandardObject {
  const char* Name;
  const char* TypeName;
};
constexpr TStandardObject kStandardObjects[] = {
    {"XMLApplication", "TXMLApplication"}, {"VOXAGenerator", "TVOXAGenerator"}, {"XMLCollection", "TXMLCollection"},
    {"XMLRequest", "TXMLRequest"},         {"Context", "TXMLContext"},
};
constexpr int kStandardObjectCount = static_cast<int>(std::size(kStandardObjects));

}  // namespace

// ---- shared adapters ----

// The five standard adapters always hold the first five positions, argument adapters come after
// them: every path that makes an adapter registers the standard ones first.
void TXMLCollection::RegisterDispatchShared() {
  if (!SharedAdapters_.empty()) return;
  for (const TStandardObject& standard : kStandardObjects)
    SharedAdapters_.push_back(MakeRef<TDispatchAdapter>(standard.Name));
  NextShared_ = kStandardObjectCount;
  ShareStandardObjects(false);
}

int TXMLCollection::GetDispatchSharedCount() {
  RegisterDispatchShared();
  return NextShared_;
}

Ref<TDispatchAdapter> TXMLCollection::PointSharedAdapter(const std::string& Name, const Ref<IDispatch>& Dispatch) {
  RegisterDispatchShared();
  for (const Ref<TDispatchAdapter>& adapter : SharedAdapters_)
    if (WideCompareText(adapter->GetName(), Name) == 0) {
      adapter->SetDispatch(Dispatch);
      return adapter;
    }
  Ref<TDispatchAdapter> adapter = MakeRef<TDispatchAdapter>(Name, Dispatch);
  SharedAdapters_.push_back(adapter);
  return adapter;
}

Ref<IDispatchAdapter> TXMLCollection::GetDispatchAdapterShared(const std::string& Name,
                                                               const Ref<IDispatch>& Dispatch) {
  try {
    return PointSharedAdapter(Name, Dispatch);
  } catch (const Exception& e) {
    if (LogErrorEnabled) LogError(Logger, nullptr, ClassName, "GetDispatchAdapterShared - " + e.Message());
    RaiseWithContext(e, "TXMLCollection.GetDispatchAdapterShared");
  }
}

Ref<IDispatchAdapter> TXMLCollection::SetDispatchShared(const std::string& Name, const Ref<IDispatch>& Dispatch) {
  RegisterDispatchShared();
  const auto index = static_cast<std::size_t>(NextShared_);
  if (index == SharedAdapters_.size()) SharedAdapters_.push_back(MakeRef<TDispatchAdapter>(Name));
  const Ref<TDispatchAdapter>& adapter = SharedAdapters_[index];
  adapter->SetDispatch(Dispatch);
  ++NextShared_;
  return adapter;
}

void TXMLCollection::ReleaseDispatchShared(int Index) {
  for (std::size_t i = static_cast<std::size_t>(std::max(Index, 0)); i < SharedAdapters_.size(); ++i)
    SharedAdapters_[i]->SetDispatch(nullptr);
  // The standard adapters are never handed out for arguments.
  NextShared_ = SharedAdapters_.empty() ? std::max(Index, 0) : std::max(Index, kStandardObjectCount);
}

void TXMLCollection::ShareStandardObjects(bool WithRequest) {
  IXMLApplication2* application = XMLApplication();
  const Ref<IXMLRequest> request = WithRequest ? Request_ : nullptr;
  TVOXAGenerator* generator = application ? application->GetGenerator() : nullptr;
  const Ref<IDispatch> objects[kStandardObjectCount] = {
      Ref<IDispatch>(application), Ref<IDispatch>(generator), Ref<IDispatch>(this), Ref<IDispatch>(request),
      Ref<IDispatch>(request ? request->GetContext() : nullptr)};
  for (int i = 0; i < kStandardObjectCount; ++i) GetDispatchAdapterShared(kStandardObjects[i].Name, objects[i]);
}

// ---- script code ----

IXMLScript* TXMLCollection::ScriptHost(const std::string& Language) {
  for (const auto& [language, host] : Scripts_)
    if (WideCompareText(language, Language) == 0) return host.get();
  return nullptr;
}

void TXMLCollection::AddCode(const std::string& Language, const std::string& ModuleName,
                             const std::string& MethodName, const std::string& FileName) {
  try {
    const int listed = CodeFiles_.IndexOf(FileName);
    if (listed >= 0) {
      if (!CheckFileAge || GetFileWriteTime(FileName) == CodeFiles_.GetData(listed)) return;
      ClearCodeCache();
    }
    const std::int64_t writeTime = GetFileWriteTime(FileName);
    AddScriptCode(Language, ModuleName, MethodName, ReadStringFromFile(FileName), FileName);
    CodeFiles_.AddData(FileName, writeTime);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLCollection.AddCode - Language=" + Language + " ModuleName=" + ModuleName +
                            " MethodName=" + MethodName + " FileName=" + FileName);
  }
}

void TXMLCollection::AddScriptCode(const std::string& Language, const std::string& ModuleName,
                                   const std::string& MethodName, const std::string& Code,
                                   const std::string& FileName) {
  if (Code.empty()) return;
  IXMLScript* host = ScriptHost(Language);
  if (!host) {
    Ref<IXMLScript> created = MakeRef<TXMLScript>();
    created->SetLanguage(Language);
    created->Reset();
    Scripts_.emplace_back(Language, created);
    host = created.get();
    ShareStandardObjects(false);
    for (int i = 0; i < kStandardObjectCount; ++i)
      host->AddObject(kStandardObjects[i].Name, kStandardObjects[i].TypeName,
                      Ref<IDispatch>(SharedAdapters_[static_cast<std::size_t>(i)].get()));
  }
  host->AddCode(ModuleName, MethodName, FileName);
}

void TXMLCollection::ClearCodeCache() {
  CodeFiles_.Clear();
  Scripts_.clear();
}

void TXMLCollection::ExecuteMethod(const std::string& Language, const std::string& ModuleName,
                                   const std::string& MethodName, const std::string& FileName,
                                   const DispatchArgs& Params) {
  try {
    const bool trace = LogDebugEnabled.load(std::memory_order_relaxed);
    if (trace)
      LogDebug(Logger, nullptr, ClassName,
               "ExecuteMethod - begin Language[" + Language + "] ModuleName[" + ModuleName + "] MethodName[" +
                   MethodName + "] FileName[" + FileName + "]");
    IXMLApplication2* application = XMLApplication();
    if (application && application->GetInitParams()->GetValue("VOXA_UseActiveScript") == "0")
      throw Exception("ActiveScript has been disabled in InitParams");
    AddCode(Language, ModuleName, MethodName, FileName);
    IXMLScript* host = ScriptHost(Language);
    if (!host) throw Exception("Cannot find XMLScript.");
    if (Request_) ShareStandardObjects(true);
    host->Run(ModuleName, MethodName, Params);
    if (trace) LogDebug(Logger, nullptr, ClassName, "ExecuteMethod - end");
  } catch (const Exception&) {
    if (Request_)
      Request_->LogError("TXMLCollection.ExecuteMethod - Language=" + Language + " ModuleName=" + ModuleName +
                         " MethodName=" + MethodName);
    throw;
  }
}

}  // namespace voxa
