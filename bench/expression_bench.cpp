// A prepared condition, three comparisons and one placeholder, evaluated by the engine beside
// the same comparisons written in C++ over the same request context. Prints the time ratio
// (engine / C++) as a row of the benchmark table, against the goal of 5.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/SideBySide.h"
#include "foundation/WideStrings.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "ziruzud/InstructionExpressions.h"

namespace {

using namespace voxa;

const char* const kCondition = "Mode = 'EDIT' AND (Context.Lang = '{$UserLang}') AND (Status <> '')";

class TBenchInstruction : public TInstructionExpressions {
 public:
  explicit TBenchInstruction(Ref<IXMLRequest2> Request) : request_(std::move(Request)) {}

 protected:
  std::string ExpressionOwnerName() override { return "Bench"; }
  std::string ExpressionOperation() override { return ""; }
  Ref<IXMLInstruction> ExpressionInstruction() override { return nullptr; }
  Ref<IXMLRequest2> ExpressionRequest() override { return request_; }
  Ref<IXMLCursor> ExpressionOutputDoc() override { return nullptr; }
  Ref<IXMLCursor> ExpressionInputDoc() override { return nullptr; }

 private:
  Ref<IXMLRequest2> request_;
};

// A request of the application, which expands the placeholder.
Ref<IXMLRequest2> NewRequest() {
  HostSetup();
  if (!XMLApplication()) SetXMLApplication(MakeRef<TXMLApplication>(VOXA_SOURCE_DIR));
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  Ref<IXMLContext> context = request->GetContext();
  for (int i = 0; i < 30; ++i) context->SetValue("Field_" + std::to_string(i), "value " + std::to_string(i));
  context->SetValue("Mode", "EDIT");
  context->SetValue("Lang", "fr-CH");
  context->SetValue("UserLang", "fr-CH");
  context->SetValue("Status", "open");
  return request;
}

void EngineCondition(benchmark::State& state) {
  const Ref<IXMLRequest2> request = NewRequest();
  TBenchInstruction instruction(request);
  TWideStrings names;
  const auto tree = instruction.ParseProperty(kCondition, &names);
  bool result = false;
  voxa::bench::Measure(state, "engine", 0, [&] {
    result = instruction.EvaluateRule(request, *tree, nullptr, nullptr, "Skip");
    benchmark::DoNotOptimize(result);
  });
  if (!result) state.SkipWithError("the condition should hold");
}

void HandWrittenCondition(benchmark::State& state) {
  const Ref<IXMLRequest2> request = NewRequest();
  bool result = false;
  voxa::bench::Measure(state, "c++", 0, [&] {
    const Ref<IXMLContext> context = request->GetContext();
    result = context->GetValue("Mode") == "EDIT" && context->GetValue("Lang") == context->GetValue("UserLang") &&
             context->GetValue("Status") != "";
    benchmark::DoNotOptimize(result);
  });
  if (!result) state.SkipWithError("the condition should hold");
}

BENCHMARK(EngineCondition);
BENCHMARK(HandWrittenCondition);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  voxa::bench::PrintRow("prepared condition, 3 comparisons and 1 placeholder", "the same comparisons in C++", "engine",
                        "c++", 5.0);
  benchmark::Shutdown();
  return 0;
}
