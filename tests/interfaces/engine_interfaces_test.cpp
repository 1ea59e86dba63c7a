// The engine and server contracts: how failures cross the script-visible and the direct
// members, what scripts reach by name, compiled handlers held without their event type, and the
// process-wide application slot.
#include <gtest/gtest.h>

#include <string>

#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLApplication.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLInstruction.h"
#include "interfaces/IXMLService.h"
#include "interfaces/IZIRUzud.h"

namespace voxa {
namespace {

// An instruction whose Process and statistics getter fail with the exception that ends a request.
class TExitingInstruction : public TAutoIntfObject<IXMLInstruction2> {
 public:
  // Public so that a test can read what Set_SkipImpl stored without going through the interface
  // again.
  bool skip = false;

  // The four statistics getters are overridden directly, with no Impl method in between, so what
  // they throw reaches the caller with its class intact.
  TStats& GetAfterInstructionStats() override { throw EVOXAExit("stats"); }
  TStats& GetAfterInternalInstructionStats() override { throw EVOXAExit("stats"); }
  TStats& GetBeforeInstructionStats() override { throw EVOXAExit("stats"); }
  TStats& GetBeforeInternalInstructionStats() override { throw EVOXAExit("stats"); }

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>&) override {}
  // Runs behind Process, which turns this exception into an EOleException that keeps only the text
  // "end of request".
  void ProcessImpl(const Ref<IXMLContext>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    throw EVOXAExit("end of request");
  }
  std::string Get_NameImpl() override { return "Step1"; }
  TXMLInstruction* Get_InstanceImpl() override { return nullptr; }
  std::string Get_OperationImpl() override { return "Block"; }
  bool Get_PreserveContextImpl() override { return false; }
  bool Get_SkipImpl() override { return skip; }
  void Set_SkipImpl(bool Value) override { skip = Value; }
};

TEST(EngineInterfaces, ScriptVisibleMembersCarryTheMessageOnlyDirectOnesTheException) {
  Ref<TExitingInstruction> object = MakeRef<TExitingInstruction>();
  Ref<IXMLInstruction2> instruction = object;
  // One empty Variant for each of the three parameters of Process.
  DispatchArgs args{Variant(), Variant(), Variant()};
  // The unary plus turns each captureless lambda into a plain function pointer. Both then have one
  // type, which the braced list needs for its element type to be deduced. The first entry calls
  // Process directly, the second reaches it by name through Invoke.
  for (auto call : {+[](IXMLInstruction2& i, DispatchArgs&) { i.Process(nullptr, nullptr, nullptr); },
                    +[](IXMLInstruction2& i, DispatchArgs& a) { i.Invoke("process", DispatchKind::Method, a); }}) {
    try {
      call(*instruction, args);
      // FAIL returns from the test body, so a failure in the first call form leaves the second
      // untried.
      FAIL() << "no exception";
    } catch (const EVOXAExit&) {
      FAIL() << "the exception class crossed a script-visible member";
    } catch (const EOleException& e) {
      EXPECT_STREQ(e.what(), "end of request");
    }
  }
  EXPECT_THROW(instruction->GetAfterInstructionStats(), EVOXAExit);
}

TEST(EngineInterfaces, ScriptsReachPropertiesByNameButNotTheImplementingObject) {
  Ref<TExitingInstruction> object = MakeRef<TExitingInstruction>();
  DispatchArgs put{Variant(true)};
  // The member is declared as Skip, so this also shows that name lookup ignores case. The new
  // value travels as the only argument.
  object->Invoke("SKIP", DispatchKind::PropertyPut, put);
  EXPECT_TRUE(object->skip);
  DispatchArgs none;
  EXPECT_EQ(object->Invoke("name", DispatchKind::PropertyGet, none).AsString(), "Step1");
  // Get_InstanceImpl is implemented above, yet its property has no entry among the names scripts
  // can use.
  EXPECT_FALSE(object->HasMember("Instance"));
}

TEST(EngineInterfaces, AMethodGivesItsHandlerOnlyAsItsOwnEventType) {
  int calls = 0;
  // The handler captures calls by reference and reports its decision through the bool& parameter,
  // so it has to run while this test's locals exist.
  TMethod method = TBeforeInstructionEvent([&](TObject*, const Ref<IXMLInstruction>&, const Ref<IXMLCursor>&,
                                               const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                                               const Ref<IXMLCursor>&, bool& Skip) {
    ++calls;
    Skip = true;
  });
  ASSERT_TRUE(method);
  bool skip = false;
  // As must name the exact event type that was stored. The call passes skip by reference, so the
  // handler turns it from false to true.
  method.As<TBeforeInstructionEvent>()(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, skip);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(skip);
  try {
    // Asking a filled TMethod for another event type throws, whereas an empty one gives back an
    // empty function, as the last check shows.
    method.As<TAfterInstructionEvent>();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
  // An empty function is no handler, and no handler reads as an empty function of any type.
  EXPECT_FALSE(TMethod(TAfterInstructionEvent()));
  EXPECT_FALSE(TMethod().As<TAfterInstructionEvent>());
}

}  // namespace
}  // namespace voxa
