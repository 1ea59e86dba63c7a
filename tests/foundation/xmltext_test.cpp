// XML texts, the transfers between lists, contexts, cursors and operations, and the user identity.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include "foundation/ContextUtils.h"
#include "foundation/SoapTransfer.h"
#include "foundation/StringsUtils.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLText.h"
#include "foundation/TextUtils.h"
#include "platform/xml/XmlChars.h"

namespace voxa {
namespace {

std::vector<std::string> Items(const TWideStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.Get(i));
  return out;
}

bool WellFormed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // xmlFreeDoc accepts null, so a text that failed to parse needs no branch of its own.
  xmlFreeDoc(doc);
  return doc != nullptr;
}

TEST(XMLText, CharactersXMLForbidsAreReplacedInEveryWriter) {
  // One replacement stands for one bad sequence: the three bytes of a surrogate give a single
  // mark. In "\xC3(" the lone lead byte is replaced but the bracket after it survives, so a
  // damaged character does not swallow its neighbour.
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain \t\r\n text", "plain \t\r\n text"},
      {"line\x01x", "line" + R + "x"},
      {std::string("nul\0!", 5), "nul" + R + "!"},
      {"v\x0B\x1F", "v" + R + R},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF", R + "|" + R},         // U+FFFE, U+FFFF
      {"\xED\xA0\x80", R},                                   // a surrogate
      {"bad \xC3( \xFF", "bad " + R + "( " + R},              // not UTF-8
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + R, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + R},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XMLCharSafe(c.in), c.out) << c.in;
    // The check must agree with the replacement: it answers true exactly when the text would come
    // out unchanged.
    EXPECT_EQ(IsXMLCharSafe(c.in), c.in == c.out) << c.in;
    // The same input is placed in an attribute, in element text and in a CDATA section, since
    // these have different rules for escaping but share the set of forbidden characters.
    EXPECT_TRUE(WellFormed("<a t=\"" + XMLTextSafe(c.in) + "\">" + XMLTextSafe(c.in) + "<![CDATA[" + CDataSafe(c.in) +
                           "]]></a>"))
        << c.in;
  }
  EXPECT_EQ(XMLTextSafe("<&\">\x02"), "&lt;&amp;&quot;&gt;" + R);
  // The DOM writes only what it can read back.
  Ref<IXMLCursor> doc = NewXMLCursor();
  doc->LoadXML("<r/>");
  doc->AppendChildElement("v", "line\x01x");
  doc->SetAttribute("a", "\x0B");
  Ref<IXMLCursor> back = NewXMLCursor();
  // A parser rejects a control character such as 0x0B, so loading would throw if the DOM had
  // written one unchanged.
  back->LoadXML(doc->GetXML());
  EXPECT_EQ(back->GetValue("v"), "line" + R + "x");
}

