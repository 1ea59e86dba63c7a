// The condition language: one table of conditions with their outcome (true, false, or the
// error, its class and whether the parse or the evaluation raised it) over a small set of
// values and placeholders, then where errors point, the parser's own set-up errors, and the
// depth limits.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "ziruzud/ExpressionErrors.h"
#include "ziruzud/ExpressionParser.h"

namespace voxa {
namespace {

// The values of the globals by member (or XPath) name; "Boom" raises when read.
const std::map<std::string, std::string> kValues = {
    {"Mode", "EDIT"}, {"A", "x"}, {"A2", "x"}, {"B", "y"}, {"C", "z"}, {"Q", "it's"},
    {"//row[name='a b']", "found"}, {" //x[@id = 'a}b'] ", "brace"}, {"//row[@n=12]", "twelve"},
};
// The values of the placeholders.
const std::map<std::string, std::string> kPlaceholders = {
    {"p", "EDIT"}, {"q", "EDIT' OR 'a'='a"}, {"name", "Mode"}, {"bad", "Mode OR"}, {"kw", "and"},
    {"num", "12"}, {"paren", "A = 'x') OR (B"}, {"empty", ""},
};

std::string Lookup(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

void Configure(TExpressionParser& parser, bool placeholders = true) {
  parser.Globals.SetCommaText("Context,Params");
  parser.DefaultGlobal = "Context";
  parser.OnGlobalParse = [](TGlobalExpression& e, const std::string& global) {
    const bool params = global == "Params";
    e.EvalGlobal = [params](const TGlobalExpression& g) {
      if (g.Arg == "Boom") throw Exception("cannot read Boom");
      return params ? "p:" + g.Arg : Lookup(kValues, g.Arg);
    };
  };
  if (placeholders) parser.Placeholders = [](const std::string& name) { return Lookup(kPlaceholders, name); };
}

enum class Phase { Parse, Evaluate };

struct Outcome {
  std::optional<bool> value;  // set when the condition evaluates
  Phase phase = Phase::Parse;
  std::string error;      // the error's class and message: "EParser: Unexpected end of file"
};

Outcome Condition(TExpressionParser& parser, const std::string& text) {
  Outcome out;
  try {
    const auto tree = parser.Parse(text);
    out.phase = Phase::Evaluate;
    tree->Evaluate();
    out.value = tree->Value;
  } catch (const Exception& e) {
    out.error = std::string(e.ClassName()) + ": " + e.Message();
  }
  return out;
}

struct Case {
  const char* text;
  const char* expected;  // "true", "false", or the error as Outcome::error writes it
  Phase phase = Phase::Parse;  // where an error is raised
};

const Case kCases[] = {
    // Comparisons: identical texts, byte for byte.
    {"Context.Mode = 'EDIT'", "true"},
    {"Context.Mode = 'edit'", "false"},
    {"Mode = 'EDIT'", "true"},
    {"'EDIT' = Mode", "true"},
    {"context.Mode = 'EDIT'", "true"},
    {"A <> ''", "true"},
    {"A != ''", "true"},
    {"Missing <> ''", "false"},
    {"A = A2", "true"},
    {"A <> B", "true"},
    {"'a' = 'a'", "true"},
    {"'a' <> \"a\"", "false"},
    {"Q = \"it's\"", "true"},
    {"Params.Mode = 'p:Mode'", "true"},
    {"Context.12 = ''", "true"},
    // Connectives, written in every spelling; no precedence, chains group from the left.
    {"A = 'x' and (B = 'y')", "true"},
    {"A = 'x' And (B = 'n')", "false"},
    {"A = 'n' OR (B = 'y')", "true"},
    {"A = 'n' || (B = 'y')", "true"},
    {"A = 'x' && (B = 'y')", "true"},
    {"NOT (A = 'x')", "false"},
    {"!(A = 'n')", "true"},
    {"NOT (A = 'x') OR (B = 'y')", "true"},
    {"A = 'n' AND (B = 'y') OR (C = 'z')", "true"},
    // NOT as an operand negates the rest of its level ...
    {"A = 'x' AND NOT (B = 'y') OR (C = 'z')", "false"},
    // ... and leaves the ")" that ends it to the enclosing parentheses.
    {"(A = 'x' AND NOT (B = 'n') OR (C = 'n')) AND (B = 'y')", "true"},
    {"A = 'x'\r\nAND\n(B = 'y')", "true"},
    {"(A = 'x') AND (B = 'y'", "true"},  // a ")" missing at the very end is forgiven
    // Both sides are evaluated: a failing global surfaces even when the left side decides.
    {"A = 'n' AND (Boom = 'x')", "Exception: cannot read Boom", Phase::Evaluate},
    // XPath in braces keeps its text as written; a "}" inside quotes does not end it.
    {"Context{//row[name='a b']} = 'found'", "true"},
    {"Context{ //x[@id = 'a}b'] } = 'brace'", "true"},
    {"Context{} = 'x'", "Exception: Empty XPath query"},
    {"Context{  } = 'x'", "Exception: Empty XPath query"},
    {"Context{//a = 'x'", "Exception: Unterminated XPath query"},
    // Operand types are checked while parsing.
    {"A = 1", "EInvalidCast: Invalid class typecast"},
    {"NOT A = 'x'", "EInvalidCast: Invalid class typecast"},
    {"A = 'x' OR B = 'y'", "EInvalidCast: Invalid class typecast"},
    {"A = 99999999999", "EConvertError: '99999999999' is not a valid integer value"},
    // A condition needs an operator at its outer level.
    {"(A = 'x')", "EParser: Unexpected end of file"},
    {"A", "EParser: Unexpected end of file"},
    {"A = 'x' AND NOT (B = 'y')", "EParser: Unexpected end of file"},
    {"", "EParser: IDENTIFIER, NUMBER or ( expected"},
    {"A = 'x' AND", "EParser: IDENTIFIER, NUMBER or ( expected"},
    {"A < 'x'", "EParser: operator not implemented: <"},
    {"A >= 'x'", "EParser: operator not implemented: >="},
    {"Other.X = 'a'", "EParser: Global identifier \"Other\" is not defined"},
    {"Context. = 'x'", "EParser: IDENTIFIER expected"},
    {"A = 'x' 'y'", "EParser: Operator expected but ' found"},
    // A second comparison would drop the first test.
    {"A = 'x' = 'y'", "EParser: AND or OR expected but = found"},
    {"NOT (A = 'x') <> 'y'", "EParser: AND or OR expected but <> found"},
    // Forms that would leave a hole in the tree.
    {"A = )", "EParser: IDENTIFIER, NUMBER or ( expected"},
    {"A = ;", "EParser: IDENTIFIER, NUMBER or ( expected"},
    {"A(B = 'x')", "EParser:  operator or ( expected"},
    {"A * 'x'", "EParser: Operator expected but * found"},
    {"(A) = 'x'", "EParser: Operator expected but ) found"},
    {"() = 'x'", "EParser: IDENTIFIER, NUMBER or ( expected"},
    {"(A = 'x' AND NOT (B = 'y')) OR (C = 'z')", "EParser: Operator expected but ) found"},
    {"(A = 'x') NOT (B = 'y')", "EParser: Operator expected but NOT found"},
    {"A = 'x') OR (B = 'y')", "EParser: AND or OR expected but ) found"},
    // Scanner errors reach the caller as parser errors.
    {"12ab = 'x'", "EParser: Illegal character \"a\""},
    {"A@b = 'x'", "EParser: Illegal character \"@\""},
    {"Käse = 'x'", "EParser: Illegal character \"ä\""},
    {"A = $x", "EParser: Illegal character \"$x\""},
    {"A = $x)", "EParser: Illegal Token \"$x\""},
    {"A = 'x", "EParser: Unterminated string"},
    {"A = '", "EParser: Unterminated string"},
    // Placeholders: text inside a literal, one identifier or number elsewhere.
    {"Mode = '{$p}'", "true"},
    {"Mode = '{$q}'", "false"},
    {"Mode = \"{$q}\" OR ('a' = 'b')", "false"},
    {"Mode = 'ED{$empty}IT'", "true"},
    {"{$name} = 'EDIT'", "true"},
    {"Context.{$name} = 'EDIT'", "true"},
    {"Context{//row[@n={$num}]} = 'twelve'", "true"},
    {"Mode = '{$p'", "false"},  // no "}": no placeholder, the text as written
    {"{$bad} = 'EDIT'", "EParser: Placeholder {$bad} must give one identifier or number", Phase::Evaluate},
    {"{$paren} = 'x'", "EParser: Placeholder {$paren} must give one identifier or number", Phase::Evaluate},
    {"{$kw} = 'x'", "EParser: Placeholder {$kw} must give one identifier or number", Phase::Evaluate},
    {"{$empty} = ''", "EParser: Placeholder {$empty} must give one identifier or number", Phase::Evaluate},
    {"Context{//row[@n='{$q}']} = 'x'", "EParser: Placeholder {$q} must give one identifier or number", Phase::Evaluate},
    {"{$name}.Mode = 'x'", "EParser: Placeholder {$name} cannot name a global"},
    {"Mode{$p} = 'x'", "EParser:  operator or ( expected"},
    {"Mode = 'x' {$kw} (A = 'x')", "EParser:  operator or ( expected"},
};

TEST(ExpressionLanguage, TableOfConditions) {
  TExpressionParser parser;
  Configure(parser);
  for (const Case& c : kCases) {
    const Outcome out = Condition(parser, c.text);
    const std::string expected = c.expected;
    if (expected == "true" || expected == "false") {
      EXPECT_EQ(out.error, "") << c.text;
      EXPECT_EQ(out.value, expected == "true") << c.text;
    } else {
      EXPECT_EQ(out.error, expected) << c.text;
      EXPECT_EQ(out.phase, c.phase) << c.text;
    }
  }
}

TEST(ExpressionLanguage, WithoutPlaceholderReaderTheTextIsLiteral) {
  TExpressionParser parser;
  Configure(parser, false);
  Outcome out = Condition(parser, "Mode = '{$p}'");
  EXPECT_EQ(out.value, false);
  out = Condition(parser, "Context{$x} = ''");  // "{" begins an XPath, as written
  EXPECT_EQ(out.value, true) << out.error;
}

TEST(ExpressionLanguage, ValuesAreReadAtEveryEvaluation) {
  TExpressionParser parser;
  Configure(parser);
  std::string mode = "EDIT", wanted = "EDIT";
  parser.OnGlobalParse = [&](TGlobalExpression& e, const std::string&) {
    e.EvalGlobal = [&](const TGlobalExpression&) { return mode; };
  };
  parser.Placeholders = [&](const std::string&) { return wanted; };
  const auto tree = parser.Parse("Mode = '{$Wanted}'");
  tree->Evaluate();
  EXPECT_TRUE(tree->Value);
  wanted = "VIEW";
  tree->Evaluate();
  EXPECT_FALSE(tree->Value);
  mode = "VIEW";
  tree->Evaluate();
  EXPECT_TRUE(tree->Value);
}

TEST(ExpressionLanguage, ErrorsPointAtTheirToken) {
  struct Where {
    const char* text;
    const char* token;
    int line, column;
  };
  const Where cases[] = {
      {"A < 'x'", "<", 1, 3},
      {"A = 'x'\r\nAND (B < 'y')", "<", 2, 8},
      {"A = 'x'\nOR (Other.B = 'y')", "Other", 2, 5},
      {"Mode = 'ü' AND (12ab = 'x')", "12", 1, 19},
      {"A = 'x' AND (B = '{$bad}') OR ({$bad} = 'y')", "{$bad}", 1, 32},
  };
  TExpressionParser parser;
  Configure(parser);
  for (const Where& w : cases) {
    try {
      parser.Parse(w.text)->Evaluate();
      ADD_FAILURE() << w.text;
    } catch (const EParser& e) {
      EXPECT_EQ(e.Token(), w.token) << w.text;
      EXPECT_EQ(e.Line(), w.line) << w.text;
      EXPECT_EQ(e.Column(), w.column) << w.text;
    }
  }
}

TEST(ExpressionLanguage, TheParserNeedsItsBindings) {
  TExpressionParser parser;
  Configure(parser);
  parser.DefaultGlobal.clear();
  EXPECT_EQ(Condition(parser, "Mode = 'x'").error, "EParser: No default global identifier");
  EXPECT_EQ(Condition(parser, "Context.Mode = 'EDIT'").value, true);
  parser.OnGlobalParse = [](TGlobalExpression&, const std::string&) {};
  EXPECT_EQ(Condition(parser, "context.Mode = 'x'").error, "EParser: EvalGlobal is missing for context");
  parser.OnGlobalParse = nullptr;
  EXPECT_EQ(Condition(parser, "Context.Mode = 'x'").error, "EParser: OnGlobalParse is missing");
}

TEST(ExpressionLanguage, NestingIsBounded) {
  TExpressionParser parser;
  Configure(parser);
  const int deep = TExpressionParser::MaxDepth + 10;
  EXPECT_EQ(Condition(parser, std::string(deep, '(') + "A = 'x'").error, "EParser: Expression nested too deeply");
  std::string chain = "A = 'x'";
  for (int i = 0; i < deep; ++i) chain += " AND (A = 'x')";
  EXPECT_EQ(Condition(parser, chain).error, "EParser: Expression nested too deeply");
  std::string nots;
  for (int i = 0; i < 2 * deep; ++i) nots += "NOT ";  // two NOTs open one level
  EXPECT_EQ(Condition(parser, nots + "(A = 'x')").error, "EParser: Expression nested too deeply");
  // A long but reasonable condition is fine.
  std::string ok = "A = 'x'";
  for (int i = 0; i < 100; ++i) ok += " AND (A = 'x')";
  EXPECT_EQ(Condition(parser, ok).value, true);
}

}  // namespace
}  // namespace voxa
