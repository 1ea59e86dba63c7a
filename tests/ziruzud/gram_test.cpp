// The gram without databases: its name, finding instructions by path, BeforeZIRUzud's Skip from
// a handler or through the interface, the hooks of its events, and a failed preparation that
// leaves no tree to run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ziruzud/GramFixture.h"

namespace voxa {
namespace {

using testing::GramOwner;
using testing::PreparedGram;

// The cases trace the fallback. The lower-case attribute wins over Name, an empty name counts as
// missing so "Upper" is taken, and with neither attribute the gram is called "Orders", the prefix
// its events and hooks carry.
TEST(Gram, NameComesFromTheDocumentElementElseTheEventPrefix) {
  const struct {
    const char* document;
    const char* name;
  } cases[] = {
      {R"x(<Gram name="lower" Name="Upper"/>)x", "lower"},
      {R"x(<Gram name="" Name="Upper"/>)x", "Upper"},
      {"<Gram/>", "Orders"},
  };
  for (const auto& c : cases) {
    GramOwner gram(PreparedGram(MakeRef<testing::TGramCollection>(), c.document));
    EXPECT_EQ(gram->Get_Name(), c.name) << c.document;
  }
}

TEST(Gram, FindInstructionFollowsADottedPathOfNames) {
  GramOwner gram(PreparedGram(MakeRef<testing::TGramCollection>(), R"x(<Gram>
      <Block Name="Header"/>
      <Block Name="Lines"><TestCall Name="Price"/><TestCall Name="price"/></Block>
    </Gram>)x"));
  // The path is written in a different case from the document, so matching has to ignore case at
  // both levels. Both children then fit PRICE, and the spelling of the name that comes back tells
  // which one was picked.
  const Ref<IXMLInstruction> price = gram->FindInstruction("lines.PRICE");
  ASSERT_TRUE(price);
  EXPECT_EQ(price->Get_Name(), "Price");  // the first of the name
  // A miss at either level, an unknown child or an unknown first name, gives an empty reference
  // instead of an exception, so callers must test the result.
  EXPECT_FALSE(gram->FindInstruction("Lines.Total"));
  EXPECT_FALSE(gram->FindInstruction("Header.Price"));  // Header has no children
  EXPECT_FALSE(gram->FindInstruction("Footer"));
}

TEST(Gram, BeforeZIRUzudSkipRunsNoInstructionAndNoAfterZIRUzud) {
  const struct {
    const char* what;
    bool throughInterface;
  } cases[] = {{"the handler's flag", false}, {"the gram's Skip property", true}};
  for (const auto& c : cases) {
    // A new collection for each case keeps the hooks noted by one case out of the check of the
    // next.
    const auto collection = MakeRef<testing::TGramCollection>();
    GramOwner gram(PreparedGram(collection, R"x(<Gram><TestCall Name="Work"/></Gram>)x"));
    std::vector<std::string> ran;
    testing::TTestCall::OnRun() = [&](const std::string& name) { ran.push_back(name); };
    // Both ways of skipping must end the same: the handler either sets its own flag or calls
    // Set_Skip on the gram it is handed.
    gram->OnBeforeZIRUzud = [&](TObject*, const Ref<IZIRUzud>& z, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                                bool& skip) {
      if (c.throughInterface)
        z->Set_Skip(true);
      else
        skip = true;
    };
    // The after-event writes to the same list as the instructions, so one check for an empty list
    // covers both.
    gram->OnAfterZIRUzud = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
      ran.push_back("AfterZIRUzud");
    };
    gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
    // The callback is shared by the TestCall instructions and holds a reference to the local list,
    // so it is cleared before that list goes out of scope.
    testing::TTestCall::OnRun() = nullptr;
    EXPECT_TRUE(ran.empty()) << c.what;
    // A compiled handler's Skip ends the event before its hooks.
    EXPECT_TRUE(collection->Hooks.empty()) << c.what;
  }
}

TEST(Gram, HooksRunAfterTheHandlersAndOnlyTheirOwnSkipValueCounts) {
  const struct {
    const char* what;
    bool hookSkips;
    std::vector<std::string> ran;
    std::vector<std::string> hooks;
  } cases[] = {
      {"a hook sets the value", true, {"BeforeZIRUzud"}, {"Orders.BeforeZIRUzud"}},
      {"a value left from before the event", false, {"BeforeZIRUzud", "Work", "AfterZIRUzud"},
       {"Orders.BeforeZIRUzud", "Orders.AfterZIRUzud"}},
  };
  for (const auto& c : cases) {
    const auto collection = MakeRef<testing::TGramCollection>();
    GramOwner gram(PreparedGram(collection, R"x(<Gram><TestCall Name="Work"/></Gram>)x"));
    std::vector<std::string> ran;
    testing::TTestCall::OnRun() = [&](const std::string& name) { ran.push_back(name); };
    gram->OnBeforeZIRUzud = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&,
                                bool&) { ran.push_back("BeforeZIRUzud"); };
    gram->OnAfterZIRUzud = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) {
      ran.push_back("AfterZIRUzud");
    };
    const Ref<IXMLContext> context = collection->Request->GetContext();
    // Both cases start with the skip value already set. If the gram trusted what it finds, the
    // second case would skip Work as well, and its expected run shows that an old value does not
    // count.
    context->SetValue("Orders.BeforeZIRUzud.Skip", "1");
    // The hook writes the very value that was there before, so the cases differ only in when it is
    // written: during the event it counts, before the event it does not.
    collection->OnHook = [&](const std::string& signature) {
      if (c.hookSkips && signature == "Orders.BeforeZIRUzud") context->SetValue("Orders.BeforeZIRUzud.Skip", "1");
    };
    gram->Process(MakeRef<TXMLCursor>(), MakeRef<TXMLCursor>());
    testing::TTestCall::OnRun() = nullptr;
    // With a skipping hook the list still holds BeforeZIRUzud, since the handler runs ahead of the
    // hook, but neither Work nor AfterZIRUzud follows.
    EXPECT_EQ(ran, c.ran) << c.what;
    EXPECT_EQ(collection->Hooks, c.hooks) << c.what;
  }
}

