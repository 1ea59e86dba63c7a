// A request killed from another thread while its gram runs stops before the next instruction
// with REQUEST_KILLED, and the gram's failure events run.
// Labels: threads
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/ziruzud/GramFixture.h"

namespace voxa {
namespace {

TEST(GramKill, AKillFromAnotherThreadStopsTheGramBeforeTheNextInstruction) {
  const auto collection = MakeRef<testing::TGramCollection>();
  testing::GramOwner gram(testing::PreparedGram(collection, R"x(<Gram>
      <TestCall Name="Running"/>
      <Block Name="Later"><TestCall Name="NeverRuns"/></Block>
    </Gram>)x"));
  // Two signals fix the order. The first tells the killer that an instruction is under way, the
  // second holds that instruction until Kill has returned. Without the second, Running could
  // finish first and Later might start before the kill.
  std::promise<void> running, killed;
  std::thread killer([&] {
    running.get_future().wait();
    collection->Request->Kill();
    killed.set_value();
  });
  std::vector<std::string> ran;
  testing::TTestCall::OnRun() = [&](const std::string& name) {
    ran.push_back(name);
    // Only Running takes part in the exchange. A promise can be set once, so another instruction
    // reaching this branch would throw instead of just showing up in the list.
    if (name == "Running") {
      running.set_value();
      killed.get_future().wait();
    }
  };
  bool aborted = false;
  gram->OnAbort = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
    aborted = true;
  };

  std::string failure = "no failure";
  try {
    gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The thread uses locals by reference and must be joined before they are destroyed.
  killer.join();
  testing::TTestCall::OnRun() = nullptr;

  EXPECT_EQ(failure, "REQUEST_KILLED");
  EXPECT_EQ(collection->Request->GetErrorCode(), "REQUEST_KILLED");
  EXPECT_EQ(ran, std::vector<std::string>{"Running"});
  EXPECT_TRUE(aborted);
  const std::vector<std::string> lines = testing::ErrorLines(*collection->Request);
  ASSERT_FALSE(lines.empty());
  // The innermost line comes from the instruction loop, not from an instruction.
  EXPECT_EQ(lines.front(), "TZIRUzud.ProcessXMLInstructions");
  EXPECT_EQ(lines.back(), "TZIRUzud.Process - Name=Orders - FileName=Orders.ziruzud");
}

}  // namespace
}  // namespace voxa
