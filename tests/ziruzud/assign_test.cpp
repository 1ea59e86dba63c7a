// Assign and Copy: each source and destination of a field, SkipContainer, a field's own Skip
// (also when two fields share a name), the preparation of a bad Skip, and Copy's fields filled
// from the input document, the context and their defaults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/XMLCursor.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "tests/ziruzud/GramFixture.h"
#include "tests/ziruzud/StubApplication.h"

namespace voxa {
namespace {

// Checks Assign and Copy by running small grams and reading back what they wrote. Each test builds
// the gram's text, partly with Field(), has the fixture prepare it on a TGramCollection, then
// fills the request, the context and the stub application before calling Process() with an input
// and an output document. Results are read from the same objects: the context, the documents, the
// response's cookies and the request's session. The application must be set and the request
// replaced before a gram is prepared, which SetUp() takes care of.
Ref<IXMLCursor> Document(const std::string& Xml) {
  Ref<IXMLCursor> document = MakeRef<TXMLCursor>();
  document->LoadXML(Xml);
  return document;
}

// An Assign field element; empty properties are left out.
std::string Field(const std::string& Name, const std::string& Source, const std::string& SourceField,
                  const std::string& Value, const std::string& Destination, const std::string& Skip = "") {
  std::string xml = "<Field>";
  // Pairs each element name with a pointer to its parameter, so nothing is copied. The order here
  // is the order of the elements in the result.
  const std::pair<const char*, const std::string*> parts[] = {{"Name", &Name},   {"Source", &Source},
                                                               {"SourceField", &SourceField}, {"Value", &Value},
                                                               {"Destination", &Destination}, {"Skip", &Skip}};
  // The text goes in unescaped, so callers must not pass markup characters. For example, name T,
  // source TEMPLATE, value first and destination CONTEXT give four elements, with no SourceField
  // and no Skip.
  for (const auto& [element, text] : parts)
    if (!text->empty()) xml += std::string("<") + element + ">" + *text + "</" + element + ">";
  return xml + "</Field>\n";
}

// GoogleTest builds a new fixture for each test, so cookies, settings and context values do not
// carry over from one test to the next.
class AssignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetXMLApplication(application);
    // Replaces the collection's default request, which has neither a web request nor a response,
    // with one that is tied to the fixture's own. The cookie checks read that response.
    collection->Request = MakeRef<TXMLRequest>(&web, &response);
    // Must follow the replacement above: the context of the earlier request is not the one the
    // gram would write to.
    context = collection->Request->GetContext();
  }
  // Withdraws the application before the fixture's members go, so the next test starts without
  // this one's. GoogleTest runs this after a failed assertion as well.
  void TearDown() override { SetXMLApplication(nullptr); }

  // GramOwner can be neither copied nor moved; returning it works because the temporary is
  // constructed directly in the caller's variable.
  testing::GramOwner Gram(const std::string& Xml) { return testing::GramOwner(testing::PreparedGram(collection, Xml)); }

  Ref<testing::TStubApplication> application = MakeRef<testing::TStubApplication>();
  Ref<testing::TGramCollection> collection = MakeRef<testing::TGramCollection>();
  TWebRequest web;
  TWebResponse response;
  Ref<IXMLContext> context;
};

