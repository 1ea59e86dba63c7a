// TXMLService: the service's values, its bindings and the members that run it.
#include "server/XMLService.h"

#include "platform/Exception.h"

namespace voxa {

namespace {

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

[[noreturn]] void NotAvailable(const char* Method, const std::string& Name) {
  throw Exception(std::string("TXMLService.") + Method + " - Name=" + Name + ": not available yet");
}

}  // namespace

const char* XMLServiceEventName(TXMLServiceEvent Event) noexcept {
  static constexpr const char* names[kXMLServiceEventCount] = {
      "AfterInstruction", "AfterInternalInstruction", "AfterXMLService", "AfterXSL",   "AfterZIRUzud",
      "BeforeInstruction", "BeforeInternalInstruction", "BeforeZIRUzud", "BeforeXMLService", "BeforeXSL",
      "OnAbort",          "OnCompensate",             "OnException"};
  return names[Event];
}

const std::vector<std::string>& XMLServiceScopeNames() {
  static const std::vector<std::string> names{"scPrivate", "scProtected", "scPublic", "scPublished"};
  return names;
}

std::string NormalizeServiceFileName(const std::string& FileName) {
  const bool driveLetter = FileName.size() >= 2 && FileName[1] == ':';
  const bool unc = FileName.size() >= 2 && IsSeparator(FileName[0]) && IsSeparator(FileName[1]);
  if (FileName.empty() || driveLetter || unc || !IsSeparator(FileName[0])) return FileName;
  return FileName.substr(1);
}

TXMLService::TXMLService() : self_(this) {}

TXMLService::~TXMLService() = default;

void TXMLService::Free() {
  OnBeforeXMLService = nullptr;
  OnBeforeZIRUzud = nullptr;
  OnBeforeInstruction = nullptr;
  OnBeforeInternalInstruction = nullptr;
  OnAfterInternalInstruction = nullptr;
  OnAfterInstruction = nullptr;
  OnAfterZIRUzud = nullptr;
  OnAbort = nullptr;
  OnCompensate = nullptr;
  OnBeforeXSL = nullptr;
  OnAfterXSL = nullptr;
  OnAfterXMLService = nullptr;
  OnException = nullptr;
  SetModuleBinding(nullptr, nullptr);
  self_ = nullptr;
}

void TXMLService::SetModuleBinding(TXMLModule* AModule, TFindEventHandler FindEventHandler) {
  Module = AModule;
  OnFindEventHandler = std::move(FindEventHandler);
}

void TXMLService::SetXMLCollection(const Ref<IXMLCollection2>& Value) { XMLCollection = Value; }

void TXMLService::ExecuteImpl() { NotAvailable("Execute", Name); }

Ref<IXMLCursor> TXMLService::Execute2Impl(const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
  NotAvailable("Execute2", Name);
}

void TXMLService::ExecuteInstructionImpl(const std::string&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
  NotAvailable("ExecuteInstruction", Name);
}

void TXMLService::ExecuteAsyncImpl() { NotAvailable("ExecuteAsync", Name); }

Ref<IZIRUzud2> TXMLService::GetZIRUzud() { NotAvailable("GetZIRUzud", Name); }

}  // namespace voxa