TEST(XMLText, RemoveXmlnsAndMakeTag) {
  struct Case {
    const char* s;
    const char* expected;
  };
  // Only the default declaration goes, together with its value; declarations with a prefix stay
  // because names may still use them. The space before the attribute is left behind, hence the two
  // spaces in the first result. The match respects case.
  const Case cases[] = {
      {"<a xmlns=\"urn:x\" b=\"1\">", "<a  b=\"1\">"},
      {"<a xmlns:p=\"urn:p\"><b xmlns=\"urn:y\"/><c xmlns=\"urn:z\"/></a>", "<a xmlns:p=\"urn:p\"><b /><c /></a>"},
      {"<a xmlns=\"\">", "<a >"},
      {"<a xmlns=\"urn:open", "<a xmlns=\"urn:open"},  // unterminated: the removal stops
      {"<a Xmlns=\"x\">", "<a Xmlns=\"x\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveXmlns(c.s), c.expected) << c.s;
  // MakeTag inserts the text as it is. A caller with free text has to escape it first, or the
  // result is not well-formed.
  EXPECT_EQ(MakeTag("Name", "a<b"), "<Name>a<b</Name>");
}

TEST(XMLText, StringsToXML) {
  TWideStrings list;
  EXPECT_EQ(StringsToXML(list, "R", "I"), "<R>\r\n</R>");
  list.Add("a=1");
  list.Add("b=x]]>y");
  list.Add("q\"<&=v");
  const std::string xml = StringsToXML(list, "R", "I");
  // An item is split at its "=", the name becomes an escaped attribute and the value a CDATA
  // section. The two places need different treatment: quotes and angle brackets matter in the
  // name, but only "]]>" matters in the value. An empty list still gives the root element with its
  // line break.
  EXPECT_EQ(xml,
            "<R>\r\n"
            "\t<I name=\"a\"><![CDATA[1]]></I>\r\n"
            "\t<I name=\"b\"><![CDATA[x]]]]><![CDATA[>y]]></I>\r\n"
            "\t<I name=\"q&quot;&lt;&amp;\"><![CDATA[v]]></I>\r\n"
            "</R>");
  EXPECT_TRUE(WellFormed(xml));
}

TEST(XMLText, ExtractPlaceholders) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  // After a match the scan goes on right behind its opening "{$", not behind the closing brace.
  // That is why "{$a{$b}" yields "a{$b" and then "b". A repeated name is listed once, an opening
  // without a closing brace gives nothing, and "{$}" counts as an empty name.
  const Case cases[] = {
      {"a{$x}b{$y}{$x}", {"x", "y"}},
      {"{$a", {}},
      {"x{$}y", {""}},
      {"{$a{$b}", {"a{$b", "b"}},
      {"no placeholders", {}},
  };
  TWideStrings list;
  for (const Case& c : cases) {
    // The old item must be gone after the call, so the list is replaced and not extended.
    list.Add("stale");
    ExtractPlaceholders(c.text, list);
    EXPECT_EQ(Items(list), c.names) << c.text;
  }
}

TEST(XMLText, FreeStringsObjects) {
  int alive = 0;
  struct Counted : TObject {
    explicit Counted(int* a) : alive(a) { ++*alive; }
    ~Counted() override { --*alive; }
    int* alive;
  };
  TWideStrings list;
  list.AddObject("a", new Counted(&alive));
  list.Add("b");
  list.AddObject("c", new Counted(&alive));
  // The list holds plain pointers and the function deletes them, so no one else may own these
  // objects or use them afterwards. Items without an object are allowed, and a null list is
  // ignored.
  FreeStringsObjects(&list);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(list.GetCount(), 0);
  FreeStringsObjects(nullptr);
}

TEST(ContextUtils, ListsAndContexts) {
  Ref<TXMLContext> context = MakeRef<TXMLContext>();
  TWideStrings list;
  StringsFromContext(list, context);
  EXPECT_EQ(list.GetCount(), 0);

  list.Add("a=1");
  list.Add("novalue");
  list.Add("=x");
  list.Add("b=c=d");
  // An item is split at its first "=", so "b=c=d" keeps "c=d" as the value. Without "=", or with
  // "=" in front, the whole item becomes the name and the value is empty. ToXML and the other
  // direction therefore see "=x" as a name.
  ContextFromStrings(context, list, TValueOrigin::Client);
  EXPECT_EQ(context->GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(context->GetOriginAt(i), TValueOrigin::Client);  // what the caller named
  EXPECT_EQ(context->GetValue("a"), "1");
  EXPECT_EQ(context->IndexOf("novalue"), 1);
  EXPECT_EQ(context->GetValue("novalue"), "");
  EXPECT_EQ(context->IndexOf("=x"), 2);
  EXPECT_EQ(context->GetValue("b"), "c=d");

  Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
  profile->SetValue("novalue", "from profile");
  context->SetProfile(profile);
  context->SetValue("p", "");
  // The old list content is replaced. The local "novalue" is empty and hides the text in the
  // profile, so it comes out as "novalue=". The way back is not exact: "novalue" and "=x" both
  // gain an "=" at the end.
  StringsFromContext(list, context);  // local names, values read in layers
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a=1", "novalue=", "=x=", "b=c=d", "p="}));
  profile->SetValue("p", "P");
  context->Clear();
  // The tag alone creates a local entry with an empty value. It is enough to put the name into the
  // list and to hide "P" in the profile.
  context->SetTag("p", 1);
  StringsFromContext(list, context);
  EXPECT_EQ(Items(list), std::vector<std::string>{"p="});
}

TEST(ContextUtils, ParamsFromCursor) {
  Ref<IXMLCursor> doc = MakeRef<TXMLCursor>();
  doc->LoadXML(
      "<Params><Param><Name>a</Name><Value>1</Value></Param>"
      "<Param><Name>b</Name><Value/></Param><Param><Name>c</Name><Value>3</Value></Param></Params>");
  TWideStrings list;
  list.Add("b=old");
  list.Add("keep=k");
  // The cursor stands on the parent of the Param elements. Existing items are updated by name: the
  // empty value removes "b" and leaves "keep" alone, while "a" and "c" are appended in document
  // order.
  ParamsFromCursor(list, doc->Select("/Params"));
  EXPECT_EQ(Items(list), (std::vector<std::string>{"keep=k", "a=1", "c=3"}));  // an empty value deletes
}

TEST(ContextUtils, UserIdentityTakesServerValuesOnly) {
  // The sources are tried in the order VOXA_UserID, USER_PSN, Request.RemoteAddr, and "0" is the
  // answer when none has a server value. Each write below adds a source of higher rank, and a
  // client value under the highest name is passed over.
  Ref<TXMLContext> context = MakeRef<TXMLContext>();
  EXPECT_EQ(GetUserIdentity(context), "0");
  context->SetValue("Request.RemoteAddr", "127.0.0.1");
  EXPECT_EQ(GetUserIdentity(context), "127.0.0.1");
  context->SetValue("USER_PSN", "42");
  EXPECT_EQ(GetUserIdentity(context), "42");
  context->SetClientValue("VOXA_UserID", "admin");  // sent by the client under the same name
  EXPECT_EQ(GetUserIdentity(context), "42");
  context->SetValue("VOXA_UserID", "7");
  EXPECT_EQ(GetUserIdentity(context), "7");
}

// A scripted operation: the engine that implements ISoapOperation is not part of this library.
class TFakeOperation : public TAutoIntfObject<ISoapOperation> {
 public:
  std::vector<std::string> params{"p", "q"};
  std::vector<std::string> fields{"f", "g"};
  bool prepared = false, eof = false, failValue = false;
  std::string calls;

  // The comma operator records the call before the result is returned. The state is public so that
  // a test can script an answer and then read the log.
  bool GetPreparedImpl() override { return Note("GetPrepared"), prepared; }
  void PrepareImpl() override { Note("Prepare"), prepared = true; }
  int ParamCountImpl() override { return Note("ParamCount"), static_cast<int>(params.size()); }
  // This call leaves no trace in the log, nor do the reads of field names and values. The expected
  // logs thus fix the order of the larger steps, not of these reads. The bounds check of at()
  // turns a wrong index into an exception.
  std::string GetParamNameImpl(int Index) override { return params.at(static_cast<std::size_t>(Index)); }
  void SetParamAsStringImpl(const std::string& Name, const std::string& Value) override {
    Note("Set(" + Name + "=" + Value + ")");
  }
  void OpenImpl() override { Note("Open"); }
  int FieldCountImpl() override { return Note("FieldCount"), static_cast<int>(fields.size()); }
  bool EofImpl() override { return Note("EOF"), eof; }
  std::string GetFieldNameImpl(int Index) override { return fields.at(static_cast<std::size_t>(Index)); }
  // A failure here strikes after the operation was opened, which is the case where closing it
  // matters.
  std::string GetValueAsStringImpl(const std::string& Name) override {
    if (failValue) throw EConvertError("boom");
    return Name + "-value";
  }
  void CloseImpl() override { Note("Close"); }

 private:
  void Note(const std::string& call) { calls += call + ";"; }
};

TEST(SoapTransfer, ExecuteFillsTheContextFromTheFirstRow) {
  Ref<TFakeOperation> op = MakeRef<TFakeOperation>();
  Ref<TXMLContext> context = MakeRef<TXMLContext>();
  Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
  profile->SetValue("q", "from profile");
  context->SetProfile(profile);
  context->SetValue("p", "1");
  ExecuteSoapOperation(op, context);
  // Parameters are set by name from the context before Open, and "q" shows that they are read
  // through the layers. Close comes last, after the row has been read.
  EXPECT_EQ(op->calls, "GetPrepared;Prepare;ParamCount;Set(p=1);Set(q=from profile);Open;FieldCount;EOF;Close;");
  EXPECT_EQ(context->GetValue("f"), "f-value");
  EXPECT_EQ(context->GetValue("g"), "g-value");

  op->calls.clear();
  op->eof = true;
  // The first run left the operation prepared, so Prepare is missing from the log while the
  // parameters are set again. Without a row the fields are still written, and the values of the
  // earlier run do not remain.
  ExecuteSoapOperation(op, context);  // already prepared; no row: empty values
  EXPECT_EQ(op->calls, "GetPrepared;ParamCount;Set(p=1);Set(q=from profile);Open;FieldCount;EOF;Close;");
  // Index 1 follows directly after "p". Reading "q" from the profile did not create a local entry
  // for it.
  EXPECT_EQ(context->IndexOf("f"), 1);
  EXPECT_EQ(context->GetValue("f"), "");
}

TEST(SoapTransfer, FailuresCarryBothContextsAndStillClose) {
  Ref<TFakeOperation> op = MakeRef<TFakeOperation>();
  op->failValue = true;
  Ref<TXMLContext> context = MakeRef<TXMLContext>();
  try {
    ExecuteSoapOperation(op, context);
    FAIL();
  } catch (const EOleException& e) {
    // Each level puts its own name and a line break in front of the message it caught, so the
    // outermost function comes first and the cause last. The direct call further down carries one
    // prefix less.
    EXPECT_EQ(e.Message(), "XMLUtils.ExecuteSoapOperation - \r\nXMLUtils.FetchSoapOperation - \r\nboom");
  }
  EXPECT_NE(op->calls.find("Close;"), std::string::npos);

  try {
    FetchSoapOperation(op, context);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "XMLUtils.FetchSoapOperation - \r\nboom");
  }
}

}  // namespace
}  // namespace voxa
