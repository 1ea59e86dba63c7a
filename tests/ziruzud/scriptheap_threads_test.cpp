// One script heap used from several threads: the calls take turns, and a framework method
// that a script calls may enter the same heap again on its own thread.
// Labels: threads
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/XMLHashMap.h"
#include "ziruzud/ScriptHeap.h"

namespace voxa {
namespace {

// A framework object whose method runs a procedure of the heap it was called from.
class IReentry : public virtual IDispatch {
 public:
  VOXA_SCRIPT_MEMBER(void, RunAgain, (const std::string&, Procedure));
  static const DispatchTable& ScriptMembers() {
    static const DispatchTable table = DispatchTable().Method("RunAgain", &IReentry::RunAgain);
    return table;
  }
};

class TReentry : public TAutoIntfObject<IReentry> {
 public:
  TScriptHeap* heap = nullptr;

 protected:
  void RunAgainImpl(const std::string& Procedure) override { heap->Run("M", Procedure, {}); }
};

TEST(ScriptHeapThreads, CallsFromSeveralThreadsTakeTurns) {
  TScriptHeap heap{TScriptLimits{}};
  Ref<TXMLHashMap> context = MakeRef<TXMLHashMap>();
  Ref<TReentry> reentry = MakeRef<TReentry>();
  reentry->heap = &heap;
  heap.AddObject("Context", Ref<IDispatch>(context.get()));
  heap.AddObject("Again", Ref<IDispatch>(reentry.get()));
  heap.AddModule("M");
  heap.AddCode("M", R"JS(
    var n = 0, inner = 0;
    function Count() { n++; Again.RunAgain('Inner'); SetValue('n', String(n)); }
    function Inner() { inner++; SetValue('inner', String(inner)); })JS",
               "count.js");
  constexpr int kThreads = 4, kCalls = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) heap.Run("M", "Count", {});
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(context->GetValue("n"), std::to_string(kThreads * kCalls));
  EXPECT_EQ(context->GetValue("inner"), std::to_string(kThreads * kCalls));
}

}  // namespace
}  // namespace voxa