// Every field writes to the context, so one loop can read all results back by name. The mixed case
// of "input" and "OUTPUT" shows that case does not matter in a source's name, and ELSEWHERE and
// the empty source show that the context is the fallback.
TEST_F(AssignTest, ReadsEachSource) {
  testing::GramOwner gram = Gram(R"x(<Gram>
      <Assign Name="Read">
        <Fields>)x" +
      Field("FromInput", "input", "A", "", "CONTEXT") +
      Field("FromOutput", "OUTPUT", "B", "", "CONTEXT") +
      Field("FromCookie", "COOKIES", "Lang", "", "CONTEXT") +
      Field("FromSettings", "INITPARAMS", "VOXA_Mode", "", "CONTEXT") +
      Field("FromGlobals", "GLOBALPARAMS", "Site", "", "CONTEXT") +
      Field("FromProfile", "PROFILE", "Theme", "", "CONTEXT") +
      Field("FromSession", "SESSION", "Cart", "", "CONTEXT") +
      Field("FromTemplate", "TEMPLATE", "", "{$USER}/{$VOXA_Mode}", "CONTEXT") +
      Field("FromDocument", "XMLCURSOR", "Doc", "", "CONTEXT") +
      Field("NoDocument", "XMLCURSOR", "Missing", "", "CONTEXT") +
      Field("Defaulted", "CONTEXT", "Missing", "by {$USER}", "CONTEXT") +
      Field("FromContext", "ELSEWHERE", "A", "", "CONTEXT") +
      Field("A2", "", "A", "", "CONTEXT") +
      R"x(</Fields>
      </Assign>
    </Gram>)x");
  // These values are set after the preparation, so the test also shows that sources are read when
  // the gram runs.
  collection->Request->GetCookies().SetValue("Lang", "fr");
  application->Settings->SetValue("VOXA_Mode", "test");
  application->Values->SetValue("Site", "main");
  collection->Request->SetDocument(Document("<Profile><Theme>dark</Theme></Profile>"));
  collection->Request->SetRequestSession(Document("<VOXA_RequestSession><Cart>3</Cart></VOXA_RequestSession>"));
  // Differs from the input document's A on purpose: "in-a" or "ctx-a" tells which source answered.
  context->SetValue("A", "ctx-a");
  context->SetValue("USER", "ann");
  context->SetCursor("Doc", Document("<D><E>1</E></D>"));

  gram->Process(Document("<In><A>in-a</A></In>"), Document("<Out><B>out-b</B></Out>"));
  // In FromTemplate, USER comes from the context and VOXA_Mode from the settings, which gives
  // "ann/test". Defaulted finds no Missing in the context, so its Value is expanded instead. A
  // document read into a text value ends with a carriage return and a line feed.
  const struct {
    const char* name;
    const char* value;
  } expected[] = {{"FromInput", "in-a"},   {"FromOutput", "out-b"},     {"FromCookie", "fr"},
                  {"FromSettings", "test"}, {"FromGlobals", "main"},    {"FromProfile", "dark"},
                  {"FromSession", "3"},     {"FromTemplate", "ann/test"}, {"FromDocument", "<D><E>1</E></D>\r\n"},
                  {"NoDocument", ""},       {"Defaulted", "by ann"},    {"FromContext", "ctx-a"},
                  {"A2", "ctx-a"}};
  for (const auto& e : expected) EXPECT_EQ(context->GetValue(e.name), e.value) << e.name;

  // Without the input and output documents, the profile and the session: the context, or empty.
  collection->Request->SetDocument(nullptr);
  collection->Request->SetRequestSession(nullptr);
  // The context still holds the first run's results, such as "dark" in FromProfile, so the empty
  // values below prove that a source without an answer overwrites the old value.
  gram->Process(nullptr, nullptr);
  EXPECT_EQ(context->GetValue("FromInput"), "ctx-a");
  EXPECT_EQ(context->GetValue("FromOutput"), "");  // the context has no B
  EXPECT_EQ(context->GetValue("FromProfile"), "");
  EXPECT_EQ(context->GetValue("FromSession"), "");
  // Reading from a missing session does not create one; writing does, as the next test shows.
  EXPECT_FALSE(collection->Request->GetRequestSession());
}

