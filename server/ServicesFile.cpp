// A module's services file (root XMLServices, one XMLService section per action component): its
// loader, which re-reads the file only when its date changed, and the action component each
// section configures.
#include <mutex>

#include "foundation/FileUtils.h"
#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"

namespace voxa {

namespace {

// The scope a section's Scope text gives (compared upper-cased; an unknown text is public).
TXMLServiceScope ScopeOf(const std::string& Text) {
  const std::string scope = WideUpperCase(Text);
  if (scope == "PRIVATE") return scPrivate;
  if (scope == "PROTECTED") return scProtected;
  if (scope == "PUBLISHED") return scPublished;
  return scPublic;
}

}  // namespace

void TXMLCollection::LoadServicesFile(TXMLModule& Module) {
  const std::string& fileName = Module.XMLServicesFileName;
  if (fileName.empty() || (!CheckFileAge && Module.XMLServicesFileTime != 0)) return;
  const std::int64_t fileTime = GetFileWriteTime(fileName);
  if (fileTime == Module.XMLServicesFileTime) return;
  const Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(fileName);
  Module.XMLServices = document->Select("XMLService");
  if (TXMLApplication* application = TXMLApplication::Current()) {
    std::lock_guard guard(application->ComponentsLock);
    if (application->ModuleNames.IndexOf(Module.GetName()) < 0) application->ModuleNames.Add(Module.GetName());
  }
  for (Ref<IXMLCursor> section = document->Select("XMLService"); !section->GetEOF(); section->Next())
    InitializeXMLComponent(Module, section->Select("."), Module.GetXMLPath());
  // Recorded once every section is in place: a pass that failed half-way is tried again.
  Module.XMLServicesFileTime = fileTime;
  Module.SetNeedToInitialize(false);
}

void TXMLCollection::InitializeXMLComponent(TXMLModule& Module, const Ref<IXMLCursor>& Section,
                                            const std::string& BaseDir) {
  const std::string head = "TXMLCollection.InitializeExtModules.InitializeXMLComponent - ";
  const std::string name = Section->GetValue("Name");
  if (name.empty()) throw Exception(head + "Missing \"Name\" in XMLService for XMLModule : " + Module.GetName());

  TComponent* found = ComponentByName(name);
  if (!found) {
    // Owned by the module from the start, so a failure below leaves nothing behind.
    auto* made = new TXMLComponent(&Module);
    made->SetName(name);
    AddComponent(made, Module.GetName());
    found = made;
  }
  auto* component = dynamic_cast<TCustomXMLComponent*>(found);
  if (!component)
    throw Exception(head + "Component " + name + " in XMLModule " + Module.GetName() + " is not an XMLComponent");

  using C = TCustomXMLComponent;
  const auto text = [&](void (C::*Set)(const std::string&), const std::string& (C::*Get)() const noexcept,
                        const char* Element) {
    const std::string value = Section->GetValue(Element);
    if ((component->*Get)() != value) (component->*Set)(value);
  };
  text(&C::SetDataSource, &C::GetDataSource, "DataSource");
  text(&C::SetExceptionAction, &C::GetExceptionAction, "ExceptionAction");
  text(&C::SetNextAction, &C::GetNextAction, "NextAction");
  text(&C::SetZIRUzud, &C::GetZIRUzud, "ZIRUzud");
  text(&C::SetXSL, &C::GetXSL, "XSL");
  text(&C::SetPreXSL, &C::GetPreXSL, "PreXSL");
  if (const bool debug = Section->GetValue("Debug") == "1"; component->GetDebug() != debug) component->SetDebug(debug);
  if (const bool profiler = Section->GetValue("Profiler") == "1"; component->GetProfiler() != profiler)
    component->SetProfiler(profiler);
  if (component->GetBaseDir() != BaseDir) component->SetBaseDir(BaseDir);
  if (const std::string scope = Section->GetValue("Scope"); !scope.empty() && component->GetScope() != ScopeOf(scope))
    component->SetScope(ScopeOf(scope));
  // Parameters are only added: one removed from the file stays until the program restarts.
  TWideStrings& inputParams = component->GetInputParams();
  for (Ref<IXMLCursor> param = Section->Select("InputParams/Param"); !param->GetEOF(); param->Next())
    if (const std::string paramName = param->GetValue("Name"); inputParams.IndexOf(paramName) < 0)
      inputParams.Add(paramName);

  TXMLService& service = component->GetXMLService();
  service.SetModuleBinding(&Module, [module = &Module](const std::string& ModuleName, const std::string& MethodName) {
    return module->FindEventHandler(ModuleName, MethodName);
  });
  service.BindEvents(Section);

  if (const Ref<IXMLCursor> security = Section->Select("Security"); security->GetCount() > 0) {
    TWideStrings& allowed = service.GetSecurity();
    allowed.Clear();
    for (const char* kind : {"Security/Group", "Security/User"})
      for (Ref<IXMLCursor> entry = Section->Select(kind); !entry->GetEOF(); entry->Next())
        allowed.Add(WideUpperCase(entry->GetValue(".")));
  }
}

}  // namespace voxa
