// A gram of 100 instructions, each setting one context value under a Skip condition that does
// not hold, prepared once and run 10,000 times, beside the same work written in C++ over the same
// request context. Prints the time per instruction of both sides as a row of the benchmark
// table and the engine's overhead per instruction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "foundation/XMLCursor.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "tests/support/StubCollection.h"
#include "ziruzud/InstructionRegistry.h"
#include "ziruzud/XMLInstruction.h"
#include "ziruzud/ZIRUzud.h"

namespace {

using namespace voxa;

constexpr int kInstructions = 100;
constexpr int kRuns = 10000;

// BenchSet: sets the context value of its Field to its Value.
class TBenchSet : public TXMLInstruction {
 public:
  static constexpr const char* ClassName = "TBenchSet";
  TBenchSet() : TXMLInstruction(ClassName) {}

 protected:
  void PrepareFromDOMElementImpl(const Ref<IXMLCursor>& Element) override {
    TXMLInstruction::PrepareFromDOMElementImpl(Element);
    field_ = GetPropertyValue(Element, "Field");
    value_ = GetPropertyValue(Element, "Value");
  }
  void DoProcess(const Ref<IXMLContext>& Context, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    Context->SetValue(field_, value_);
  }

 private:
  std::string field_;
  std::string value_;
};

class TBenchCollection : public testing::TStubCollection {
 public:
  Ref<TXMLRequest> Request = MakeRef<TXMLRequest>(nullptr, nullptr);

 protected:
  Ref<IXMLRequest> GetXMLRequestImpl() override { return Request; }
};

std::string Field(int i) { return "Line_" + std::to_string(i); }

std::string GramText() {
  std::string xml = "<Gram name=\"Bench\">";
  for (int i = 0; i < kInstructions; ++i)
    xml += "<BenchSet Name=\"Set" + std::to_string(i) + "\" Field=\"" + Field(i) + "\" Value=\"v\" Skip=\"Mode = 'SKIP'\"/>";
  return xml + "</Gram>";
}

void Setup() {
  static const bool done = [] {
    HostSetup();
    RegisterZIRUzudInstructions();
    RegisterClass<TBenchSet>();
    return true;
  }();
  (void)done;
}

void GramRun(benchmark::State& state) {
  Setup();
  const auto collection = MakeRef<TBenchCollection>();
  collection->Request->GetContext()->SetValue("Mode", "EDIT");
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  document->LoadXML(GramText());
  Ref<TZIRUzud> gram = MakeRef<TZIRUzud>();
  gram->SetEventPrefix("Bench");
  gram->Prepare(collection, document);
  const Ref<IXMLCursor> input = MakeRef<TXMLCursor>(), output = MakeRef<TXMLCursor>();
  voxa::bench::Measure(state, "gram", 0, [&] { gram->Process(input, output); });
  if (collection->Request->GetContext()->GetValue(Field(kInstructions - 1)) != "v")
    state.SkipWithError("the gram did not run");
  gram->Free();
}

void HandWritten(benchmark::State& state) {
  Setup();
  const auto collection = MakeRef<TBenchCollection>();
  const Ref<IXMLContext> context = collection->Request->GetContext();
  context->SetValue("Mode", "EDIT");
  std::vector<std::string> fields;
  for (int i = 0; i < kInstructions; ++i) fields.push_back(Field(i));
  voxa::bench::Measure(state, "c++", 0, [&] {
    const Ref<IXMLContext> current = collection->Request->GetContext();
    for (const std::string& field : fields)
      if (!(current->GetValue("Mode") == "SKIP")) current->SetValue(field, "v");
  });
}

BENCHMARK(GramRun)->Iterations(kRuns)->Repetitions(3);
BENCHMARK(HandWritten)->Iterations(kRuns)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto& seconds = voxa::bench::SecondsPerRun();
  const auto gram = seconds.find("gram"), cpp = seconds.find("c++");
  if (gram != seconds.end() && cpp != seconds.end()) {
    const double ours = gram->second / kInstructions, floor = cpp->second / kInstructions;
    std::printf("overhead per instruction: %.3g s\n", ours - floor);
    voxa::bench::PrintRow("gram instruction (context assignment, one Skip condition)",
                          "the same assignment and test in C++", ours, floor, "s/item", voxa::bench::kNoGoal);
  }
  benchmark::Shutdown();
  return 0;
}