TEST_F(AssignTest, WritesEachDestination) {
  testing::GramOwner gram = Gram(R"x(<Gram>
      <Assign Name="Rec">
        <Fields>)x" +
      Field("Plain", "TEMPLATE", "", "p", "") +
      Field("Out", "TEMPLATE", "", "o", "output") +
      Field("In", "TEMPLATE", "", "i", "INPUT") +
      Field("Parent", "TEMPLATE", "", "po", "PARENTOUTPUT") +
      Field("Ctx", "TEMPLATE", "", "c", "CONTEXT") +
      Field("Lang", "TEMPLATE", "", "de", "COOKIES") +
      Field("Theme", "TEMPLATE", "", "light", "PROFILE") +
      Field("Cart", "TEMPLATE", "", "4", "SESSION") +
      Field("Step", "TEMPLATE", "", "2", "SESSION") +
      Field("Again", "XMLCURSOR", "Doc", "", "XMLCURSOR") +
      Field("NotStored", "TEMPLATE", "", "x", "XMLCURSOR") +
      Field("Nodes", "XMLCURSOR", "Doc", "", "OUTPUTXML") +
      R"x(</Fields>
      </Assign>
      <Assign Name="Flat"><SkipContainer>1</SkipContainer>
        <Fields><Field><Name>Straight</Name><Source>TEMPLATE</Source><Value>s</Value></Field></Fields>
      </Assign>
      <Assign Name="AttributeIsNotRead" SkipContainer="1">
        <Fields><Field><Name>Inside</Name><Source>TEMPLATE</Source><Value>n</Value></Field></Fields>
      </Assign>
    </Gram>)x");
  const Ref<IXMLCursor> document = Document("<D><E>1</E></D>");
  context->SetCursor("Doc", document);
  const Ref<IXMLCursor> input = Document("<In/>");
  const Ref<IXMLCursor> output = Document("<Out/>");
  gram->Process(input, output);

  // Cuts off whatever precedes the root element. Plain, with no destination, and Out land in the
  // container named after the instruction, while Parent lands beside it. SkipContainer as a child
  // element removes the container; as an attribute it has no effect.
  EXPECT_EQ(output->GetXML().substr(output->GetXML().find("<Out>")),
            "<Out><Rec><Plain>p</Plain><Out>o</Out><D><E>1</E></D></Rec><Parent>po</Parent><Straight>s</Straight>"
            "<AttributeIsNotRead><Inside>n</Inside></AttributeIsNotRead></Out>\r\n");
  EXPECT_EQ(input->GetValue("In"), "i");
  EXPECT_EQ(context->GetValue("Ctx"), "c");
  // An assertion rather than an expectation, because the next lines index the first cookie.
  ASSERT_EQ(response.Cookies().size(), 1u);
  EXPECT_EQ(response.Cookies()[0].Name, "Lang");
  EXPECT_EQ(response.Cookies()[0].Value, "de");
  EXPECT_EQ(context->GetValue("Theme"), "");  // no profile document: nothing
  // The request had no session before this run: the first SESSION field creates the document and
  // the second adds to it.
  const Ref<IXMLCursor> session = collection->Request->GetRequestSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->GetXML().substr(session->GetXML().find("<VOXA")),
            "<VOXA_RequestSession><Cart>4</Cart><Step>2</Step></VOXA_RequestSession>\r\n");
  EXPECT_EQ(context->GetCursor("Again").get(), document.get());  // the same object, not a copy
  // A TEMPLATE source yields text and no document, so there is nothing to store as a cursor.
  EXPECT_FALSE(context->GetCursor("NotStored"));

  // An existing profile document is written; without output, fields go to the context.
  const Ref<IXMLCursor> profile = Document("<Profile/>");
  collection->Request->SetDocument(profile);
  gram->Process(input, nullptr);
  EXPECT_EQ(profile->GetValue("Theme"), "light");
  EXPECT_EQ(context->GetValue("Plain"), "p");
  EXPECT_EQ(context->GetValue("Out"), "o");
  EXPECT_EQ(context->GetValue("Parent"), "po");
  EXPECT_EQ(context->GetValue("Nodes"), "<D><E>1</E></D>\r\n");  // the whole document's text
}

