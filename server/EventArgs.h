// The event-argument objects handed to event handlers: those of the service events (one per
// event of a BusinessService, reused from call to call) and those of the application and
// collection events. The raiser fills the values marked "in" and reads back those marked "out"
// after each handler.
#pragma once

#include <string>

#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLService.h"
#include "platform/Object.h"

namespace voxa {

// ---- service events ----

class TBeforeXMLServiceEventArgs : public TObject {
 public:
  bool Handled = false;
};

class TBeforeZIRUzudEventArgs : public TObject {
 public:
  Ref<IXMLCursor> InputDoc;
  Ref<IXMLCursor> OutputDoc;
  bool Skip = false;
};

class TBeforeInstructionEventArgs : public TObject {
 public:
  Ref<IXMLCursor> Input;
  Ref<IXMLCursor> InputDoc;
  Ref<IXMLCursor> Output;
  Ref<IXMLCursor> OutputDoc;
  bool Skip = false;
};

class TBeforeInternalInstructionEventArgs : public TBeforeInstructionEventArgs {};

class TAfterInternalInstructionEventArgs : public TObject {
 public:
  Ref<IXMLCursor> Input;
  Ref<IXMLCursor> InputDoc;
  Ref<IXMLCursor> Output;
  Ref<IXMLCursor> OutputDoc;
};

class TAfterInstructionEventArgs : public TAfterInternalInstructionEventArgs {};

class TAfterZIRUzudEventArgs : public TObject {
 public:
  Ref<IXMLCursor> InputDoc;
  Ref<IXMLCursor> OutputDoc;
};

class TBeforeXSLEventArgs : public TObject {
 public:
  Ref<IXMLCursor> OutputDoc;
};

class TAfterXSLEventArgs : public TObject {
 public:
  std::string HTML;
};

class TAfterXMLServiceEventArgs : public TObject {};

class TXMLExceptionEventArgs : public TObject {
 public:
  std::string ExceptionClass;
  std::string ExceptionMessage;
  bool Handled = false;
};

class TXMLCompensateEventArgs : public TAfterZIRUzudEventArgs {};

class TXMLAbortEventArgs : public TAfterZIRUzudEventArgs {};

// ---- application events ----

class TActionNotFoundEventArgs : public TObject {
 public:
  /// In: the action that was not found.
  std::string Action;
  /// In and out.
  bool Handled = false;
  /// Out: the action to run instead.
  std::string NewAction;
};

class TEnqueueAsyncRequestEventArgs : public TObject {
 public:
  /// In and out.
  bool Handled = false;
};

class TXMLApplicationOnExceptionEventArgs : public TObject {
 public:
  /// In and out.
  bool Handled = false;
  /// In.
  std::string ExceptionMessage;
};

// ---- collection events ----

class TXMLCollectionAfterDispatchEventArgs : public TObject {};

class TXMLCollectionBeforeDispatchEventArgs : public TObject {
 public:
  /// In and out.
  bool Handled = false;
};

class TAuthenticateEventArgs : public TObject {
 public:
  /// In and out.
  bool Handled = false;
};

class TAuthorizeEventArgs : public TObject {
 public:
  /// In and out.
  bool Handled = false;
  /// In: the action component's name.
  std::string ActionName;
};

class TByPassEventArgs : public TObject {
 public:
  /// In and out.
  bool ByPass = false;
};

class TXMLCollectionExceptionEventArgs : public TObject {
 public:
  /// In and out.
  bool Handled = false;
  /// In.
  std::string ExceptionMessage;
};

class TExecuteXMLServiceEventArgs : public TObject {
 public:
  /// In and out.
  bool Skip = false;
  /// In: the service's name.
  std::string Name;
  /// In: the service.
  Ref<IXMLService> XMLService;
};

}  // namespace voxa
