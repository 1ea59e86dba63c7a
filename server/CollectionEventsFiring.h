// Firing the collection events (BeforeDispatch, AfterDispatch, OnAuthenticate, OnAuthorize,
// OnByPass, OnException) and the module events (BeforeDispatch, AfterDispatch) on the road of a
// request. The dispatch calls them on the thread that holds the borrowed collection, with Request
// attached to it; the handlers see that collection and request only.
//
// A collection event runs up to four stages in this order: the collection's event components
// (in their list order), its compiled handlers of the event, its script handlers, and the hooks
// "XMLCollection." + event name. Components and compiled handlers report through the argument
// object; scripts and hooks through the server value VOXA_Handled (VOXA_ByPass for OnByPass),
// cleared before each script handler and before the hooks. Each stage starts from the incoming
// flag. An event with no handler of any kind costs one check and creates nothing.
//
// A failing handler adds "<routine> - <handler name>" to the request's errors and is raised again.
#pragma once

#include <string>

#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLRequest.h"

namespace voxa {

class TXMLModule;

/// Collection BeforeDispatch: each stage stops at its first handler that reports handled, the
/// next stage still runs; Handled becomes True when any stage reported it.
void ExecuteXMLCollectionBeforeDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, bool& Handled);
/// Collection AfterDispatch: every handler of every stage runs.
void ExecuteXMLCollectionAfterDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request);
/// Collection OnAuthenticate, stopping as BeforeDispatch.
void DoAuthenticate(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, bool& Handled);
/// Collection OnAuthorize of the action component ActionName, stopping as BeforeDispatch.
void DoAuthorize(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, const std::string& ActionName,
                 bool& Handled);
/// Collection OnByPass: components and compiled handlers stop at their first that reports
/// by-pass; a script handler that reports it ends the event (no hooks).
void DoByPass(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, bool& ByPass);
/// Collection OnException for a failure with Message: a component that reports handled ends the
/// event; the compiled handlers stop at their first that does, then the hooks run; no scripts.
void DoCollectionException(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, const std::string& Message,
                           bool& Handled);

/// Module BeforeDispatch, only when the module's OnBeforeDispatch is assigned: the handler (the
/// module as Sender), then the hooks "<module name>.BeforeDispatch".
void ExecuteXMLModuleBeforeDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, TXMLModule& Module,
                                    bool& Handled);
/// Module AfterDispatch: OnAfterDispatch when assigned (the application object as Sender), then
/// in every case the hooks "<module name>.AfterDispatch".
void ExecuteXMLModuleAfterDispatch(IXMLCollection2& Collection, const Ref<IXMLRequest>& Request, TXMLModule& Module,
                                   bool& Handled);

}  // namespace voxa
