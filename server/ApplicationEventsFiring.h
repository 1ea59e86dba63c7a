// Firing the application events ActionNotFound, EnqueueAsyncRequest and OnException. Each
// application event component (AppEvents order), then each compiled handler of the event, is
// called with the application object as Sender; the first that reports the event ends it. The
// components and handlers are taken under ComponentsLock and called after it is released. No
// script handlers or hooks answer application events; an event with no handler creates nothing.
//
// Request, when given, receives "<routine> - <handler name>" in its errors when a handler fails
// (the failure is raised again); for OnException it also gets the debugger's entries.
#pragma once

#include <string>

#include "interfaces/IXMLRequest.h"

namespace voxa {

class TXMLApplication;

/// ActionNotFound for Action: Handled is False before each handler; the first that reports
/// Handled with a NewAction other than Action (letter case ignored) ends the event, giving
/// Handled True and its NewAction. Otherwise Handled is False and NewAction unchanged.
void DoActionNotFound(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const std::string& Action,
                      bool& Handled, std::string& NewAction);
/// EnqueueAsyncRequest: Handled is the incoming value before each handler; the first that
/// reports Handled ends the event (a handler took the request over).
void DoEnqueueAsyncRequest(TXMLApplication& Application, const Ref<IXMLRequest>& Request, bool& Handled);
/// Application OnException for a failure with Message, by the rule of EnqueueAsyncRequest.
void DoApplicationException(TXMLApplication& Application, const Ref<IXMLRequest>& Request, const std::string& Message,
                            bool& Handled);

}  // namespace voxa