TEST(Gram, AFailedPreparationLeavesNoTreeAndNoDataSources) {
  const auto collection = MakeRef<testing::TGramCollection>();
  GramOwner gram(PreparedGram(collection, R"x(<Gram><TestSQL Name="Old" DataSource="Main"/></Gram>)x"));
  // The first preparation must have built something, or the zero counts checked below would prove
  // nothing.
  ASSERT_EQ(gram->GetRoot().GetCount(), 1);

  Ref<IXMLCursor> broken = MakeRef<TXMLCursor>();
  // A valid instruction with a new source stands before the malformed condition, so the
  // preparation could leave half a tree and the source Stock behind when it fails.
  broken->LoadXML(R"x(<Gram name="Broken"><TestSQL Name="New" DataSource="Stock"/><Block Name="Bad" Skip="A = = B"/></Gram>)x");
  EXPECT_ANY_THROW(gram->Prepare(collection, broken));
  // Neither the old tree, which would run without its transactions, nor a part of the new one.
  EXPECT_EQ(gram->GetRoot().GetCount(), 0);
  // Zero means that both Main from the old document and Stock from the new one are gone.
  EXPECT_EQ(gram->DataSources.GetCount(), 0);
  const std::vector<std::string> lines = testing::ErrorLines(*collection->Request);
  ASSERT_FALSE(lines.empty());
  // The outermost line is written last. It already carries the name of the rejected document, so
  // the name is taken before the failure is logged.
  EXPECT_EQ(lines.back(), "TZIRUzud.Prepare - Name=Broken - FileName=Orders.ziruzud");
}

}  // namespace
}  // namespace voxa
