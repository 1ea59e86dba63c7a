// The action components: TCustomXMLComponent, the base that owns one XML service and keeps its
// properties there, and TXMLComponent, whose events are plain handlers taking the event's values.
// A component's name is its action's name. (BusinessService and WebForm: BusinessService.h.)
//
// Thread safety: a component belongs to one module of one collection, which serves one request
// at a time.
#pragma once

#include <string>

#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "platform/rtl/Component.h"
#include "server/XMLService.h"

namespace voxa {

class TPublishedTable;

/// The thirteen events of an action component, in the order of its dispatchers.
enum TXMLComponentEvent : int {
  xeBeforeXMLService,
  xeBeforeXSL,
  xeAfterXSL,
  xeAfterXMLService,
  xeOnException,
  xeBeforeZIRUzud,
  xeAfterZIRUzud,
  xeOnCompensate,
  xeOnAbort,
  xeBeforeInstruction,
  xeBeforeInternalInstruction,
  xeAfterInternalInstruction,
  xeAfterInstruction,
};
inline constexpr int kXMLComponentEventCount = 13;

class TCustomXMLComponent : public TComponent {
 public:
  /// A component owned by AOwner, with its new service.
  explicit TCustomXMLComponent(TComponent* AOwner);
  /// Frees the service; a failure is logged with the context "TXMLComponent.Destroy - Name=".
  ~TCustomXMLComponent() override;

  /// Also names the service.
  void SetName(std::string Value) override;

  /// The owned service; it lives as long as the component.
  TXMLService& GetXMLService() const noexcept { return *FXMLService; }

  /// The service's rendered content for Context.
  std::string CreateContent(const Ref<IXMLContext>& Context);
  /// Runs the service as the request's action.
  void Execute();
  /// Runs the service on the given documents (no rendering); the result document.
  Ref<IXMLCursor> Execute2(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc);
  /// Runs one named instruction of the service's gram.
  void ExecuteInstruction(const std::string& Name, const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc);

  // ---- properties, stored in the service ----

  const std::string& GetDataSource() const noexcept { return FXMLService->GetDataSource(); }
  void SetDataSource(const std::string& Value) { FXMLService->SetDataSource(Value); }
  const std::string& GetExceptionAction() const noexcept { return FXMLService->GetExceptionAction(); }
  void SetExceptionAction(const std::string& Value) { FXMLService->SetExceptionAction(Value); }
  TWideStrings& GetInputParams() const noexcept { return FXMLService->GetInputParams(); }
  /// Copies Value: later changes of Value do not reach the service.
  void SetInputParams(const TWideStrings& Value) { FXMLService->SetInputParams(Value); }
  const std::string& GetNextAction() const noexcept { return FXMLService->GetNextAction(); }
  void SetNextAction(const std::string& Value) { FXMLService->SetNextAction(Value); }
  TXMLServiceScope GetScope() const noexcept { return FXMLService->GetScope(); }
  void SetScope(TXMLServiceScope Value) noexcept { FXMLService->SetScope(Value); }
  const std::string& GetZIRUzud() const noexcept { return FXMLService->GetZIRUzudName(); }
  void SetZIRUzud(const std::string& Value) { FXMLService->SetZIRUzudName(Value); }
  const std::string& GetXSL() const noexcept { return FXMLService->GetXSL(); }
  void SetXSL(const std::string& Value) { FXMLService->SetXSL(Value); }
  const std::string& GetPreXSL() const noexcept { return FXMLService->GetPreXSL(); }
  void SetPreXSL(const std::string& Value) { FXMLService->SetPreXSL(Value); }
  bool GetDebug() const noexcept { return FXMLService->GetDebug(); }
  void SetDebug(bool Value) noexcept { FXMLService->SetDebug(Value); }
  bool GetProfiler() const noexcept { return FXMLService->GetProfiler(); }
  void SetProfiler(bool Value) noexcept { FXMLService->SetProfiler(Value); }
  std::string GetBaseDir() const { return FXMLService->GetBaseDir(); }
  void SetBaseDir(const std::string& Value) { FXMLService->SetBaseDir(Value); }

  /// Installs this component's dispatchers as the service's handlers of the assigned events.
  virtual void ConnectEvents() = 0;

  const char* ClassName() const noexcept override { return "TCustomXMLComponent"; }

 protected:
  /// After the properties are set: connects the events.
  void Loaded() override;

