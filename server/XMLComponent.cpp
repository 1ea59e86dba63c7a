// TCustomXMLComponent and TXMLComponent: the owned service, the forwarding members, the event
// connection and TXMLComponent's dispatchers.
#include "server/XMLComponent.h"

#include <utility>

#include "foundation/TraceLog.h"
#include "server/PublishedTable.h"
#include "server/XMLModule.h"
#include "server/detail/ActionComponentTables.h"

namespace voxa {

// Wraps one service per component and routes the service's events back to handlers set on the
// component. Calls go inward to FXMLService; events come outward through a function made by
// Dispatcher, which calls a virtual Do method, which in TXMLComponent calls the assigned handler
// member. Which events get such a function is decided when ConnectDispatchers runs, so handlers
// have to be set before ConnectEvents; Loaded makes that call for a loaded component. The
// constructor creates the service and the destructor frees it, so the pointer is valid for every
// call in between.
TCustomXMLComponent::TCustomXMLComponent(TComponent* AOwner) : TComponent(AOwner), FXMLService(new TXMLService()) {}

TCustomXMLComponent::~TCustomXMLComponent() {
  // ClassName() resolves to this class's own version here, because the derived part is already
  // destroyed: the log entry names TCustomXMLComponent even for a TXMLComponent.
  try {
    FXMLService->Free();
  } catch (const Exception& e) {
    // A destructor cannot raise: the failure goes to the trace log with its context.
    LogError(Logger.load(), nullptr, ClassName(), "TXMLComponent.Destroy - Name=" + GetName() + "\r\n" + e.Message());
  }
}

void TCustomXMLComponent::SetName(std::string Value) {
  TComponent::SetName(std::move(Value));
  // Reads the name back from the base because Value has been moved from. If the base raises on the
  // new name, this line is not reached and the service keeps its old one.
  FXMLService->SetName(GetName());
}

std::string TCustomXMLComponent::CreateContent(const Ref<IXMLContext>& Context) {
  return FXMLService->CreateContent(Context);
}

// The cast makes the call use the Execute declared by IXMLService, whatever TXMLService itself
// declares under that name; Execute2 and ExecuteInstruction do the same.
void TCustomXMLComponent::Execute() { static_cast<IXMLService&>(*FXMLService).Execute(); }

Ref<IXMLCursor> TCustomXMLComponent::Execute2(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  return static_cast<IXMLService&>(*FXMLService).Execute2(InputDoc, OutputDoc);
}

void TCustomXMLComponent::ExecuteInstruction(const std::string& Name, const Ref<IXMLCursor>& InputDoc,
                                             const Ref<IXMLCursor>& OutputDoc) {
  static_cast<IXMLService&>(*FXMLService).ExecuteInstruction(Name, InputDoc, OutputDoc);
}

void TCustomXMLComponent::Loaded() {
  TComponent::Loaded();
  ConnectEvents();
}

namespace {

// The service handler that calls Component's dispatcher Do, or none when Assigned is false.
template <class... A>
std::function<void(A...)> Dispatcher(bool Assigned, TCustomXMLComponent* Component,
                                     void (TCustomXMLComponent::*Do)(A...)) {
  // An empty function, so the service can tell that the event has no handler.
  if (!Assigned) return nullptr;
  // Do points to a virtual method, so the derived class's override runs. A is deduced from Do's
  // signature, which keeps a bool& a reference: a flag set by the handler reaches the service's
  // own variable. Component is a plain pointer, valid because the component owns the service
  // holding this function.
  return [Component, Do](A... Args) { (Component->*Do)(std::forward<A>(Args)...); };
}

}  // namespace

// Every event is reassigned on each call, so running it again also drops the function of an event
// whose handler was cleared. An event that gets its first handler after this call stays
// unconnected until the next one. Replacing one handler by another needs no new call, since the Do
// methods of TXMLComponent read the member when the event fires.
void TCustomXMLComponent::ConnectDispatchers() {
  TXMLService& s = *FXMLService;
  auto assigned = [this](TXMLComponentEvent Event) { return IsEventAssigned(Event); };
  using C = TCustomXMLComponent;
  s.OnBeforeXMLService = Dispatcher(assigned(xeBeforeXMLService), this, &C::DoBeforeXMLService);
  s.OnBeforeXSL = Dispatcher(assigned(xeBeforeXSL), this, &C::DoBeforeXSL);
  s.OnAfterXSL = Dispatcher(assigned(xeAfterXSL), this, &C::DoAfterXSL);
  s.OnAfterXMLService = Dispatcher(assigned(xeAfterXMLService), this, &C::DoAfterXMLService);
  s.OnException = Dispatcher(assigned(xeOnException), this, &C::DoException);
  s.OnBeforeZIRUzud = Dispatcher(assigned(xeBeforeZIRUzud), this, &C::DoBeforeZIRUzud);
  s.OnAfterZIRUzud = Dispatcher(assigned(xeAfterZIRUzud), this, &C::DoAfterZIRUzud);
  s.OnCompensate = Dispatcher(assigned(xeOnCompensate), this, &C::DoCompensate);
  s.OnAbort = Dispatcher(assigned(xeOnAbort), this, &C::DoAbort);
  s.OnBeforeInstruction = Dispatcher(assigned(xeBeforeInstruction), this, &C::DoBeforeInstruction);
  s.OnBeforeInternalInstruction =
      Dispatcher(assigned(xeBeforeInternalInstruction), this, &C::DoBeforeInternalInstruction);
  s.OnAfterInternalInstruction = Dispatcher(assigned(xeAfterInternalInstruction), this, &C::DoAfterInternalInstruction);
  s.OnAfterInstruction = Dispatcher(assigned(xeAfterInstruction), this, &C::DoAfterInstruction);
}

// ---- TXMLComponent ----

const TPublishedTable& TXMLComponent::Published() {
  using C = TXMLComponent;
  // Built once, on the first call; the language makes this initialization thread-safe. The lambda
  // returns the table by value, as the builder it comes from ends with the lambda.
  static const TPublishedTable table = [] {
    TPublished<C> published(ComponentPublished());
    detail::PublishActionProperties(published, true);
    return detail::PublishActionEvents(published, true).Table();
  }();
  return table;
}

void TXMLComponent::ConnectEvents() {
  // The cast gives null for a missing owner as well as for one of another class. Both take the
  // else branch, which clears the binding so that one set by an earlier call cannot linger.
  if (auto* module = dynamic_cast<TXMLModule*>(GetOwner()))
    GetXMLService().SetModuleBinding(module, [module](const std::string& ModuleName, const std::string& MethodName) {
      // The module is captured as a plain pointer, so this finder must not be called after the
      // module is gone.
      return module->FindEventHandler(ModuleName, MethodName);
    });
  else
    GetXMLService().SetModuleBinding(nullptr, nullptr);
  ConnectDispatchers();
}

bool TXMLComponent::IsEventAssigned(TXMLComponentEvent Event) const {
  return detail::ActionEventAssigned(*this, Event);
}

namespace {

// Calls Handler with Args when one is assigned.
template <class Handler, class... A>
void CallAssigned(const Handler& H, A&&... Args) {
  // The arguments are forwarded as references, so a Handled or Skip changed by the handler is
  // changed for the caller too. With no handler they are left untouched.
  if (H) H(std::forward<A>(Args)...);
}

}  // namespace

// For example, when the service passes Handled as false and the handler sets it to true, the
// change travels back through CallAssigned and the Dispatcher function, and the service reads
// true. Without a handler it stays false.
void TXMLComponent::DoBeforeXMLService(TObject* Sender, const Ref<IXMLService>& XMLService, bool& Handled) {
  CallAssigned(BeforeXMLService, Sender, XMLService, Handled);
}

void TXMLComponent::DoBeforeXSL(TObject* Sender, const Ref<IXMLService>& XMLService, const Ref<IXMLCursor>& OutputDoc) {
  CallAssigned(BeforeXSL, Sender, XMLService, OutputDoc);
}

// HTML is passed as const: the handler can read the text but cannot replace it through this
// argument.
void TXMLComponent::DoAfterXSL(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& HTML) {
  CallAssigned(AfterXSL, Sender, XMLService, HTML);
}

void TXMLComponent::DoAfterXMLService(TObject* Sender, const Ref<IXMLService>& XMLService) {
  CallAssigned(AfterXMLService, Sender, XMLService);
}

// The exception arrives as class name and message, not as an object, so a handler cannot rethrow
// it from its arguments; its answer goes back through Handled.
void TXMLComponent::DoException(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& ExceptionClass,
                                const std::string& ExceptionMessage, bool& Handled) {
  CallAssigned(OnException, Sender, XMLService, ExceptionClass, ExceptionMessage, Handled);
}

void TXMLComponent::DoBeforeZIRUzud(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                                    const Ref<IXMLCursor>& OutputDoc, bool& Skip) {
  CallAssigned(BeforeZIRUzud, Sender, ZIRUzud, InputDoc, OutputDoc, Skip);
}

void TXMLComponent::DoAfterZIRUzud(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                                   const Ref<IXMLCursor>& OutputDoc) {
  CallAssigned(AfterZIRUzud, Sender, ZIRUzud, InputDoc, OutputDoc);
}

// There is no flag to answer with, here or in DoAbort. An exception raised by the handler is not
// caught at this level and passes on to the service.
void TXMLComponent::DoCompensate(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                                 const Ref<IXMLCursor>& OutputDoc) {
  CallAssigned(OnCompensate, Sender, ZIRUzud, InputDoc, OutputDoc);
}

void TXMLComponent::DoAbort(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                            const Ref<IXMLCursor>& OutputDoc) {
  CallAssigned(OnAbort, Sender, ZIRUzud, InputDoc, OutputDoc);
}

// The four documents share one type, so the compiler would not notice two of them swapped. Keep
// the order InputDoc, OutputDoc, Input, Output the same in the dispatcher, the call and the
// handler type.
void TXMLComponent::DoBeforeInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                        const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                        const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip) {
  CallAssigned(BeforeInstruction, Sender, XMLInstruction, InputDoc, OutputDoc, Input, Output, Skip);
}

void TXMLComponent::DoBeforeInternalInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                                const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                                const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                                                bool& Skip) {
  CallAssigned(BeforeInternalInstruction, Sender, XMLInstruction, InputDoc, OutputDoc, Input, Output, Skip);
}

void TXMLComponent::DoAfterInternalInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                               const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                               const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  CallAssigned(AfterInternalInstruction, Sender, XMLInstruction, InputDoc, OutputDoc, Input, Output);
}

// Like DoAfterInternalInstruction, it takes no Skip, unlike the two dispatchers that come before
// an instruction.
void TXMLComponent::DoAfterInstruction(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction,
                                       const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                       const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  CallAssigned(AfterInstruction, Sender, XMLInstruction, InputDoc, OutputDoc, Input, Output);
}

}  // namespace voxa
