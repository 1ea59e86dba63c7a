// What the tests of service runs share: two gram instructions (TestNote notes its name in the
// context value "Order" and writes an element of that name into its output; TestFail fails with
// its Message), an event component that notes the collection's ExecuteXMLService, and the
// helpers that note and read the order in which handlers ran.
#pragma once

#include <mutex>
#include <string>

#include "interfaces/IXMLContext.h"
#include "server/CollectionEvents.h"
#include "server/ComponentClasses.h"
#include "server/PublishedTable.h"
#include "ziruzud/InstructionRegistry.h"
#include "ziruzud/XMLInstruction.h"

namespace voxa::testing {

/// Appends " " + Text to the context value "Order".
inline void Note(const Ref<IXMLContext>& Context, const std::string& Text) {
  const std::string order = Context->GetValue("Order");
  Context->SetValue("Order", order.empty() ? Text : order + " " + Text);
}

/// True when the context value "Stop" names Who: the handler that must stop its event.
inline bool Stops(const Ref<IXMLContext>& Context, const std::string& Who) { return Context->GetValue("Stop") == Who; }

/// TestNote: notes "gram:<Name>" and appends an element <Name> under its output.
class TTestNote : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TTestNote";
  TTestNote() : TXMLInstruction(ClassName) {}

 protected:
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>& Input, const Ref<IXMLCursor>& Output) override {
    Note(Context, "gram:" + Name);
    if (Output) Output->AppendChild(Name, "");
    TXMLInstruction::DoProcess(Context, Input, Output);
  }
};

/// TestFail: fails with its Message.
class TTestFail : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TTestFail";
  TTestFail() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    message_ = GetPropertyValue(Element, "Message");
  }
  void DoProcess(const Ref<IXMLContext>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    throw EUser(message_);
  }

 private:
  std::string message_;
};

/// An event component: notes "component:<name>" for ExecuteXMLService and sets Skip when the
/// context's "Stop" names it. Its other events do nothing.
class TNotingCollectionEvents : public TCustomXMLCollectionEvents {
 public:
  using TCustomXMLCollectionEvents::TCustomXMLCollectionEvents;
  void DoExecuteXMLService(const Ref<IXMLCollection>& Sender, TExecuteXMLServiceEventArgs& e) override {
    const Ref<IXMLContext> context = Sender->GetXMLRequest()->GetContext();
    Note(context, "component:" + GetName() + "(" + e.Name + ")");
    if (Stops(context, "component:" + GetName())) e.Skip = true;
  }
  void DoAfterDispatch(const Ref<IXMLCollection>&, TXMLCollectionAfterDispatchEventArgs&) override {}
  void DoBeforeDispatch(const Ref<IXMLCollection>&, TXMLCollectionBeforeDispatchEventArgs&) override {}
  void DoAuthenticate(const Ref<IXMLCollection>&, TAuthenticateEventArgs&) override {}
  void DoAuthorize(const Ref<IXMLCollection>&, TAuthorizeEventArgs&) override {}
  void DoByPass(const Ref<IXMLCollection>&, TByPassEventArgs&) override {}
  void DoException(const Ref<IXMLCollection>&, TXMLCollectionExceptionEventArgs&) override {}
  void DoInitialize(const Ref<IXMLCollection>&, TObject&) override {}
  const char* ClassName() const noexcept override { return "TNotingCollectionEvents"; }
  static const TPublishedTable& Published() {
    static const TPublishedTable table = TPublished<TNotingCollectionEvents>(ComponentPublished()).Table();
    return table;
  }
};

/// Registers the engine's instructions, the two test instructions and the event component class, once.
inline void RegisterServiceTestClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterZIRUzudInstructions();
    RegisterClass<TTestNote>();
    RegisterClass<TTestFail>();
    RegisterComponentClass(
        {"TNotingCollectionEvents", &NewComponent<TNotingCollectionEvents>, &TNotingCollectionEvents::Published});
  });
}

}  // namespace voxa::testing
