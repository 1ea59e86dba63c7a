// Tests of the XML fragment updater: records, datasets, keys (fields, attributes, element names),
// operations, nested fragments, the XPath template, and values that try to change the XPath.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"
#include "tests/ziruzud/StubApplication.h"
#include "ziruzud/XMLUpdater.h"

namespace voxa {
namespace {

using testing::MessageOf;
using TItems = std::vector<std::pair<std::string, std::string>>;

// A RECORD fragment takes its values from items named fragment.field, so ORDER.NUM feeds NUM.
// Fields without an item are written as well, which is why the expected results hold an empty
// DATE.
const std::string kOrder = R"(<Fragments><Fragment><Name>ORDER</Name><Kind>RECORD</Kind>
  <Fields><Field><Name>NUM</Name></Field><Field><Name>DATE</Name></Field></Fields></Fragment></Fragments>)";

// Rows of a DATASET come from items such as LINE[1].QTY, and the number in brackets only groups
// the items of one row. Which record is changed depends on the value of ID, not on that number.
const std::string kLines = R"(<Fragments><Fragment><Name>LINE</Name><Kind>DATASET</Kind><KeyField>ID</KeyField>
  <Fields><Field><Name>ID</Name></Field><Field><Name>QTY</Name></Field></Fields></Fragment></Fragments>)";

// Differs from kLines only in that ID is an attribute, for both the lookup and the writing. An
// element ID with the same value must not match.
const std::string kAttributeKey = R"(<Fragments><Fragment><Name>LINE</Name><Kind>DATASET</Kind><KeyField>ID</KeyField>
  <Fields><Field><Name>ID</Name><Attribute>1</Attribute></Field><Field><Name>QTY</Name></Field></Fields>
  </Fragment></Fragments>)";

// No key: every insert of a row appends a record, which makes repeated rows visible.
const std::string kUnkeyed = R"(<Fragments><Fragment><Name>LINE</Name><Kind>DATASET</Kind>
  <Fields><Field><Name>QTY</Name></Field></Fields></Fragment></Fragments>)";

// Records keyed by their element name (CODE), renamed by the same value, with a CDATA note.
const std::string kNamed = R"(<Fragments><Fragment><Name>ITEM</Name><Kind>DATASET</Kind><KeyField>name()</KeyField>
  <Fields><Field><Name>name()</Name><SourceField>CODE</SourceField></Field>
  <Field><Name>NOTE</Name><CData>1</CData></Field></Fields></Fragment></Fragments>)";

// A record found by an XPath template.
const std::string kByXPath = R"(<Fragments><Fragment><Name>ORDER</Name><XPath>ORDER[NUM='{$NUM}']</XPath>
  <Fields><Field><Name>STATE</Name><Value>{$STATE}</Value></Field></Fields></Fragment></Fragments>)";

class XMLUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generator starts at 100, so the first identifier it hands out is 101, the number the
    // insert test expects.
    testing::WriteFile(generators,
                       "<Generators><Generator><Name>GENERAL</Name><Current>100</Current></Generator></Generators>");
    application->Generator = MakeRef<TVOXAGenerator>();
    application->Generator->LoadFromFile(generators.string());
    SetXMLApplication(application);
  }
  void TearDown() override { SetXMLApplication(nullptr); }

  // Runs the updater over Data (empty: an empty document) and gives the data's XML.
  std::string Run(const std::string& Definition, const std::string& Data, const TItems& Items) {
    // The items go in one by one in the given order, which matters because the updater follows
    // that order when it decides where a row begins. Values from an earlier call stay in the
    // context, so tests that call Run again first give it a new one.
    for (const auto& [name, value] : Items) context->SetClientValue(name, value);
    const Ref<IXMLCursor> fragments = MakeRef<TXMLCursor>();
    fragments->LoadXML(Definition);
    // Kept in the fixture and not in a local variable, so that a test can inspect the document
    // after Update has thrown.
    data = MakeRef<TXMLCursor>();
    // An empty string is not XML that could be parsed, so it stands for a cursor on which nothing
    // was loaded.
    if (!Data.empty()) data->LoadXML(Data);
    TXMLUpdater updater;
    updater.SetFragments(fragments);
    updater.SetData(data);
    updater.Update(context, nullptr, nullptr);
    std::string xml = data->GetRoot()->GetXML();
    while (!xml.empty() && (xml.back() == '\n' || xml.back() == '\r')) xml.pop_back();
    return xml;
  }

  testing::TempDir dir{"xmlupdater"};
  std::filesystem::path generators = dir / "Generators.xml";
  Ref<testing::TStubApplication> application = MakeRef<testing::TStubApplication>();
  Ref<IXMLContext2> context = MakeRef<TXMLHashMap>();
  Ref<IXMLCursor> data;
};

