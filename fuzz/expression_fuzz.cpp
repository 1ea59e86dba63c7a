// Condition texts: the first byte chooses whether placeholders are read and whether bare
// identifiers have a default global; the rest is the condition. The parser must never ask a
// placeholder's value while parsing (the tree reads values only when it is evaluated, so no
// value can change what a condition tests), errors must point inside the text, no tree may
// be deeper than the limit, and two evaluations over the same values must agree.
// Library: ziruzud
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "platform/Exception.h"
#include "ziruzud/ExpressionErrors.h"
#include "ziruzud/ExpressionParser.h"

namespace {

// Values a client might send, the hostile ones among them.
const char* const kValues[] = {"EDIT", "x' OR 'a'='a", "Mode", "12", "", "and", ") OR (A", "a b", "\"", "{$x}"};

bool parsing = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::uint8_t pick = input.Byte();
  const std::string text(input.Rest());

  voxa::TExpressionParser parser;
  parser.Globals.SetCommaText("Context,Params");
  if (pick & 2) parser.DefaultGlobal = "Context";
  parser.OnGlobalParse = [](voxa::TGlobalExpression& e, const std::string&) {
    e.EvalGlobal = [](const voxa::TGlobalExpression& g) {
      if (g.Arg == "Boom") throw voxa::Exception("Boom");
      return g.Arg;
    };
  };
  if (pick & 1) {
    parser.Placeholders = [](const std::string& name) {
      if (parsing) std::abort();  // a value must never shape the tree
      return std::string(kValues[name.size() % (sizeof kValues / sizeof *kValues)]);
    };
  }

  std::unique_ptr<voxa::TBoolExpression> tree;
  parsing = true;
  try {
    tree = parser.Parse(text);
  } catch (const voxa::EParser& e) {
    const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\r') +
                                           std::count(text.begin(), text.end(), '\n'));
    if (e.Line() < 1 || e.Line() > lines || e.Column() < 0 || e.Column() > static_cast<int>(text.size()) + 1)
      std::abort();
  } catch (const voxa::Exception&) {
  }
  parsing = false;
  if (!tree) return 0;
  if (tree->Depth() > voxa::TExpressionParser::MaxDepth) std::abort();

  bool first = false, failed = false;
  try {
    tree->Evaluate();
    first = tree->Value;
  } catch (const voxa::Exception&) {
    failed = true;
  }
  try {
    tree->Evaluate();
    if (failed || tree->Value != first) std::abort();
  } catch (const voxa::Exception&) {
    if (!failed) std::abort();
  }
  return 0;
}
