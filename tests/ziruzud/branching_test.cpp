// Case and Switch: the comparisons of a test, a Case's tests and CaseMatched, and a Switch that
// runs only its first matching Case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/XMLCursor.h"
#include "tests/ziruzud/GramFixture.h"
#include "ziruzud/instructions/Branching.h"

namespace voxa {
namespace {

// Each row runs through both halves of a comparison: CaseTestOf turns the Test attribute into a
// kind of test, and CaseTestHolds applies it with the gram's text on the left. Digits get no
// special treatment, so 5 is GREATER than 10 because the character 5 sorts after 1. An empty or
// unknown Test gives a comparison that does not hold, even for equal texts.
TEST(CaseTest, ComparesTheGramsTextWithTheContextValueAsText) {
  const struct {
    const char* test;
    const char* text;
    const char* value;
    bool holds;
  } cases[] = {
      {"EQUAL", "EDIT", "EDIT", true},
      {"EQUAL", "EDIT", "edit", false},  // case counts
      {"equal", "EDIT", "EDIT", true},   // the attribute is upper-cased
      {"NOTEQUAL", "EDIT", "edit", true},
      {"NOTEQUAL", "EDIT", "EDIT", false},
      {"GREATER", "5", "10", true},  // the gram's text stands on the left, compared as text
      {"GREATER", "5", "5", false},
      {"GREATEROREQUAL", "5", "5", true},
      {"LESS", "10", "9", true},
      {"LESS", "9", "10", false},
      {"LESSOREQUAL", "9", "9", true},
      {"LESSOREQUAL", "9", "10", false},
      // UTF-16 order: U+1F600 (a surrogate pair) sorts before U+FF5E, unlike in UTF-8 bytes.
      {"LESS", "\xF0\x9F\x98\x80", "\xEF\xBD\x9E", true},
      {"", "EDIT", "EDIT", false},  // no Test: never
      {"EQUALS", "EDIT", "EDIT", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CaseTestHolds(CaseTestOf(c.test), c.text, c.value), c.holds) << c.test << " " << c.text << " " << c.value;
}

// The OnRun hook is static and outlives a single test. SetUp stores a lambda holding this
// fixture's address, so TearDown has to clear it before the fixture is destroyed.
class BranchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TTestCall::OnRun() = [this](const std::string& Name) { ran.push_back(Name); };
  }
  void TearDown() override { testing::TTestCall::OnRun() = nullptr; }

  // Only the list of names is reset. The context keeps its values from one Run to the next, so a
  // test has to set again whatever it wants changed.
  void Run(testing::GramOwner& Gram) {
    ran.clear();
    Gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
  }