// One row of the table below. Definition is a reference to one of the constants above and makes no
// copy, while the other texts are built per row.
struct TCase {
  const char* Label;
  const std::string& Definition;
  std::string Data;
  TItems Items;
  std::string Expected;
};

// The table covers how a record is found and what is then written. With OLD_ID 7 and ID 9, the old
// key finds the record, 9 replaces its key, and QTY becomes empty because no item supplies it. A
// row with a key that matches nothing is appended, except for a delete, which leaves the document
// alone. A row with neither key nor operation is passed over.
TEST_F(XMLUpdaterTest, AppliesRecordsDatasetsKeysAndOperations) {
  const std::string line7 = "<LINE><ID>7</ID><QTY>1</QTY></LINE>";
  const std::string line8 = "<LINE><ID>8</ID><QTY>1</QTY></LINE>";
  // In the unkeyed case the items run through the indexes 1, 2 and 1. Each change of index applies
  // a row again, so three records appear. The first already holds QTY 4 because the row is read
  // whole from the context, although its QTY item comes last; the second row has no QTY and stays
  // empty.
  const TCase cases[] = {
      {"record: a mapped field is always written", kOrder, "<ORDER><NUM>1</NUM></ORDER>", {{"ORDER.NUM", "12"}},
       "<ORDER><NUM>12</NUM><DATE/></ORDER>"},
      {"record into an empty document", kOrder, "", {{"ORDER.NUM", "12"}}, "<ORDER><NUM>12</NUM><DATE/></ORDER>"},
      {"dataset: update one row, append the other", kLines, "<LINES>" + line7 + "</LINES>",
       {{"LINE[1].ID", "7"}, {"LINE[1].QTY", "2"}, {"LINE[2].ID", "8"}, {"LINE[2].QTY", "5"}},
       "<LINES><LINE><ID>7</ID><QTY>2</QTY></LINE><LINE><ID>8</ID><QTY>5</QTY></LINE></LINES>"},
      {"dataset prefix", kLines, "<LINES>" + line7 + "</LINES>",
       {{"LINES.LINE[1].ID", "7"}, {"LINES.LINE[1].QTY", "4"}},
       "<LINES><LINE><ID>7</ID><QTY>4</QTY></LINE></LINES>"},
      {"delete by key", kLines, "<LINES>" + line8 + line7 + "</LINES>",
       {{"LINE[1].VOXA_Operation", "delete"}, {"LINE[1].ID", "7"}}, "<LINES>" + line8 + "</LINES>"},
      {"delete of a missing record creates nothing", kLines, "<LINES>" + line8 + "</LINES>",
       {{"LINE[1].VOXA_Operation", "DELETE"}, {"LINE[1].ID", "7"}}, "<LINES>" + line8 + "</LINES>"},
      {"the old key finds the record, the new one is written", kLines, "<LINES>" + line8 + line7 + "</LINES>",
       {{"LINE[1].OLD_ID", "7"}, {"LINE[1].ID", "9"}}, "<LINES>" + line8 + "<LINE><ID>9</ID><QTY/></LINE></LINES>"},
      {"a row without a key and no operation does nothing", kLines, "<LINES>" + line7 + "</LINES>",
       {{"LINE[1].QTY", "3"}}, "<LINES>" + line7 + "</LINES>"},
      {"an index that is not an integer is skipped", kLines, "<LINES/>",
       {{"LINE[x].ID", "5"}, {"LINE[1.5].ID", "6"}, {"LINE[2].ID", "8"}},
       "<LINES><LINE><ID>8</ID><QTY/></LINE></LINES>"},
      {"a row applies again when the index changes between items", kUnkeyed, "<LINES/>",
       {{"LINE[1].VOXA_Operation", "INSERT"}, {"LINE[2].VOXA_Operation", "INSERT"}, {"LINE[1].QTY", "4"}},
       "<LINES><LINE><QTY>4</QTY></LINE><LINE><QTY/></LINE><LINE><QTY>4</QTY></LINE></LINES>"},
      {"an attribute key is looked up as an attribute", kAttributeKey,
       R"(<LINES><LINE><ID>7</ID></LINE><LINE ID="7"><QTY>1</QTY></LINE></LINES>)",
       {{"LINE[1].ID", "7"}, {"LINE[1].QTY", "2"}},
       R"(<LINES><LINE><ID>7</ID></LINE><LINE ID="7"><QTY>2</QTY></LINE></LINES>)"},
      {"element-name key: update keeps the content, CDATA field", kNamed, "<ITEMS><A><KEEP>1</KEEP></A></ITEMS>",
       {{"ITEM[1].CODE", "A"}, {"ITEM[1].NOTE", "a<b"}},
       "<ITEMS><A><KEEP>1</KEEP><NOTE><![CDATA[a<b]]></NOTE></A></ITEMS>"},
      {"element-name key: rename by the old key", kNamed, "<ITEMS><A><KEEP>1</KEEP></A><C/></ITEMS>",
       {{"ITEM[1].OLD_CODE", "A"}, {"ITEM[1].CODE", "B"}, {"ITEM[1].NOTE", "n"}},
       "<ITEMS><B><NOTE><![CDATA[n]]></NOTE></B><C/></ITEMS>"},
      {"XPath template finds the record", kByXPath,
       "<ORDERS><ORDER><NUM>1</NUM></ORDER><ORDER><NUM>2</NUM></ORDER></ORDERS>",
       {{"NUM", "2"}, {"STATE", "paid"}},
       "<ORDERS><ORDER><NUM>1</NUM></ORDER><ORDER><NUM>2</NUM><STATE>paid</STATE></ORDER></ORDERS>"},
      {"XPath template: a value with both quotes is a literal", kByXPath,
       R"(<ORDERS><ORDER><NUM>a'b"c</NUM></ORDER></ORDERS>)", {{"NUM", R"(a'b"c)"}, {"STATE", "paid"}},
       R"(<ORDERS><ORDER><NUM>a'b"c</NUM><STATE>paid</STATE></ORDER></ORDERS>)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new context per case, since leftover items such as LINE[2].ID would otherwise add rows to
    // the cases that follow.
    context = MakeRef<TXMLHashMap>();
    // With the element-name key, an update under the same name keeps KEEP and adds NOTE. Going
    // from the old name A to B gives a B that holds just the mapped NOTE.
    EXPECT_EQ(Run(c.Definition, c.Data, c.Items), c.Expected);
  }
}

