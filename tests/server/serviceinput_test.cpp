// A service's input document: flat and nested pivots of the request context, the XML text posted
// in one value (parsed without DTDs or entities), the context document and where each comes from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/XMLHashMap.h"
#include "tests/server/ServiceDocumentFixture.h"

namespace voxa {
namespace {

using testing::ServiceDocumentTest;
using Values = std::vector<std::pair<std::string, std::string>>;

const std::string kInputData = std::string(VOXA_SOURCE_DIR) + "/tests/server/data/input";

class ServiceInputTest : public ServiceDocumentTest {};

TEST_F(ServiceInputTest, PivotsFlatRowValuesIntoRowElements) {
  struct Case {
    const char* rows;
    Values values;
    const char* expected;
  };
  const Case cases[] = {
      {"ITEM",
       {{"ITEM[1].NAME", "a"}, {"ITEM[1].QTY", "2"}, {"ITEM[2].NAME", "b"}},
       "<Context><ITEM><NAME>a</NAME><QTY>2</QTY></ITEM><ITEM><NAME>b</NAME></ITEM></Context>"},
      // A new row whenever the index differs from the previous value's, in stored order.
      {"ITEM",
       {{"ITEM[1].A", "1"}, {"ITEM[2].A", "2"}, {"ITEM[1].B", "3"}},
       "<Context><ITEM><A>1</A></ITEM><ITEM><A>2</A></ITEM><ITEM><B>3</B></ITEM></Context>"},
      {"ITEM",
       {{"ITEM[7].A", "x"}, {"ITEM[3].A", "y"}},
       "<Context><ITEM><A>x</A></ITEM><ITEM><A>y</A></ITEM></Context>"},
      // Each row name in turn, all of the first one's rows first.
      {"ITEM, ,LINE",
       {{"LINE[1].Q", "1"}, {"ITEM[1].A", "x"}, {"LINE[2].Q", "2"}},
       "<Context><ITEM><A>x</A></ITEM><LINE><Q>1</Q></LINE><LINE><Q>2</Q></LINE></Context>"},
      // Attributes, and text that is markup.
      {"ITEM",
       {{"ITEM[1].@id", "7"}, {"ITEM[1].NOTE", "<b>&amp;"}},
       "<Context><ITEM id=\"7\"><NOTE>&lt;b&gt;&amp;amp;</NOTE></ITEM></Context>"},
      // Names that are no row values are ignored, never errors.
      {"ITEM",
       {{"ITEM[x].A", "1"},
        {"ITEM[1", "2"},
        {"ITEM[].A", "3"},
        {"ITEM[-1].A", "4"},
        {"ITEM[1].A B", "5"},
        {"ITEM[1].LINE[1].Q", "6"},
        {"ITEM[1].", "7"},
        {"ITEM[1].@xmlns", "urn:x"},
        {"ITEM[1].a:b", "8"},
        {"ITEM[1].B\xCE\xA2", "8"},  // U+03A2 is no letter of a name
        {"ITEM[1].C\xEF\xBB\xBF", "8"},
        {"ITEM[1].D\xFF", "8"},  // no UTF-8
        {"ITEM[12345678901].A", "9"},
        {"OTHER[1].A", "10"},
        {"ITEM[1].A", "ok"}},
       "<Context><ITEM><A>ok</A></ITEM></Context>"},
      {"ITEM", {{"NOTHING", "here"}}, "<Context/>"},
  };
  for (const Case& c : cases) {
    Context()->Clear();
    SetValues(c.values);
    EXPECT_EQ(Body(Service->PivotContext(Context(), c.rows)), c.expected) << c.rows;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ServiceInputTest, PivotsNestedRowsAlongTheTemplate) {
  struct Case {
    const char* name;
    const char* pattern;
    Values values;
    const char* expected;
  };
  const Case cases[] = {
      // A row's fields follow the rows of its deeper levels, which are walked when the row starts.
      {"order with lines", "<ORDER><LINE/></ORDER>",
       {{"ORDER[1].NO", "7"}, {"ORDER[1].LINE[1].QTY", "1"}, {"ORDER[1].LINE[2].QTY", "2"}},
       "<Context><ORDER><LINE><QTY>1</QTY></LINE><LINE><QTY>2</QTY></LINE><NO>7</NO></ORDER></Context>"},
      {"three levels, two children", "<ORDER><LINE><TAX/></LINE><NOTE/></ORDER>",
       {{"ORDER[1].LINE[1].QTY", "1"},
        {"ORDER[1].LINE[1].TAX[1].RATE", "5"},
        {"ORDER[1].NOTE[1].TEXT", "n"},
        {"ORDER[2].LINE[1].QTY", "3"}},
       "<Context><ORDER><LINE><TAX><RATE>5</RATE></TAX><QTY>1</QTY></LINE><NOTE><TEXT>n</TEXT></NOTE></ORDER>"
       "<ORDER><LINE><QTY>3</QTY></LINE></ORDER></Context>"},
      // A deeper walk starts at its parent row's first value: the line stored before the second
      // run of order 1 belongs to the first run only.
      {"deeper walks start at the row", "<ORDER><LINE/></ORDER>",
       {{"ORDER[1].LINE[1].Q", "a"}, {"ORDER[2].NO", "x"}, {"ORDER[1].NO", "y"}},
       "<Context><ORDER><LINE><Q>a</Q></LINE></ORDER><ORDER><NO>x</NO></ORDER><ORDER><NO>y</NO></ORDER></Context>"},
      // Rows the template does not name, and names that are no row values, are ignored.
      {"ignored names", "<ORDER><LINE/></ORDER>",
       {{"ORDER[1].NOTE[1].TEXT", "n"},
        {"ORDER[1].LINE[x].Q", "1"},
        {"ORDER[1].LINE[1].A B", "2"},
        {"ORDER[y].NO", "3"},
        {"ORDER[1].LINE[1].Q", "ok"}},
       "<Context><ORDER><LINE><Q>ok</Q></LINE></ORDER></Context>"},
  };
  for (const Case& c : cases) {
    Context()->Clear();
    SetValues(c.values);
    EXPECT_EQ(Body(Service->PivotXMLContext(Context(), c.pattern)), c.expected) << c.name;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ServiceInputTest, ABadTemplateFailsWithItsLine) {
  SetValues({{"ORDER[1].NO", "7"}});
  EXPECT_ANY_THROW(Service->PivotXMLContext(Context(), "<ORDER>"));
  EXPECT_EQ(Errors(), std::vector<std::string>{"TXMLService.PivotXMLContext - Pivot=<ORDER>"});
}

TEST_F(ServiceInputTest, TheInputDocumentComesFromTheFirstSourceThatIsSet) {
  struct Case {
    const char* name;
    Values values;
    const char* expected;  // null: no input document
  };
  const Case cases[] = {
      {"nothing", {{"Other", "1"}}, nullptr},
      {"InputDoc", {{"InputDoc", "<a>1</a>"}}, "<a>1</a>"},
      {"VOXA_InputDoc", {{"VOXA_InputDoc", "<b>2</b>"}}, "<b>2</b>"},
      {"InputDoc first", {{"VOXA_InputDoc", "<b>2</b>"}, {"InputDoc", "<a>1</a>"}}, "<a>1</a>"},
      {"pivot first",
       {{"InputDoc", "<a>1</a>"}, {"VOXA_PivotXML", "<R/>"}, {"VOXA_Pivot", "ITEM"}, {"ITEM[1].A", "p"}, {"R[1].B", "q"}},
       "<Context><ITEM><A>p</A></ITEM></Context>"},
      {"template next", {{"InputDoc", "<a>1</a>"}, {"VOXA_PivotXML", "<R/>"}, {"R[1].B", "q"}},
       "<Context><R><B>q</B></R></Context>"},
  };
  for (const Case& c : cases) {
    Context()->Clear();
    SetValues(c.values);
    const Ref<IXMLCursor> input = Service->CreateInputDoc(Context());
    if (!c.expected) {
      EXPECT_EQ(input, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(input, nullptr) << c.name;
    EXPECT_EQ(Body(input), c.expected) << c.name;
  }
}

TEST_F(ServiceInputTest, AnInputTextThatDoesNotParseFailsWithItsLine) {
  Context()->SetValue("InputDoc", "<a><b></a>");
  EXPECT_ANY_THROW(Service->CreateInputDoc(Context()));
  EXPECT_EQ(Errors(), std::vector<std::string>{"TXMLService.CreateDocument.CreateInputDoc - Name=Orders"});
}

// Posted XML never loads a DTD or a file, and declares no entity: neither as the input document
// nor as a pivot template.
TEST_F(ServiceInputTest, ClientXMLLoadsNothingAndExpandsNoEntity) {
  const std::string secret = (Dir / "secret.txt").string();
  std::ofstream(secret) << "LEAKED";
  const std::string dtd = (Dir / "outside.dtd").string();
  std::ofstream(dtd) << "<!ENTITY e \"LEAKED\"><!ATTLIST a x CDATA \"LEAKED\">";
  const std::string refused[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;\">]><a>&l2;</a>",
  };
  for (const std::string& text : refused) {
    Context()->Clear();
    SetClientValue("InputDoc", text);
    EXPECT_ANY_THROW(Service->CreateInputDoc(Context())) << text;
    Context()->Clear();
    SetClientValue("VOXA_PivotXML", text);
    EXPECT_ANY_THROW(Service->CreateInputDoc(Context())) << text;
  }
  // An external DTD is not read: its entity stays unknown and its default attribute unset.
  Context()->Clear();
  SetClientValue("InputDoc", "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&e;</a>");
  try {
    const Ref<IXMLCursor> input = Service->CreateInputDoc(Context());
    EXPECT_EQ(input->GetXML().find("LEAKED"), std::string::npos) << input->GetXML();
  } catch (const Exception&) {
  }
}

TEST_F(ServiceInputTest, TheContextDocumentHoldsTheOwnValuesInStoredOrder) {
  Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
  profile->SetValue("FromProfile", "9");
  Supports<IXMLContext3>(Context())->SetProfile(profile);
  SetValues({{"B", "1"}, {"ITEM[1].A", "2"}, {"x y", "<&>"}, {"C\xCE\xA2", "left out"}, {"A", ""}});
  EXPECT_EQ(Body(Service->CreateContextXMLDOMDocument(Context())),
            "<Context><B>1</B><ITEM_1_.A>2</ITEM_1_.A><x_y>&lt;&amp;&gt;</x_y><A/></Context>");
}

TEST_F(ServiceInputTest, TheInputStylesheetReshapesTheInputOrTheContextDocument) {
  Ref<IXMLCursor> none;
  EXPECT_EQ(Service->PreXSLProcessing(none, Context()), nullptr);
  Ref<IXMLCursor> given = MakeRef<TXMLCursor>();
  given->LoadXML("<Order><Line/><Line/><Note/></Order>");
  EXPECT_EQ(Service->PreXSLProcessing(given, Context()), given);

  Service->SetBaseDir(kInputData);
  Service->SetPreXSL("/CountValues.xsl");
  EXPECT_EQ(Body(Service->PreXSLProcessing(given, Context())),
            "<Input count=\"3\"><Name>Line</Name><Name>Line</Name><Name>Note</Name></Input>");
  // Without an input document the stylesheet sees the context document.
  SetValues({{"A", "1"}, {"B", "2"}});
  EXPECT_EQ(Body(Service->PreXSLProcessing(none, Context())),
            "<Input count=\"2\"><Name>A</Name><Name>B</Name></Input>");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ServiceInputTest, AnInputStylesheetThatGivesNoDocumentFailsWithItsLines) {
  Service->SetBaseDir(kInputData);
  Service->SetPreXSL("Text.xsl");
  EXPECT_ANY_THROW(Service->PreXSLProcessing(nullptr, Context()));
  EXPECT_EQ(Errors(), (std::vector<std::string>{"TXMLService.PreXSLProcessing - LoadXML - Name=Orders",
                                                "TXMLService.CreateDocument.PreXSLProcessing - Name=Orders"}));
}

// The run clears VOXA_Pivot and InputDoc: a service called again in the same request builds no
// input document from them.
TEST_F(ServiceInputTest, ASecondRunInTheRequestDoesNotPivotAgain) {
  std::vector<std::string> inputs;
  Service->OnBeforeZIRUzud = [&](TObject*, const Ref<IZIRUzud>&, const Ref<IXMLCursor>& InputDoc,
                                 const Ref<IXMLCursor>&, bool&) { inputs.push_back(InputDoc ? Body(InputDoc) : "none"); };
  SetValues({{"VOXA_Pivot", "ITEM"}, {"ITEM[1].A", "x"}});
  Service->CreateDocument(nullptr, nullptr);
  Service->CreateDocument(nullptr, nullptr);
  Context()->SetValue("InputDoc", "<a/>");
  Service->CreateDocument(nullptr, nullptr);
  Service->CreateDocument(nullptr, nullptr);
  EXPECT_EQ(inputs, (std::vector<std::string>{"<Context><ITEM><A>x</A></ITEM></Context>", "none", "<a/>", "none"}));
  EXPECT_EQ(Context()->GetValue("VOXA_Pivot"), "");
}

}  // namespace
}  // namespace voxa