  // Declared before context, whose initializer reads through collection; members are initialized
  // in the order of declaration.
  Ref<testing::TGramCollection> collection = MakeRef<testing::TGramCollection>();
  Ref<IXMLContext> context = collection->Request->GetContext();
  std::vector<std::string> ran;
};

TEST_F(BranchingTest, CaseRunsItsChildrenOnlyWhenEveryTestHolds) {
  testing::GramOwner gram(testing::PreparedGram(collection, R"x(<Gram>
      <Case Name="Edit">
        <Template>
          <!-- only elements are tests -->
          <Mode Test="EQUAL">EDIT</Mode>
          <Level Test="LESS">5</Level>
        </Template>
        <TestCall Name="Child"/>
      </Case>
    </Gram>)x"));
  // A raw pointer taken from a temporary reference, valid only while gram keeps the instruction
  // alive.
  auto* edit = dynamic_cast<TXMLInstruction*>(gram->FindInstruction("Edit").get());
  ASSERT_TRUE(edit);
  // The gram's 5 is the left operand of LESS: a Level of 7 passes (5 before 7), a Level of 3 does
  // not. The second row fails on Mode already, so Level is not evaluated.
  const struct {
    const char* mode;
    const char* level;
    bool runs;
    int fetches;  // tests evaluated
  } cases[] = {{"EDIT", "7", true, 2}, {"edit", "7", false, 1}, {"EDIT", "3", false, 2}};
  // ProcessStats is not reset between runs, so the expected count is a running total: 2, 3, then
  // 5.
  int fetches = 0;
  for (const auto& c : cases) {
    context->SetValue("Mode", c.mode);
    context->SetValue("Level", c.level);
    Run(gram);
    fetches += c.fetches;
    EXPECT_EQ(ran, c.runs ? std::vector<std::string>{"Child"} : std::vector<std::string>{}) << c.mode << c.level;
    // The second row follows a match that left 1 behind, so reading 0 shows that a failed Case
    // writes the value too.
    EXPECT_EQ(context->GetValue(CaseMatchedName), c.runs ? "1" : "0");
    EXPECT_EQ(edit->ProcessStats.Fetches.load(), fetches);
  }
}

TEST_F(BranchingTest, CaseWithAnEmptyTemplateAlwaysMatches) {
  testing::GramOwner gram(testing::PreparedGram(collection, R"x(<Gram>
      <Case Name="Always"><Template/><TestCall Name="Child"/></Case>
      <Case Name="NoChildren"/>
    </Gram>)x"));
  // Starting from 0, the final 1 has to come from the run. NoChildren stands after Always, so it
  // also shows that a Case without a Template does not set the value back to 0.
  context->SetValue(CaseMatchedName, "0");
  Run(gram);
  EXPECT_EQ(ran, std::vector<std::string>{"Child"});
  EXPECT_EQ(context->GetValue(CaseMatchedName), "1");
}

TEST_F(BranchingTest, SwitchRunsTheFirstMatchingCaseOnly) {
  testing::GramOwner gram(testing::PreparedGram(collection, R"x(<Gram>
      <Switch Name="Choose">
        <Assign Name="NotACase">
          <Fields>
            <Field><Name>Ran</Name><Source>TEMPLATE</Source><Value>1</Value><Destination>CONTEXT</Destination></Field>
          </Fields>
        </Assign>
        <Case Name="First"><Template><Mode Test="EQUAL">VIEW</Mode></Template><TestCall Name="A"/></Case>
        <Case Name="Skipped" Skip="Mode = 'EDIT'"><Template/><TestCall Name="B"/></Case>
        <Case Name="Second"><Template><Mode Test="EQUAL">EDIT</Mode></Template><TestCall Name="C"/></Case>
        <Case Name="Third"><Template><Mode Test="NOTEQUAL">VIEW</Mode></Template><TestCall Name="D"/></Case>
      </Switch>
      <TestCall Name="After"/>
    </Gram>)x"));
  // With EDIT, First fails, Skipped is passed over by its Skip condition and Second matches. Third
  // would match as well, but the Switch has stopped by then.
  context->SetValue("Mode", "EDIT");
  Run(gram);
  EXPECT_EQ(ran, (std::vector<std::string>{"C", "After"}));
  // Second matched and ran, yet the value reads 0 after the Switch, so it does not tell later
  // instructions whether a Case was chosen.
  EXPECT_EQ(context->GetValue(CaseMatchedName), "0");
  EXPECT_EQ(context->GetValue("Ran"), "");  // an instruction other than Case never runs
  auto* choose = dynamic_cast<TXMLInstruction*>(gram->FindInstruction("Choose").get());
  ASSERT_TRUE(choose);
  // The four are NotACase, First, Skipped and Second; Third is not reached.
  EXPECT_EQ(choose->ProcessStats.Fetches.load(), 4);  // up to the match, the passed-over child too

  // The first Case matching; the Case that Skip passed over matching when it runs.
  context->SetValue("Mode", "VIEW");
  Run(gram);
  EXPECT_EQ(ran, (std::vector<std::string>{"A", "After"}));
  // First fails and the Skip condition is now false, so the empty Template of Skipped matches
  // ahead of Third, which would hold too.
  context->SetValue("Mode", "NONE");
  Run(gram);
  EXPECT_EQ(ran, (std::vector<std::string>{"B", "After"}));
}

}  // namespace
}  // namespace voxa