TEST_F(XMLUpdaterTest, InsertWithoutKeyTakesTheNextGeneralIdentifier) {
  // The existing line has an empty ID and the new row has none. The two are not matched as equal
  // keys: the old line stays as it was and a new one is appended with 101.
  EXPECT_EQ(Run(kLines, "<LINES><LINE><ID></ID><QTY>1</QTY></LINE></LINES>",
                {{"LINE[1].VOXA_Operation", "INSERT"}, {"LINE[1].QTY", "3"}}),
            "<LINES><LINE><ID/><QTY>1</QTY></LINE><LINE><ID>101</ID><QTY>3</QTY></LINE></LINES>");
  // The new identifier is also stored in the context under the row's own item name, so code that
  // runs after the update can read it.
  EXPECT_EQ(context->GetValue("LINE[1].ID"), "101");

  // Without an identifier the insert fails rather than write a record without its key.
  application->Generator->SetGeneratorEnabled(false);
  context = MakeRef<TXMLHashMap>();
  EXPECT_EQ(MessageOf([&] { Run(kLines, "<LINES/>", {{"LINE[1].VOXA_Operation", "INSERT"}}); }),
            "TVOXAGenerator.NextValue - No identifier from generator GENERAL");
}

TEST_F(XMLUpdaterTest, ChildFragmentsApplyInsideTheRecordTheirParentTouches) {
  // Both orders hold a line with ID 7, so a lookup that searched the whole document would change
  // the line of the first order.
  const std::string order1 = "<ORDER><NUM>1</NUM><LINES><LINE><ID>7</ID><QTY>1</QTY></LINE></LINES></ORDER>";
  const std::string order2 = "<ORDER><NUM>2</NUM><LINES><LINE><ID>7</ID><QTY>1</QTY></LINE></LINES></ORDER>";
  // The definition is read from the source tree through a path set at build time, so the test does
  // not depend on the working directory.
  const std::string definition =
      testing::ReadFile(std::string(VOXA_SOURCE_DIR) + "/tests/ziruzud/data/updater/orders.xml");
  EXPECT_EQ(Run(definition, "<ORDERS>" + order1 + order2 + "</ORDERS>",
                {{"ORDER[1].NUM", "2"}, {"ORDER[1].LINE[1].ID", "7"}, {"ORDER[1].LINE[1].QTY", "9"},
                 {"ORDER[1].LINE[2].ID", "8"}, {"ORDER[2].NUM", "3"}}),
            "<ORDERS>" + order1 +
                "<ORDER><NUM>2</NUM><LINES><LINE><ID>7</ID><QTY>9</QTY></LINE>"
                "<LINE><ID>8</ID><QTY/></LINE></LINES></ORDER>"
                "<ORDER><NUM>3</NUM><LINES/></ORDER></ORDERS>");
}

