// TCustomXMLCollectionEvents: the component an application places on a module to handle the
// events of the XML collection that holds the module. The collection lists its event components
// and calls their handlers in that order, with itself as Sender. Also the types of the compiled
// handlers of those events, which take the same Sender and argument object.
#pragma once

#include <functional>

#include "interfaces/IXMLCollection.h"
#include "platform/rtl/Component.h"
#include "server/EventArgs.h"

namespace voxa {

class TCustomXMLCollectionEvents : public TComponent {
 public:
  using TComponent::TComponent;

  virtual void DoAfterDispatch(const Ref<IXMLCollection>& Sender, TXMLCollectionAfterDispatchEventArgs& e) = 0;
  virtual void DoBeforeDispatch(const Ref<IXMLCollection>& Sender, TXMLCollectionBeforeDispatchEventArgs& e) = 0;
  virtual void DoAuthenticate(const Ref<IXMLCollection>& Sender, TAuthenticateEventArgs& e) = 0;
  virtual void DoAuthorize(const Ref<IXMLCollection>& Sender, TAuthorizeEventArgs& e) = 0;
  virtual void DoByPass(const Ref<IXMLCollection>& Sender, TByPassEventArgs& e) = 0;
  virtual void DoException(const Ref<IXMLCollection>& Sender, TXMLCollectionExceptionEventArgs& e) = 0;
  /// Fired first in every service run; Skip ends the run.
  virtual void DoExecuteXMLService(const Ref<IXMLCollection>& Sender, TExecuteXMLServiceEventArgs& e) = 0;
  /// Raised by nothing in the server; descendants may leave it empty.
  virtual void DoInitialize(const Ref<IXMLCollection>& Sender, TObject& e) = 0;

  const char* ClassName() const noexcept override { return "TCustomXMLCollectionEvents"; }
};

/// A compiled handler of a collection event (a module's handler bound by name has this shape).
template <class Args>
using TXMLCollectionEventHandler = std::function<void(const Ref<IXMLCollection>& Sender, Args& e)>;
using TXMLCollectionAfterDispatchEvent = TXMLCollectionEventHandler<TXMLCollectionAfterDispatchEventArgs>;
using TXMLCollectionBeforeDispatchEvent = TXMLCollectionEventHandler<TXMLCollectionBeforeDispatchEventArgs>;
using TAuthenticateEvent = TXMLCollectionEventHandler<TAuthenticateEventArgs>;
using TAuthorizeEvent = TXMLCollectionEventHandler<TAuthorizeEventArgs>;
using TByPassEvent = TXMLCollectionEventHandler<TByPassEventArgs>;
using TXMLCollectionExceptionEvent = TXMLCollectionEventHandler<TXMLCollectionExceptionEventArgs>;

}  // namespace voxa
