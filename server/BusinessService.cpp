// BusinessService and WebForm: the event connection and the dispatchers that pass one reused
// argument object to each handler.
#include "server/BusinessService.h"

#include <utility>

#include "server/PublishedTable.h"
#include "server/detail/ActionComponentTables.h"

namespace voxa {

namespace {

// Drops the documents and cursors of an argument object; its texts and flags stay.
template <class A>
void ClearDocuments(A& e) {
  // The requires tests run at compile time, so one template serves argument types with four
  // cursors, two, one or none: a statement for a field the type lacks is simply not compiled.
  if constexpr (requires { e.Input; }) e.Input = nullptr;
  if constexpr (requires { e.Output; }) e.Output = nullptr;
  if constexpr (requires { e.InputDoc; }) e.InputDoc = nullptr;
  if constexpr (requires { e.OutputDoc; }) e.OutputDoc = nullptr;
}

// Makes the event's argument object on first use, fills it (Fill), calls Handler with Subject
// and the object, and drops the object's documents however the handler ends. The object, for
// the caller to read its flags back.
template <class A, class H, class S, class F>
A& Raise(const H& Handler, std::unique_ptr<A>& Slot, const S& Subject, F&& Fill) {
  // The object outlives the call, so a field that Fill leaves alone still holds what the previous
  // event of this kind left in it. A new flag or text on an argument type therefore has to be set
  // in its Fill.
  if (!Slot) Slot = std::make_unique<A>();
  A& e = *Slot;
  Fill(e);
  // The destructor runs on a normal return and also while an exception from the handler unwinds.
  // Without it the reused object would hold its references to the documents until the next event
  // of the same kind.
  struct Clear {
    A& e;
    ~Clear() { ClearDocuments(e); }
  } clear{e};
  Handler(Subject, e);
  // The reference names the object in Slot, not a local, so the caller can read it after clear has
  // run; ClearDocuments leaves Handled and Skip as the handler set them.
  return e;
}

// Fills the two documents of an argument object.
auto Documents(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  // The lambda keeps references to the caller's Refs, not copies. It has to be used while those
  // live, as it is here, where each dispatcher builds and uses it within one call to Raise.
  return [&](auto& e) {
    e.InputDoc = InputDoc;
    e.OutputDoc = OutputDoc;
  };
}

// Fills the documents and cursors of an instruction event's argument object.
auto Cursors(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& Input,
             const Ref<IXMLCursor>& Output) {
  // All four parameters have the same type, so a swapped pair still compiles: the order is the two
  // documents first, then the two cursors, as in the dispatchers' own parameter lists.
  return [&](auto& e) {
    e.Input = Input;
    e.InputDoc = InputDoc;
    e.Output = Output;
    e.OutputDoc = OutputDoc;
  };
}

}  // namespace

const TPublishedTable& BusinessService::Published() {
  using C = BusinessService;
  // Built on the first call and kept for the life of the program; the language makes this first
  // initialisation thread-safe. The lambda is there because the builder is a named object handed
  // through two helpers before its table is taken.
  static const TPublishedTable table = [] {
    TPublished<C> published(ComponentPublished());
    detail::PublishActionProperties(published, false);
    return detail::PublishActionEvents(published, false).Table();
  }();
  return table;
}

const TPublishedTable& WebForm::Published() {
  using C = WebForm;
  // The base table is complete before this one is started from it. The two events are members of
  // BusinessService, so their addresses have that class's pointer type; the casts turn them into
  // pointers to members of WebForm, the class this table is built for.
  static const TPublishedTable table =
      TPublished<C>(BusinessService::Published())
          .Property("XSL", &C::GetXSL, &C::SetXSL)
          .Event("BeforeXSL", static_cast<TBeforeXSLEventHandler C::*>(&C::BeforeXSL))
          .Event("AfterXSL", static_cast<TAfterXSLEventHandler C::*>(&C::AfterXSL))
          .Table();
  return table;
}

void BusinessService::ConnectEvents() {
  GetXMLService().SetModuleBinding(nullptr, nullptr);
  ConnectDispatchers();
}

bool BusinessService::IsEventAssigned(TXMLComponentEvent Event) const {
  return detail::ActionEventAssigned(*this, Event);
}

void BusinessService::DoBeforeXMLService(TObject*, const Ref<IXMLService>& XMLService, bool& Handled) {
  if (!BeforeXMLService) return;
  // Handled goes in before the handler runs because the object is reused. If one event ended with
  // true and the next arrives with false, a handler that leaves the flag alone must give false,
  // not the old true. When the handler raises, the assignment is not reached and the caller's
  // value stays.
  Handled = Raise(BeforeXMLService, FBeforeXMLServiceArgs, XMLService, [&](auto& e) { e.Handled = Handled; }).Handled;
}

void BusinessService::DoBeforeXSL(TObject*, const Ref<IXMLService>& XMLService, const Ref<IXMLCursor>& OutputDoc) {
  if (!BeforeXSL) return;
  Raise(BeforeXSL, FBeforeXSLArgs, XMLService, [&](auto& e) { e.OutputDoc = OutputDoc; });
}

void BusinessService::DoAfterXSL(TObject*, const Ref<IXMLService>& XMLService, const std::string& HTML) {
  if (!AfterXSL) return;
  // HTML goes one way: the result of Raise is not read, so a text the handler assigns to e.HTML
  // does not reach the caller. As a text it also stays in the object until the next AfterXSL event
  // replaces it.
  Raise(AfterXSL, FAfterXSLArgs, XMLService, [&](auto& e) { e.HTML = HTML; });
}

void BusinessService::DoAfterXMLService(TObject*, const Ref<IXMLService>& XMLService) {
  if (!AfterXMLService) return;
  // Nothing to fill: the subject alone carries the event, and no flag is read back.
  Raise(AfterXMLService, FAfterXMLServiceArgs, XMLService, [](auto&) {});
}

void BusinessService::DoException(TObject*, const Ref<IXMLService>& XMLService, const std::string& ExceptionClass,
                                  const std::string& ExceptionMessage, bool& Handled) {
  if (!OnException) return;
  // Both texts are overwritten on each call, so those of an earlier exception cannot show through;
  // Handled makes the same round trip as in DoBeforeXMLService.
  Handled = Raise(OnException, FExceptionArgs, XMLService, [&](auto& e) {
              e.ExceptionClass = ExceptionClass;
              e.ExceptionMessage = ExceptionMessage;
              e.Handled = Handled;
            }).Handled;
}

void BusinessService::DoBeforeZIRUzud(TObject*, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                                      const Ref<IXMLCursor>& OutputDoc, bool& Skip) {
  if (!BeforeZIRUzud) return;
  // Documents only builds the filler; the second pair of parentheses applies it to e at once. Skip
  // is then preset with the caller's value, which is what comes back if the handler does not touch
  // it.
  Skip = Raise(BeforeZIRUzud, FBeforeZIRUzudArgs, ZIRUzud, [&](auto& e) {
           Documents(InputDoc, OutputDoc)(e);
           e.Skip = Skip;
         }).Skip;
}

void BusinessService::DoAfterZIRUzud(TObject*, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                                     const Ref<IXMLCursor>& OutputDoc) {
  if (!AfterZIRUzud) return;
  Raise(AfterZIRUzud, FAfterZIRUzudArgs, ZIRUzud, Documents(InputDoc, OutputDoc));
}

void BusinessService::DoCompensate(TObject*, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                                   const Ref<IXMLCursor>& OutputDoc) {
  if (!OnCompensate) return;
  // Each event has its own slot, so a different event raised while this handler runs fills another
  // object and leaves e as it is.
  Raise(OnCompensate, FCompensateArgs, ZIRUzud, Documents(InputDoc, OutputDoc));
}

void BusinessService::DoAbort(TObject*, const Ref<IZIRUzud>& ZIRUzud, const Ref<IXMLCursor>& InputDoc,
                              const Ref<IXMLCursor>& OutputDoc) {
  if (!OnAbort) return;
  Raise(OnAbort, FAbortArgs, ZIRUzud, Documents(InputDoc, OutputDoc));
}

void BusinessService::DoBeforeInstruction(TObject*, const Ref<IXMLInstruction>& XMLInstruction,
                                          const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                          const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output, bool& Skip) {
  if (!BeforeInstruction) return;
  // Cursors fills the four references and the added line presets Skip, so a true left by an
  // earlier instruction is not taken for this one.
  Skip = Raise(BeforeInstruction, FBeforeInstructionArgs, XMLInstruction, [&](auto& e) {
           Cursors(InputDoc, OutputDoc, Input, Output)(e);
           e.Skip = Skip;
         }).Skip;
}

void BusinessService::DoBeforeInternalInstruction(TObject*, const Ref<IXMLInstruction>& XMLInstruction,
                                                  const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                                  const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output,
                                                  bool& Skip) {
  if (!BeforeInternalInstruction) return;
  Skip = Raise(BeforeInternalInstruction, FBeforeInternalInstructionArgs, XMLInstruction, [&](auto& e) {
           Cursors(InputDoc, OutputDoc, Input, Output)(e);
           e.Skip = Skip;
         }).Skip;
}

void BusinessService::DoAfterInternalInstruction(TObject*, const Ref<IXMLInstruction>& XMLInstruction,
                                                 const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                                 const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  if (!AfterInternalInstruction) return;
  // The filler goes to Raise directly, without a wrapping lambda, because an after event has no
  // flag to preset or return.
  Raise(AfterInternalInstruction, FAfterInternalInstructionArgs, XMLInstruction,
        Cursors(InputDoc, OutputDoc, Input, Output));
}

void BusinessService::DoAfterInstruction(TObject*, const Ref<IXMLInstruction>& XMLInstruction,
                                         const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                         const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) {
  if (!AfterInstruction) return;
  Raise(AfterInstruction, FAfterInstructionArgs, XMLInstruction, Cursors(InputDoc, OutputDoc, Input, Output));
}

}  // namespace voxa