TEST_F(XMLUpdaterTest, ValuesWithQuotesAndBracketsChangeNothingElse) {
  const std::string lines = "<LINES><LINE><ID>8</ID><QTY>1</QTY></LINE><LINE><ID>7</ID><QTY>1</QTY></LINE></LINES>";
  // Spliced into LINE[ID='...'] these would select the first line, or every element.
  EXPECT_EQ(Run(kLines, lines, {{"LINE[1].VOXA_Operation", "DELETE"}, {"LINE[1].ID", "7' or '1'='1"}}), lines);
  context = MakeRef<TXMLHashMap>();
  // The key matches no record, so a row is appended with the value as its ID. The expected text
  // cuts off the 8 characters of the closing LINES tag and puts the new line in front of it.
  EXPECT_EQ(Run(kLines, lines, {{"LINE[1].ID", "x']|//*|//LINE[ID='"}, {"LINE[1].QTY", "0"}}),
            lines.substr(0, lines.size() - 8) + "<LINE><ID>x']|//*|//LINE[ID='</ID><QTY>0</QTY></LINE></LINES>");
  // In the XPath template the value stays one literal.
  context = MakeRef<TXMLHashMap>();
  const std::string orders = "<ORDERS><ORDER><NUM>1</NUM></ORDER><ORDER><NUM>2</NUM></ORDER></ORDERS>";
  // No NUM equals the whole value, so a new ORDER is added. It has only STATE, since that is the
  // one field this fragment maps. The 9 characters cut off are the closing ORDERS tag.
  EXPECT_EQ(Run(kByXPath, orders, {{"NUM", "2' or '1'='1"}, {"STATE", "paid"}}),
            orders.substr(0, orders.size() - 9) + "<ORDER><STATE>paid</STATE></ORDER></ORDERS>");
  // An element-name key or a new name must be an XML name.
  const TItems badNames[] = {{{"ITEM[1].CODE", "A']|//*"}}, {{"ITEM[1].OLD_CODE", "A"}, {"ITEM[1].CODE", "B C"}}};
  for (const TItems& items : badNames) {
    context = MakeRef<TXMLHashMap>();
    const std::string message = MessageOf([&] { Run(kNamed, "<ITEMS><A/></ITEMS>", items); });
    EXPECT_NE(message.find("is not an XML name"), std::string::npos) << message;
    // The name is refused before the document is changed. This reads the root directly, so the
    // line end that Run strips is still there.
    EXPECT_EQ(data->GetRoot()->GetXML(), "<ITEMS><A/></ITEMS>\r\n");
  }
}

