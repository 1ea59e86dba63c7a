// The compiled event handlers that cross between the engine and the server: the handler types of
// the instruction phases and of the gram events, TMethod (a handler whose event the holder does not know yet, as a
// module's handler lookup by name gives it) and the lookup itself. A handler runs on the thread
// of the request that fires its event.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <utility>

#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLInstruction.h"
#include "platform/Exception.h"
#include "platform/Object.h"

namespace voxa {

class IZIRUzud;

/// BeforeInstruction and BeforeInternalInstruction: the handler may set Skip.
using TBeforeInstructionEvent =
    std::function<void(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction, const Ref<IXMLCursor>& InputDoc,
                       const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& Input,
                       const Ref<IXMLCursor>& Output, bool& Skip)>;
using TBeforeInternalInstructionEvent = TBeforeInstructionEvent;
/// AfterInternalInstruction and AfterInstruction.
using TAfterInstructionEvent =
    std::function<void(TObject* Sender, const Ref<IXMLInstruction>& XMLInstruction, const Ref<IXMLCursor>& InputDoc,
                       const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& Input,
                       const Ref<IXMLCursor>& Output)>;
using TAfterInternalInstructionEvent = TAfterInstructionEvent;

/// BeforeZIRUzud: the handler may set Skip (the gram's instructions and AfterZIRUzud do not run).
using TBeforeZIRUzudEvent = std::function<void(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud,
                                               const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                                               bool& Skip)>;
/// AfterZIRUzud, OnCompensate and OnAbort.
using TAfterZIRUzudEvent = std::function<void(TObject* Sender, const Ref<IZIRUzud>& ZIRUzud,
                                              const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc)>;
using TXMLCompensateEvent = TAfterZIRUzudEvent;
using TXMLAbortEvent = TAfterZIRUzudEvent;

/// A compiled handler of some event type (a std::function), or none.
class TMethod {
 public:
  TMethod() = default;
  /// Holds Handler; an empty function gives an empty method.
  template <class R, class... A>
  TMethod(std::function<R(A...)> Handler) {  // NOLINT: converts like a Delphi method pointer
    if (Handler) handler_ = std::move(Handler);
  }

  /// True when a handler is held.
  explicit operator bool() const noexcept { return handler_.has_value(); }

  /// The handler as event type Event; an empty Event when none is held. A handler of another
  /// type raises "Invalid class typecast": the definition names a method of the wrong shape.
  template <class Event>
  Event As() const {
    if (!handler_.has_value()) return Event();
    if (const Event* handler = std::any_cast<Event>(&handler_)) return *handler;
    throw Exception("Invalid class typecast");
  }

 private:
  std::any handler_;
};

/// Finds a module's compiled handler by module and method name; an empty method when none.
using TFindEventHandler = std::function<TMethod(const std::string& ModuleName, const std::string& MethodName)>;

}  // namespace voxa
