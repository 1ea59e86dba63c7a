// BusinessService: an action component whose event handlers take the event's subject and one
// event-argument object, kept per event and reused from call to call; it has no stylesheet.
// WebForm: a BusinessService with the stylesheet and its two events.
//
// Thread safety: as every action component, used by one request at a time; the reused argument
// objects need no lock for that reason.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/EventArgs.h"
#include "server/XMLComponent.h"

namespace voxa {

using TBeforeXMLServiceEventHandler =
    std::function<void(const Ref<IXMLService>& XMLService, TBeforeXMLServiceEventArgs& e)>;
using TBeforeZIRUzudEventHandler = std::function<void(const Ref<IZIRUzud>& ZIRUzud, TBeforeZIRUzudEventArgs& e)>;
using TBeforeInstructionEventHandler =
    std::function<void(const Ref<IXMLInstruction>& XMLInstruction, TBeforeInstructionEventArgs& e)>;
using TBeforeInternalInstructionEventHandler =
    std::function<void(const Ref<IXMLInstruction>& XMLInstruction, TBeforeInternalInstructionEventArgs& e)>;
using TAfterInternalInstructionEventHandler =
    std::function<void(const Ref<IXMLInstruction>& XMLInstruction, TAfterInternalInstructionEventArgs& e)>;
using TAfterInstructionEventHandler =
    std::function<void(const Ref<IXMLInstruction>& XMLInstruction, TAfterInstructionEventArgs& e)>;
using TAfterZIRUzudEventHandler = std::function<void(const Ref<IZIRUzud>& ZIRUzud, TAfterZIRUzudEventArgs& e)>;
using TBeforeXSLEventHandler = std::function<void(const Ref<IXMLService>& XMLService, TBeforeXSLEventArgs& e)>;
using TAfterXSLEventHandler = std::function<void(const Ref<IXMLService>& XMLService, TAfterXSLEventArgs& e)>;
using TAfterXMLServiceEventHandler =
    std::function<void(const Ref<IXMLService>& XMLService, TAfterXMLServiceEventArgs& e)>;
using TXMLExceptionEventHandler = std::function<void(const Ref<IXMLService>& XMLService, TXMLExceptionEventArgs& e)>;
using TXMLCompensateEventHandler = std::function<void(const Ref<IZIRUzud>& ZIRUzud, TXMLCompensateEventArgs& e)>;
using TXMLAbortEventHandler = std::function<void(const Ref<IZIRUzud>& ZIRUzud, TXMLAbortEventArgs& e)>;

class BusinessService : public TCustomXMLComponent {
 public:
  using TCustomXMLComponent::TCustomXMLComponent;

  /// Clears the service's module binding (the collection sets it for configured services),
  /// then connects the dispatchers.
  void ConnectEvents() override;

  // ---- events, in their published order ----

  TBeforeXMLServiceEventHandler BeforeXMLService;
  TBeforeZIRUzudEventHandler BeforeZIRUzud;
  TBeforeInstructionEventHandler BeforeInstruction;
  TBeforeInternalInstructionEventHandler BeforeInternalInstruction;
  TAfterInternalInstructionEventHandler AfterInternalInstruction;
  TAfterInstructionEventHandler AfterInstruction;
  TAfterZIRUzudEventHandler AfterZIRUzud;
  TAfterXMLServiceEventHandler AfterXMLService;
  TXMLExceptionEventHandler OnException;
  TXMLCompensateEventHandler OnCompensate;
  TXMLAbortEventHandler OnAbort;
  /// Published by WebForm only.
  TBeforeXSLEventHandler BeforeXSL;
  TAfterXSLEventHandler AfterXSL;

  /// The published properties (DataSource, ExceptionAction, InputParams, NextAction, Scope,
  /// ZIRUzud) and the eleven events.
  static const TPublishedTable& Published();
  const char* ClassName() const noexcept override { return "BusinessService"; }

 protected:
  bool IsEventAssigned(TXMLComponentEvent Event) const override;

  // Each dispatcher: nothing without a handler; else the event's argument object (made on first
  // use) gets the received values, the handler runs, Handled or Skip goes back to the caller and
  // the argument object drops its documents.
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

 private:
  // One argument object per event, made on the event's first use.
  std::unique_ptr<TBeforeXMLServiceEventArgs> FBeforeXMLServiceArgs;
  std::unique_ptr<TBeforeXSLEventArgs> FBeforeXSLArgs;
  std::unique_ptr<TAfterXSLEventArgs> FAfterXSLArgs;
  std::unique_ptr<TAfterXMLServiceEventArgs> FAfterXMLServiceArgs;
  std::unique_ptr<TXMLExceptionEventArgs> FExceptionArgs;
  std::unique_ptr<TBeforeZIRUzudEventArgs> FBeforeZIRUzudArgs;
  std::unique_ptr<TAfterZIRUzudEventArgs> FAfterZIRUzudArgs;
  std::unique_ptr<TXMLCompensateEventArgs> FCompensateArgs;
  std::unique_ptr<TXMLAbortEventArgs> FAbortArgs;
  std::unique_ptr<TBeforeInstructionEventArgs> FBeforeInstructionArgs;
  std::unique_ptr<TBeforeInternalInstructionEventArgs> FBeforeInternalInstructionArgs;
  std::unique_ptr<TAfterInternalInstructionEventArgs> FAfterInternalInstructionArgs;
  std::unique_ptr<TAfterInstructionEventArgs> FAfterInstructionArgs;
};

/// A BusinessService with the output stylesheet and its two events.
class WebForm : public BusinessService {
 public:
  using BusinessService::BusinessService;

  /// BusinessService's table, then XSL, BeforeXSL and AfterXSL.
  static const TPublishedTable& Published();
  const char* ClassName() const noexcept override { return "WebForm"; }
};

}  // namespace voxa
