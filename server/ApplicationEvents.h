// TCustomXMLApplicationEvents: the component an application derives from to handle the events of
// the application object. The application keeps its event components in AppEvents and calls
// their handlers in that order, with the application object as Sender. Also the types of the
// compiled handlers of those events, which take the same Sender and argument object.
#pragma once

#include <functional>

#include "platform/Dispatch.h"
#include "platform/rtl/Component.h"
#include "server/EventArgs.h"

namespace voxa {

class TCustomXMLApplicationEvents : public TComponent {
 public:
  using TComponent::TComponent;

  // Raised by nothing in the server; descendants may leave them empty.
  virtual void DoAfterDispatch(const Ref<IDispatch>& Sender, TObject& e) = 0;
  virtual void DoBeforeDispatch(const Ref<IDispatch>& Sender, TObject& e) = 0;
  /// The action of a request names no component.
  virtual void DoActionNotFound(const Ref<IDispatch>& Sender, TActionNotFoundEventArgs& e) = 0;
  // Raised by nothing in the server.
  virtual void DoCreate(const Ref<IDispatch>& Sender, TObject& e) = 0;
  virtual void DoDestroy(const Ref<IDispatch>& Sender, TObject& e) = 0;
  /// A request is about to be queued for asynchronous execution.
  virtual void DoEnqueueAsyncRequest(const Ref<IDispatch>& Sender, TEnqueueAsyncRequestEventArgs& e) = 0;
  /// A request failed.
  virtual void DoException(const Ref<IDispatch>& Sender, TXMLApplicationOnExceptionEventArgs& e) = 0;
  // Raised by nothing in the server.
  virtual void DoInitialize(const Ref<IDispatch>& Sender, TObject& e) = 0;

  const char* ClassName() const noexcept override { return "TCustomXMLApplicationEvents"; }
};

/// A compiled handler of an application event (a module's handler bound by name has this shape).
template <class Args>
using TXMLApplicationEventHandler = std::function<void(const Ref<IDispatch>& Sender, Args& e)>;
using TActionNotFoundEvent = TXMLApplicationEventHandler<TActionNotFoundEventArgs>;
using TEnqueueAsyncRequestEvent = TXMLApplicationEventHandler<TEnqueueAsyncRequestEventArgs>;
using TXMLApplicationOnExceptionEvent = TXMLApplicationEventHandler<TXMLApplicationOnExceptionEventArgs>;

}  // namespace voxa