TEST(ExpandXPathTemplate, PlaceholdersBecomeLiteralsOrSingleTokens) {
  // Supplies one value for each kind of treatment: Q holds both quote characters, N is a number,
  // BAD holds XPath operators, and other names give a plain x.
  const auto read = [](const std::string& Name) {
    if (Name == "Q") return std::string("a'b\"c");
    if (Name == "N") return std::string("12");
    if (Name == "BAD") return std::string("1]|//*");
    return std::string("x");
  };
  // A literal with a placeholder is written anew, in double quotes where possible, while one
  // without keeps its own quotes. XPath 1.0 has no escape for quotes, so a'b"c is split at the
  // double quote and joined again with concat. Outside quotes the value goes in bare, as in
  // A[12]/x. The characters }{$ alone are no placeholder.
  const std::pair<std::string, std::string> cases[] = {
      {"A[B='{$X}']", "A[B=\"x\"]"},
      {"A[B='plain']", "A[B='plain']"},
      {"A[B=\"pre{$X}post\"]", "A[B=concat(\"pre\", \"x\", \"post\")]"},
      {"A[B='{$Q}']", "A[B=concat(\"a'b\", '\"', \"c\")]"},
      {"A[{$N}]/{$X}", "A[12]/x"},
      {"A[B='}{$']", "A[B='}{$']"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ExpandXPathTemplate(text, read), expected) << text;
  EXPECT_EQ(MessageOf([&] { ExpandXPathTemplate("A[{$BAD}]", read); }),
            "Placeholder {$BAD} in XPath \"A[{$BAD}]\" must give one name or number");
  // The quote that opens before the placeholder is never closed, so it is unclear where the
  // literal ends, and the template is refused as a whole.
  EXPECT_EQ(MessageOf([&] { ExpandXPathTemplate("A[B='{$X}]", read); }), "Unterminated string in XPath \"A[B='{$X}]\"");
}

TEST_F(XMLUpdaterTest, RefusesAFragmentThatContainsItself) {
  // The name A appears twice, and the second entry lies inside B, which itself lies inside A.
  // Following the containers leads from A to B and back to A, so it would never reach an outermost
  // fragment.
  const std::string loop = R"(<Fragments><Fragment><Name>A</Name><Kind>RECORD</Kind></Fragment>
    <Fragment><Name>B</Name><Kind>RECORD</Kind><Container>A</Container></Fragment>
    <Fragment><Name>A</Name><Kind>RECORD</Kind><Container>B</Container></Fragment></Fragments>)";
  // No items are given, so the refusal comes from the definition alone and does not depend on any
  // row being applied.
  EXPECT_NE(MessageOf([&] { Run(loop, "<A/>", {}); }).find("is its own container"), std::string::npos);
}

}  // namespace
}  // namespace voxa