// The two T fields carry the Skip on the first, the two U fields on the second, so a Skip looked
// up by name would give a wrong result for one of the pairs. When neither field of a pair is
// skipped, the later one wins.
TEST_F(AssignTest, EachFieldKeepsItsOwnSkipWhateverItsName) {
  testing::GramOwner gram = Gram(R"x(<Gram>
      <Assign Name="Totals">
        <Fields>)x" +
      Field("T", "TEMPLATE", "", "first", "CONTEXT", "Mode = 'VIEW'") +
      Field("T", "TEMPLATE", "", "second", "CONTEXT") +
      Field("U", "TEMPLATE", "", "u1", "CONTEXT") +
      Field("U", "TEMPLATE", "", "u2", "CONTEXT", "Mode = 'VIEW'") +
      Field("W", "TEMPLATE", "", "w", "CONTEXT", "Mode = '{$Hidden}'") +
      R"x(</Fields>
      </Assign>
    </Gram>)x");
  auto* totals = dynamic_cast<TXMLInstruction*>(gram->FindInstruction("Totals").get());
  ASSERT_TRUE(totals);
  // Of five fields, VIEW skips the first T and the second U, leaving 3; EDIT skips none; SECRET
  // skips only W, leaving 4.
  const struct {
    const char* mode;
    const char* t;
    const char* u;
    const char* w;
    int fetches;  // the fields not skipped
  } cases[] = {{"VIEW", "second", "u1", "w", 3}, {"EDIT", "second", "u2", "w", 5}, {"SECRET", "second", "u2", "", 4}};
  // The instruction's counter is not reset between runs, so the expected value is a running total:
  // 3, then 8, then 12.
  int fetches = 0;
  // Set after the preparation: W can be skipped under SECRET only if the placeholder in its Skip
  // is expanded at run time.
  context->SetValue("Hidden", "SECRET");
  for (const auto& c : cases) {
    // Clears the previous case's results. Otherwise the "w" written under EDIT would still be
    // there under SECRET, where W is skipped.
    for (const char* name : {"T", "U", "W"}) context->SetValue(name, "");
    context->SetValue("Mode", c.mode);
    gram->Process(nullptr, nullptr);
    fetches += c.fetches;
    EXPECT_EQ(context->GetValue("T"), c.t) << c.mode;
    EXPECT_EQ(context->GetValue("U"), c.u) << c.mode;
    EXPECT_EQ(context->GetValue("W"), c.w) << c.mode;
    EXPECT_EQ(totals->ProcessStats.Fetches.load(), fetches) << c.mode;
  }
}

TEST_F(AssignTest, ABadSkipFailsThePreparation) {
  try {
    // The comparison lacks its right side. PreparedGram frees the gram and passes the exception
    // on, so no owner is created.
    Gram("<Gram><Assign Name='Broken'><Fields>" + Field("T", "", "", "", "", "Mode = ") + "</Fields></Assign></Gram>");
    ADD_FAILURE() << "prepared";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Expression: Mode = "), std::string::npos) << e.Message();
  }
  // The failure is also recorded in the request's log, where the first line names the method and
  // the instruction.
  const std::vector<std::string> errors = testing::ErrorLines(*collection->Request);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "TAssign.PrepareFromDOMElement - Name=Broken");
}

// A field's name may be an attribute or a child element. Of the two C fields, the later default
// "d" wins, and D, found nowhere, still gives an empty element. The nested Assign skips its own
// container, so E lands directly in Rec.
TEST_F(AssignTest, CopyFillsANewElementFromTheInputTheContextAndTheDefaults) {
  testing::GramOwner gram = Gram(R"x(<Gram>
      <Copy Name="Rec">
        <Fields>
          <Field Name="A"/>
          <Field><Name>B</Name></Field>
          <Field Name="C" Value="old"/>
          <Field Name="C" Value="d"/>
          <Field Name="D"/>
        </Fields>
        <Assign Name="Inner"><SkipContainer>1</SkipContainer>
          <Fields><Field><Name>E</Name><Source>TEMPLATE</Source><Value>e</Value></Field></Fields>
        </Assign>
      </Copy>
    </Gram>)x");
  context->SetValue("A", "ignored");  // the input document comes first
  context->SetValue("B", "2");
  const Ref<IXMLCursor> output = Document("<Out/>");
  // B is present but empty in the input, which counts as no answer: the context's "2" is used.
  gram->Process(Document("<In><A>1</A><B/></In>"), output);
  EXPECT_EQ(output->GetXML().substr(output->GetXML().find("<Out>")),
            "<Out><Rec><A>1</A><B>2</B><C>d</C><D/><E>e</E></Rec></Out>\r\n");

  // Without an input document the context answers; without an output document Copy refuses.
  gram->Process(nullptr, output);
  // The output document is reused from the first run, so the check searches for the new content
  // instead of comparing the whole text.
  EXPECT_NE(output->GetXML().find("<Rec><A>ignored</A>"), std::string::npos);
  EXPECT_THROW(gram->Process(nullptr, nullptr), std::exception);
}

}  // namespace
}  // namespace voxa