  /// True when a handler of Event is assigned.
  virtual bool IsEventAssigned(TXMLComponentEvent Event) const = 0;
  /// The common step of ConnectEvents: each event's service handler becomes this component's
  /// dispatcher of that event when a handler is assigned, else none.
  void ConnectDispatchers();

  // The dispatchers, called only by the service through the handlers ConnectDispatchers installs.
  virtual void DoBeforeXMLService(TObject* Sender, const Ref<IXMLService>& XMLService, bool& Handled) = 0;
  virtual void DoBeforeXSL(TObject* Sender, const Ref<IXMLService>& XMLService, const Ref<IXMLCursor>& OutputDoc) = 0;
  virtual void DoAfterXSL(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& HTML) = 0;
  virtual void DoAfterXMLService(TObject* Sender, const Ref<IXMLService>& XMLService) = 0;
  virtual void DoException(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& ExceptionClass,
                           const std::string& ExceptionMessage, bool& Handled) = 0;
  virtual void DoBeforeZIRUzud(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                               const Ref<IXMLCursor>& OutputDoc, bool& Skip) = 0;
  virtual void DoAfterZIRUzud(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                              const Ref<IXMLCursor>& OutputDoc) = 0;
  virtual void DoCompensate(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                            const Ref<IXMLCursor>& OutputDoc) = 0;
  virtual void DoAbort(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                       const Ref<IXMLCursor>& OutputDoc) = 0;
  virtual void DoBeforeInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                   const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                   const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip) = 0;
  virtual void DoBeforeInternalInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                           const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                           const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                                           bool& Skip) = 0;
  virtual void DoAfterInternalInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                          const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                          const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) = 0;
  virtual void DoAfterInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                  const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                  const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) = 0;

 private:
  // Owned: freed (TXMLService::Free) by the destructor.
  TXMLService* FXMLService;
};

/// An action component whose events are plain handlers taking the event's values.
class TXMLComponent : public TCustomXMLComponent {
 public:
  using TCustomXMLComponent::TCustomXMLComponent;

  /// The owner module (when the owner is a TXMLModule) and its handler finder become the
  /// service's module binding, else it is cleared; then the dispatchers are connected.
  void ConnectEvents() override;

  // ---- events, in their published order ----

  TBeforeXMLServiceEvent BeforeXMLService;
  TBeforeZIRUzudEvent BeforeZIRUzud;
  TBeforeInstructionEvent BeforeInstruction;
  TBeforeInternalInstructionEvent BeforeInternalInstruction;
  TAfterInternalInstructionEvent AfterInternalInstruction;
  TAfterInstructionEvent AfterInstruction;
  TAfterZIRUzudEvent AfterZIRUzud;
  TBeforeXSLEvent BeforeXSL;
  TAfterXSLEvent AfterXSL;
  TAfterXMLServiceEvent AfterXMLService;
  TXMLExceptionEvent OnException;
  TXMLCompensateEvent OnCompensate;
  TXMLAbortEvent OnAbort;

  /// The published properties (DataSource, ExceptionAction, InputParams, NextAction, XSL, Scope,
  /// ZIRUzud) and the thirteen events.
  static const TPublishedTable& Published();
  const char* ClassName() const noexcept override { return "TXMLComponent"; }

 protected:
  bool IsEventAssigned(TXMLComponentEvent Event) const override;

  void DoBeforeXMLService(TObject* Sender, const Ref<IXMLService>& XMLService, bool& Handled) override;
  void DoBeforeXSL(TObject* Sender, const Ref<IXMLService>& XMLService, const Ref<IXMLCursor>& OutputDoc) override;
  void DoAfterXSL(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& HTML) override;
  void DoAfterXMLService(TObject* Sender, const Ref<IXMLService>& XMLService) override;
  void DoException(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& ExceptionClass,
                   const std::string& ExceptionMessage, bool& Handled) override;
  void DoBeforeZIRUzud(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                       const Ref<IXMLCursor>& OutputDoc, bool& Skip) override;
  void DoAfterZIRUzud(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                      const Ref<IXMLCursor>& OutputDoc) override;
  void DoCompensate(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                    const Ref<IXMLCursor>& OutputDoc) override;
  void DoAbort(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
               const Ref<IXMLCursor>& OutputDoc) override;
  void DoBeforeInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                           const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                           const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip) override;
  void DoBeforeInternalInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                   const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                   const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                                   bool& Skip) override;
  void DoAfterInternalInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                  const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                  const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;
  void DoAfterInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                          const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                          const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override;
};

}  // namespace voxa
