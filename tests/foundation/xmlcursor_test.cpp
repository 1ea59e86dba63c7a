// The XML document cursor: positioning, selection, reading and writing, element creation,
// copying, loading, saving, printing, statistics and script access.
// Labels: threads
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Stats.h"
#include "foundation/XMLCursor.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::FailureOf;
using testing::ReadFile;
using testing::TempDir;

namespace fs = std::filesystem;

// Ends in a slash, so a file name can follow directly; the backslash case in
// LoadsFilesAndReportsFailures cuts that slash off again.
const std::string kData = std::string(VOXA_SOURCE_DIR) + "/tests/foundation/data/";

// Returns a cursor standing on the document element. A parse failure from LoadXML passes straight
// through, so malformed text can be tested by calling this inside FailureOf.
Ref<IXMLCursor> Parse(const std::string& xml) {
  Ref<IXMLCursor> c = NewXMLCursor();
  c->LoadXML(xml);
  return c;
}

// Three orders whose ids run one ahead of the zero-based cursor index: MoveTo(1) reaches id 2, as
// does the one-based XPath order[2]. The expected messages with "/3" depend on this count.
const char* kOrders =
    "<orders><order id=\"1\"><item>Wheel</item></order><order id=\"2\"><item>Tyre</item></order>"
    "<order id=\"3\"><item>Seat</item></order></orders>";

// Without a document, reads give empty results and moves and writes do nothing instead of
// throwing. Select still returns a cursor object, so callers can chain on it without a null check.
TEST(XMLCursor, NewCursorIsEmptyAndHarmless) {
  const TempDir dir{"xmlcursor_test"};
  Ref<IXMLCursor> c = NewXMLCursor();
  EXPECT_TRUE(c->GetEOF());
  EXPECT_EQ(c->GetCount(), 0);
  EXPECT_EQ(c->GetIndex(), -1);
  EXPECT_EQ(c->GetValue("anything"), "");
  EXPECT_EQ(c->GetName(), "");
  EXPECT_EQ(c->GetXML(), "");
  EXPECT_FALSE(c->GetRoot());
  Ref<IXMLCursor> s = c->Select("//x");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->GetEOF());
  EXPECT_FALSE(s->GetDOMDocument());
  c->SetValue("a", "1");
  c->Next();
  c->Last();
  // With no document there is nothing to write, so Save must neither throw nor leave an empty file
  // behind.
  c->Save(dir / "never.xml");
  EXPECT_FALSE(fs::exists(dir / "never.xml"));
}

TEST(XMLCursor, AppendChildOnNewCursorMakesTheDocumentElement) {
  Ref<IXMLCursor> c = NewXMLCursor();
  Ref<IXMLCursor> root = c->AppendChild("Result", "");
  // The cursor had no document, so the call also moves it onto the new element. Compare root
  // below, which has a current node and stays where it is.
  EXPECT_EQ(c->GetName(), "Result");
  EXPECT_EQ(root->GetName(), "Result");
  EXPECT_EQ(c->GetDOMDocument(), root->GetDOMDocument());
  Ref<IXMLCursor> row = root->AppendChild("Row", "one");
  root->AppendChildElement("Row", "two");
  // The returned cursor stands on the new node within its parent's child list, so a second Row
  // added behind it leaves its index at 0.
  EXPECT_EQ(row->GetIndex(), 0);
  EXPECT_EQ(root->GetName(), "Result");  // the parent keeps its position
  EXPECT_EQ(c->GetXML(), "<Result><Row>one</Row><Row>two</Row></Result>\r\n");
  Ref<IXMLCursor> last = root->AppendChild("Row", "");
  EXPECT_EQ(last->GetIndex(), 2);
  EXPECT_EQ(last->GetCount(), 3);
}

// An empty selection differs from a new cursor: it has a document but no current node. AppendChild
// must refuse it, while on a new cursor the same call makes the document element and fails only on
// a bad name.
TEST(XMLCursor, AppendChildWithoutCurrentNodeFails) {
  Ref<IXMLCursor> empty = Parse("<a/>")->Select("b");
  ASSERT_TRUE(empty->GetDOMDocument());
  EXPECT_EQ(FailureOf([&] { empty->AppendChild("x", ""); }), "TXMLCursor.AppendChild - EOF");
  EXPECT_EQ(FailureOf([&] { empty->AppendChildElement("x", ""); }), "TXMLCursor.AppendChild - EOF");
  EXPECT_NE(FailureOf([] { NewXMLCursor()->AppendChild("1x", ""); }).find("This name may not begin with the '1'"),
            std::string::npos);
}

TEST(XMLCursor, WalksASelection) {
  Ref<IXMLCursor> orders = Parse(kOrders)->Select("order");
  std::vector<std::string> seen;
  // Next on the last item sets EOF but leaves the index at 2, which ends the loop and still lets
  // the last item be read afterwards.
  for (; !orders->GetEOF(); orders->Next()) seen.push_back(orders->GetValue("@id") + "=" + orders->GetValue("item"));
  EXPECT_EQ(seen, (std::vector<std::string>{"1=Wheel", "2=Tyre", "3=Seat"}));
  // Running past the end keeps the last item.
  EXPECT_EQ(orders->GetIndex(), 2);
  EXPECT_EQ(orders->GetValue("item"), "Seat");
  // First clears the EOF state that the loop left behind, so one cursor can be walked again.
  orders->First();
  EXPECT_FALSE(orders->GetEOF());
  orders->Last();
  EXPECT_EQ(orders->GetValue("@id"), "3");
  orders->MoveTo(1);
  EXPECT_EQ(orders->GetValue("item"), "Tyre");
  // The message gives the requested index and the count. Valid indexes run from 0 to count - 1, so
  // 3 is already outside a list of three.
  EXPECT_EQ(FailureOf([&] { orders->MoveTo(3); }), "TXMLCursor.MoveTo - Index out of range: 3/3");
  EXPECT_EQ(FailureOf([&] { orders->MoveTo(-1); }), "TXMLCursor.MoveTo - Index out of range: -1/3");
  EXPECT_TRUE(orders->GetEOF());  // a failed move leaves the cursor reset

  Ref<IXMLCursor> none = Parse(kOrders)->Select("invoice");
  none->MoveTo(5);  // an empty list never fails
  none->Last();
  EXPECT_TRUE(none->GetEOF());
  EXPECT_EQ(none->GetCount(), 0);
}

TEST(XMLCursor, StarListsEveryChildNodeUnlikeXPath) {
  Ref<IXMLCursor> p = Parse("<p>Hello <b>big</b> world<!--note--></p>");
  Ref<IXMLCursor> all = p->Select("*");
  std::vector<std::string> names;
  for (; !all->GetEOF(); all->Next()) names.push_back(all->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"#text", "b", "#text", "#comment"}));
  EXPECT_EQ(p->Select("child::*")->GetCount(), 1);
  EXPECT_EQ(p->Select("./*")->GetCount(), 1);
}

TEST(XMLCursor, RootNamespacePrefixesWorkInEveryCursor) {
  Ref<IXMLCursor> doc = Parse(
      "<env:Envelope xmlns:env=\"urn:env\" xmlns:d=\"urn:data\"><env:Body><d:Row d:no=\"7\">x</d:Row></env:Body>"
      "</env:Envelope>");
  // Both prefixes are declared on the root element. The cursor made by this Select must know them
  // as well, since the lookups below start from body and not from doc.
  Ref<IXMLCursor> body = doc->Select("env:Body");
  ASSERT_FALSE(body->GetEOF());
  EXPECT_EQ(body->GetValue("d:Row/@d:no"), "7");
  EXPECT_EQ(body->Select("d:Row")->GetName(), "d:Row");
  EXPECT_EQ(doc->GetValue("//d:Row"), "x");
  // Elements created with a declared prefix are found by it too.
  body->AppendChild("d:Row", "y");
  // Counts the parsed row and the appended one. The second is found only if AppendChild bound "d"
  // to urn:data rather than storing "d:Row" as a plain name.
  EXPECT_EQ(doc->Select("//d:Row")->GetCount(), 2);
  // An undeclared prefix is an XPath error.
  EXPECT_NE(FailureOf([&] { body->GetValue("q:Row"); }), "no failure");

  // A default namespace does not bind unprefixed names (XPath 1.0).
  Ref<IXMLCursor> dflt = Parse("<r xmlns=\"urn:x\"><a>1</a></r>");
  EXPECT_EQ(dflt->Select("a")->GetCount(), 0);
  // A star with a predicate is ordinary XPath, unlike the bare star, and local-name() ignores the
  // namespace, so the element missed above is found here.
  EXPECT_EQ(dflt->Select("*[local-name()='a']")->GetCount(), 1);
}

// Element text has its outer white space trimmed while inner spaces stay; attribute values come
// back untouched. A missing node and an empty element both read as "", so GetValue can't tell them
// apart.
TEST(XMLCursor, ReadsTextOfNodes) {
  Ref<IXMLCursor> c = Parse("<r a=\" v \"><n>  padded  </n><m>one <i>two</i> three</m><e/></r>");
  EXPECT_EQ(c->GetValue("n"), "padded");
  EXPECT_EQ(c->GetValue("m"), "one two three");
  EXPECT_EQ(c->GetValue("@a"), " v ");
  EXPECT_EQ(c->GetValue("e"), "");
  EXPECT_EQ(c->GetValue("missing"), "");
  EXPECT_EQ(c->Select("m")->GetValue("."), "one two three");
  EXPECT_EQ(c->GetValues("n"), "padded");
}

TEST(XMLCursor, XmlOfNodesAndDocuments) {
  Ref<IXMLCursor> c = Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<?pi x?>\n<r><a><b>1</b></a></r>");
  // The document element (and any top-level node) shows the whole document.
  EXPECT_EQ(c->GetXML(), "<?xml version=\"1.0\"?>\r\n<?pi x?>\r\n<r><a><b>1</b></a></r>\r\n");
  Ref<IXMLCursor> a = c->Select("a");
  EXPECT_EQ(a->GetXML(), "<a><b>1</b></a>");
  // The container is the parent element. For the document element the parent is the document
  // itself, so the two calls on c below give the same text.
  EXPECT_EQ(a->GetContainerXML(), "<r><a><b>1</b></a></r>");
  EXPECT_EQ(c->GetContainerXML(), c->GetXML());
  EXPECT_EQ(a->Select("b")->GetContainerXML(), "<a><b>1</b></a>");
  EXPECT_EQ(Parse("<r/>")->GetXML(), "<r/>\r\n");
  Ref<IXMLCursor> top = c->GetRoot();
  // GetRoot lists the top-level nodes: the processing instruction and r. The XML declaration is
  // not a node and does not count.
  ASSERT_EQ(top->GetCount(), 2);
  EXPECT_EQ(top->GetName(), "pi");
  top->Next();
  EXPECT_EQ(top->GetName(), "r");
}

// SetValue overwrites the node its path selects and creates it when there is none: "@id" becomes
// an attribute, "added" a child element at the end. Writing to an element with mixed content
// replaces its children, so the b inside mixed disappears.
TEST(XMLCursor, WritesValuesAndAttributes) {
  Ref<IXMLCursor> c = Parse("<r><name>old</name><mixed>a<b/>c</mixed></r>");
  c->SetValue("@id", "42");
  c->SetValue("name", "new");
  c->SetValue("added", "x & y");
  c->SetValues("mixed", "flat");
  c->SetAttribute("kind", "\"quoted\"");
  EXPECT_EQ(c->GetXML(),
            "<r id=\"42\" kind=\"&quot;quoted&quot;\"><name>new</name><mixed>flat</mixed><added>x &amp; y</added></r>\r\n");
  // A path that selects nothing is taken as an element name.
  EXPECT_NE(FailureOf([&] { c->SetValue("a/b", "1"); }).find("This name may not contain the '/' character"),
            std::string::npos);
  // The current node is a text node here, and text nodes cannot carry attributes.
  EXPECT_EQ(FailureOf([&] { c->Select("name/text()")->SetAttribute("x", "1"); }), "Interface not supported");
  // Bytes that are no UTF-8 make no name: the document would not read back.
  EXPECT_NE(FailureOf([&] { c->AppendChild("n\xFF", ""); }).find("Invalid name"), std::string::npos);
  EXPECT_NE(FailureOf([&] { c->SetAttribute("a\x82", "1"); }).find("Invalid name"), std::string::npos);
  // Same text as before the failing calls: a refused name must leave no half-made node or
  // attribute in the document.
  EXPECT_EQ(c->GetXML(),
            "<r id=\"42\" kind=\"&quot;quoted&quot;\"><name>new</name><mixed>flat</mixed><added>x &amp; y</added></r>\r\n");
}

// A first child that is plain text stays plain text and gets escaped; a CDATA section stays one.
// An empty or newly made element gets a CDATA section.
TEST(XMLCursor, SetCDATAKeepsTheKindOfTheFirstChild) {
  Ref<IXMLCursor> c = Parse("<r><t>text</t><c><![CDATA[old]]></c><e/></r>");
  c->SetCDATA("t", "<new>");
  c->SetCDATA("c", "<new>");
  c->SetCDATA("e", "<new>");
  // A CDATA section cannot contain "]]>", so the value is split into "a]]" and ">b" in two
  // adjacent sections. Reading joins them into the original text again.
  c->SetCDATA("made", "a]]>b");
  EXPECT_EQ(c->GetXML(),
            "<r><t>&lt;new&gt;</t><c><![CDATA[<new>]]></c><e><![CDATA[<new>]]></e><made><![CDATA[a]]]]><![CDATA[>b]]></made></r>\r\n");
  EXPECT_EQ(c->GetValue("made"), "a]]>b");
}

TEST(XMLCursor, InsertsElementsAroundTheCurrentNode) {
  Ref<IXMLCursor> c = Parse("<r><a/><b/></r>");
  Ref<IXMLCursor> b = c->Select("b");
  Ref<IXMLCursor> before = b->InsertBefore("x", "1");
  EXPECT_EQ(before->GetName(), "x");
  // Indexes count among the new node's siblings. After this insert the list is a, x, b, so x is at
  // 1; y then follows b at 3. InsertFirst goes inside b instead, where z is at 0.
  EXPECT_EQ(before->GetIndex(), 1);
  Ref<IXMLCursor> after = b->InsertAfter("y", "");
  EXPECT_EQ(after->GetIndex(), 3);
  Ref<IXMLCursor> first = b->InsertFirst("z", "2");
  EXPECT_EQ(first->GetIndex(), 0);
  EXPECT_EQ(b->GetName(), "b");  // the cursor itself stays
  EXPECT_EQ(c->GetXML(), "<r><a/><x>1</x><b><z>2</z></b><y/></r>\r\n");
  // Without a parent (an attribute) there is nothing to insert next to.
  EXPECT_FALSE(c->Select("b/@*")->InsertBefore("q", ""));
  // An empty selection gives a null result here, whereas AppendChild on one throws EOF.
  EXPECT_FALSE(c->Select("none")->InsertFirst("q", ""));
  // Without a document they behave as AppendChild.
  Ref<IXMLCursor> fresh = NewXMLCursor();
  EXPECT_EQ(fresh->InsertAfter("top", "")->GetName(), "top");
  EXPECT_EQ(fresh->GetName(), "top");
}

TEST(XMLCursor, DeleteMovesWithinALiveChildList) {
  Ref<IXMLCursor> c = Parse("<r><a/><b/><c/></r>");
  // The bare star gives a live list, so deleted nodes drop out of it and the count shrinks.
  // Deleting b at index 1 brings c to index 1; deleting c, then the last item, steps back to a at
  // index 0; deleting a leaves the list empty and at EOF.
  Ref<IXMLCursor> kids = c->Select("*");
  kids->MoveTo(1);
  kids->Delete();
  EXPECT_EQ(kids->GetName(), "c");
  EXPECT_EQ(kids->GetCount(), 2);
  kids->Delete();
  EXPECT_EQ(kids->GetName(), "a");
  EXPECT_EQ(kids->GetIndex(), 0);
  kids->Delete();
  EXPECT_TRUE(kids->GetEOF());
  EXPECT_EQ(c->GetXML(), "<r/>\r\n");
}

TEST(XMLCursor, RemovedNodesStayReadableByTheirHolders) {
  Ref<IXMLCursor> c = Parse(kOrders);
  // Holds the same node that orders deletes below, reached through a separate selection.
  Ref<IXMLCursor> second = c->Select("order[2]");
  Ref<IXMLCursor> orders = c->Select("order");
  orders->MoveTo(1);
  orders->Delete();
  // A selection is a fixed list: it still holds the removed order, and so does the other cursor.
  EXPECT_EQ(orders->GetValue("item"), "Tyre");
  EXPECT_EQ(second->GetValue("item"), "Tyre");
  // Both cursors refer to one node, not to copies, so this change shows up through orders as well,
  // even after the document content has been replaced.
  second->SetValue("item", "Changed");
  EXPECT_EQ(second->GetXML(), c->GetXML());  // a node without a parent shows the document
  EXPECT_EQ(c->Select("order")->GetCount(), 2);
  c->LoadXML("<other/>");  // replacing the content keeps old nodes alive too
  EXPECT_EQ(orders->GetValue("item"), "Changed");
  EXPECT_EQ(second->GetName(), "order");
}

// Appending copies the whole selection, whatever item the source cursor stands on, and a null
// source is ignored.
TEST(XMLCursor, AppendsCopiesOfAnotherCursor) {
  Ref<IXMLCursor> src = Parse("<src xmlns:d=\"urn:d\"><d:row n=\"1\"/><d:row n=\"2\"/></src>");
  Ref<IXMLCursor> rows = src->Select("d:row");
  Ref<IXMLCursor> target = Parse("<dst/>");
  target->AppendXMLCursor(rows);
  target->AppendXMLCursor(nullptr);
  EXPECT_EQ(target->Select("*")->GetCount(), 2);
  // dst does not declare the prefix, so each copied row has to bring its own namespace declaration
  // or the output could not be parsed again.
  EXPECT_NE(target->GetXML().find("<d:row xmlns:d=\"urn:d\" n=\"1\"/>"), std::string::npos);
  rows->SetValue("@n", "changed");
  EXPECT_EQ(rows->GetValue("@n"), "changed");
  EXPECT_EQ(target->Select("*")->GetValue("@n"), "1");  // deep copies

  Ref<IXMLCursor> fresh = NewXMLCursor();
  // On a cursor without a document the copy becomes the document element, and there can be just
  // one. Two rows are refused; the single row selected below is accepted.
  EXPECT_EQ(FailureOf([&] { fresh->AppendXMLCursor(rows); }),
            "TXMLCursor.AppendXMLCursor - Cannot add XMLCursor to current since it has more than one element.");
  fresh->AppendXMLCursor(src->Select("d:row[2]"));
  EXPECT_EQ(fresh->GetName(), "d:row");
  EXPECT_EQ(fresh->GetValue("@n"), "2");

  // Appending a node's own children to itself copies what was there.
  Ref<IXMLCursor> self = Parse("<r><a/></r>");
  // The source is a live child list of the very node being appended to, so it grows with each
  // copy. The number of nodes has to be settled before the first append, or the end would keep
  // moving away.
  self->AppendXMLCursor(self->Select("*"));
  EXPECT_EQ(self->GetXML(), "<r><a/><a/></r>\r\n");
}

TEST(XMLCursor, ReplacesTheCurrentNode) {
  Ref<IXMLCursor> c = Parse("<r><a/><old/><c/></r>");
  Ref<IXMLCursor> old = c->Select("old");
  // The whole selection takes the place of old, in its own order: a, old, c becomes a, x, y, c.
  // That gives the count of 4 below.
  old->ReplaceWithXMLCursor(Parse("<n><x/><y/></n>")->Select("*"));
  EXPECT_EQ(c->GetXML(), "<r><a/><x/><y/><c/></r>\r\n");
  EXPECT_EQ(old->GetName(), "a");  // moved to the parent's first child
  EXPECT_EQ(old->GetCount(), 4);
  EXPECT_EQ(FailureOf([&] { NewXMLCursor()->ReplaceWithXMLCursor(c); }),
            "TXMLCursor.ReplaceWithXMLCursor - FXMLDOMDocument = nil");
}

TEST(XMLCursor, LoadsFilesAndReportsFailures) {
  Ref<IXMLCursor> c = NewXMLCursor();
  c->Load(kData + "params.xml");
  EXPECT_EQ(c->GetName(), "Params");
  EXPECT_EQ(c->GetCount(), 1);
  EXPECT_EQ(c->Select("Workshops/Workshop")->GetCount(), 2);
  EXPECT_EQ(c->GetValue("Company"), "Garage Émile");  // Latin-9 file, read as UTF-8
  EXPECT_EQ(c->GetValue("Symbol"), "€");

  Ref<IXMLCursor> shared = c->Select("Company");
  Ref<IXMLCursor> backslash = NewXMLCursor();
  // Swaps the last slash for a backslash: Load must accept it as a path separator on this platform
  // too.
  backslash->Load(kData.substr(0, kData.size() - 1) + "\\params.xml");
  EXPECT_EQ(backslash->GetName(), "Params");

  const std::string missing = kData + "missing.xml";
  // rfind with position 0 tests for a prefix. The rest of the message is left open, because only
  // the first line is fixed here.
  EXPECT_EQ(FailureOf([&] { c->Load(missing); }).rfind("TXMLCursor.Load FileName[" + missing + "] does not exists\r\n", 0), 0u);
  EXPECT_EQ(c->GetValue("Company"), "Garage Émile");  // a failed load changes nothing

  const std::string bad = kData + "malformed.xml";
  // The message is built from the file name, the position, the offending source line and the
  // parser's own text. The column is not pinned down, so only the text around it is compared.
  const std::string msg = FailureOf([&] { c->Load(bad); });
  const std::string head = "TXMLCursor.Load FileName: \"" + bad + "\"\r\nError ";
  ASSERT_EQ(msg.rfind(head, 0), 0u) << msg;
  EXPECT_NE(msg.find(" on line 3, char "), std::string::npos) << msg;
  EXPECT_NE(msg.find(" in \"" + bad + "\"\r\n  <b>unclosed</c>\r\nOpening and ending tag mismatch"), std::string::npos) << msg;
}

TEST(XMLCursor, ReadsUtf16FilesAsUtf8) {
  const TempDir dir{"xmlcursor_test"};
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><v>Łódź €</v></r>";
  // Little-endian byte order mark, matched by the loop below writing the low byte first: the euro
  // sign U+20AC becomes AC 20. Each character used fits one 16-bit unit, so surrogate pairs do not
  // arise.
  std::string bytes = "\xFF\xFE";
  for (char16_t ch : text) bytes += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
  std::ofstream(dir / "u16.xml", std::ios::binary) << bytes;
  Ref<IXMLCursor> c = NewXMLCursor();
  c->Load(dir / "u16.xml");
  EXPECT_EQ(c->GetValue("v"), "Łódź €");
  EXPECT_EQ(c->GetXML(), "<?xml version=\"1.0\"?>\r\n<r><v>Łódź €</v></r>\r\n");
  c->Save(dir / "again.xml");
  Ref<IXMLCursor> back = NewXMLCursor();
  back->Load(dir / "again.xml");
  EXPECT_EQ(back->GetValue("v"), "Łódź €");
}

TEST(XMLCursor, LoadXMLReportsTheParseErrorWithoutContext) {
  const std::string msg = FailureOf([] { Parse("<a>\n<b></a>"); });
  EXPECT_EQ(msg.rfind("Error ", 0), 0u);
  EXPECT_NE(msg.find(" on line 2, char "), std::string::npos) << msg;
  // Text from memory has no file name, so the quotes are empty; the offending source line is still
  // quoted.
  EXPECT_NE(msg.find(" in \"\"\r\n<b></a>\r\n"), std::string::npos) << msg;
  EXPECT_NE(FailureOf([] { Parse("<a><x:b/></a>"); }), "no failure");  // undeclared prefix
  // Empty input is a parse failure. It does not produce an empty document.
  EXPECT_NE(FailureOf([] { Parse(""); }), "no failure");
}

TEST(XMLCursor, LoadingSharesTheDocument) {
  Ref<IXMLCursor> first = Parse("<one/>");
  Ref<IXMLCursor> child = first->AppendChild("kid", "");
  // Loading replaces the content of the document that both cursors share. first sees the new
  // content when it asks for the root again, but its own position stays on the old element, which
  // it keeps alive.
  child->LoadXML("<two><x/></two>");
  EXPECT_EQ(first->GetRoot()->GetName(), "two");
  EXPECT_EQ(first->GetName(), "one");  // its own position is unchanged
}

TEST(XMLCursor, NeverLoadsExternalEntitiesOrDtds) {
  const TempDir dir{"xmlcursor_test"};
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // XML refers to it.
    std::ofstream(dir / "secret.txt") << "SECRET";
  }
  Ref<IXMLCursor> c = NewXMLCursor();
  const std::string xml = "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\" [<!ENTITY e SYSTEM \"file://" + (dir / "secret.txt").string() +
                          "\">]><r><v>&e;</v></r>";
  const std::string outcome = FailureOf([&] { c->LoadXML(xml); });
  // Both outcomes are accepted: the load may be refused, or it may succeed, but then the file's
  // text must not appear in the value or in the printed XML.
  if (outcome == "no failure") {
    EXPECT_EQ(c->GetValue("v").find("SECRET"), std::string::npos);
    EXPECT_EQ(c->GetXML().find("SECRET"), std::string::npos);
  }
}

TEST(XMLCursor, RefusesEntityDeclarations) {
  // 20,000 references to one entity of 5,000 bytes would read as 100 MB of text.
  std::string refs;
  for (int i = 0; i < 20000; ++i) refs += "&e;";
  const std::string bomb = "<!DOCTYPE r [<!ENTITY e \"" + std::string(5000, 'x') + "\">]><r>" + refs + "</r>";
  Ref<IXMLCursor> c = NewXMLCursor();
  EXPECT_NE(FailureOf([&] { c->LoadXML(bomb); }).find("Entity declarations are not allowed"), std::string::npos);
  const TempDir dir{"xmlcursor_test"};
  // A parameter entity this time, and through Load instead of LoadXML: the refusal has to cover
  // both kinds of declaration and both ways in.
  std::ofstream(dir / "params.xml") << "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY % x \"y\">]><p/>";
  EXPECT_NE(FailureOf([&] { c->Load(dir / "params.xml"); }).find("Entity declarations are not allowed"),
            std::string::npos);
  // A document type without entities, and the predefined entities and character references, still load.
  c->LoadXML("<!DOCTYPE r><r a=\"&lt;&#233;\">&amp;&#x20AC;</r>");
  EXPECT_EQ(c->GetValue("."), "&\xE2\x82\xAC");
}

TEST(XMLCursor, SavesCreatingFoldersInTheDeclaredEncoding) {
  const TempDir dir{"xmlcursor_test"};
  Ref<IXMLCursor> c = Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><r><v>€ é Ā</v></r>");
  const std::string file = dir / "deep/er/out.xml";
  c->Save(file);
  const std::string bytes = ReadFile(file);
  // In ISO-8859-15 the euro sign is byte A4 and é is E9. Ā (U+0100) has no place in that encoding,
  // so it is written as the character reference 256 and comes back intact on loading.
  EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<r><v>\xA4 \xE9 &#256;</v></r>\n");
  Ref<IXMLCursor> back = NewXMLCursor();
  back->Load(file);
  EXPECT_EQ(back->GetValue("v"), "€ é Ā");

  Parse("<plain>é</plain>")->Save(dir / "plain.xml");
  // Without a declaration in the source none is added, and the text is written as UTF-8.
  EXPECT_EQ(ReadFile(dir / "plain.xml"), "<plain>é</plain>\n");

  // A bare file name has no folder part, and Save creates the target folder first, so it fails
  // before writing anything.
  EXPECT_EQ(FailureOf([&] { c->Save("out.xml"); }), "TXMLCursor.Save FileName: \"out.xml\"\r\nCannot Create Blank Directory");
  // out.xml already exists as a file, so it cannot serve as a folder. The text after the first
  // line is not compared.
  EXPECT_EQ(FailureOf([&] { c->Save(file + "/x.xml"); }).rfind("TXMLCursor.Save FileName: \"" + file + "/x.xml\"\r\n", 0), 0u);
}

TEST(XMLCursor, PrettyPrintsTheCurrentNodeOrTheDocument) {
  Ref<IXMLCursor> c = Parse("<?xml version=\"1.0\"?><r xmlns:p=\"urn:p\"><!--gone--><a k=\"1\"><p:b>t</p:b></a></r>");
  // The XML declaration and the comment are dropped, and each level is indented by two spaces. The
  // namespace declaration moves from r to p:b, where the prefix is used, so the output for a alone
  // below is complete as well.
  EXPECT_EQ(c->PrettyXML(), "<r>\n  <a k=\"1\">\n    <p:b xmlns:p=\"urn:p\">t</p:b>\n  </a>\n</r>\n");
  EXPECT_EQ(c->Select("a")->PrettyXML(), "<a k=\"1\">\n  <p:b xmlns:p=\"urn:p\">t</p:b>\n</a>\n");
  EXPECT_EQ(NewXMLCursor()->PrettyXML(), "");
}

TEST(XMLCursor, TimesLoadsAndSavesIntoCursorStats) {
  const TempDir dir{"xmlcursor_test"};
  TStats stats;
  // A global pointer to a local object: it must be set back to null before the test ends, or later
  // loads would write to a dead record.
  CursorStats = &stats;
  Ref<IXMLCursor> c = NewXMLCursor();
  c->Load(kData + "params.xml");
  // A load that fails is timed too. With the good load before it and the save after it this makes
  // 3; LoadXML and the load made while timing is disabled add nothing.
  FailureOf([&] { c->Load(kData + "malformed.xml"); });
  c->Save(dir / "s.xml");
  c->LoadXML("<untimed/>");
  CursorStatsEnabled = false;
  c->Load(kData + "params.xml");
  CursorStatsEnabled = true;
  CursorStats = nullptr;
  EXPECT_EQ(stats.Read().Count, 3);
  c->Load(kData + "params.xml");  // works without a record
  EXPECT_EQ(stats.Read().Count, 3);
}

TEST(XMLCursor, ReadersOnSeveralThreadsShareADocument) {
  std::string xml = "<r>";
  for (int i = 0; i < 200; ++i) xml += "<g n=\"" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></g>";
  Ref<IXMLCursor> doc = Parse(xml + "</r>");
  auto reader = [&](long* sum) {
    for (int round = 0; round < 20; ++round) {
      // Each thread makes its own cursors, so positions are not shared; the document and its cache
      // are. The threads only read, so this says nothing about writing at the same time.
      Ref<IXMLCursor> groups = doc->Select("*");  // live child lists share the document's cache
      for (; !groups->GetEOF(); groups->Next()) *sum += std::stol(groups->Select("*")->GetValue("."));
    }
  };
  // One slot per thread, so the sums need no lock. They are read only after all threads have been
  // joined.
  long sums[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(reader, &sums[t]);
  for (std::thread& t : threads) t.join();
  // The values 0 to 199 add up to 19,900, and 20 rounds make 398,000 per thread. A skipped or
  // repeated node would change the sum.
  for (long s : sums) EXPECT_EQ(s, 20L * (199 * 200 / 2));
}

TEST(XMLCursor, ScriptAccessGoesThroughTheDispatchTable) {
  Ref<IXMLCursor> c = Parse(kOrders);
  Ref<IDispatch> d = c;
  DispatchArgs path{Variant("order[2]")};
  // Member names are matched without regard to case: "select" works here, and "Values" and
  // "values" reach the same property below. The resulting cursor comes back as an object inside
  // the variant.
  Ref<IDispatch> selected = d->Invoke("select", DispatchKind::Method, path).AsDispatch();
  ASSERT_TRUE(selected);
  DispatchArgs none;
  EXPECT_EQ(selected->Invoke("EOF", DispatchKind::PropertyGet, none).AsBoolean(), false);
  // For an indexed property the index comes first and the new value last.
  DispatchArgs put{Variant("@state"), Variant("done")};
  selected->Invoke("Values", DispatchKind::PropertyPut, put);
  DispatchArgs get{Variant("@state")};
  EXPECT_EQ(selected->Invoke("values", DispatchKind::PropertyGet, get).AsString(), "done");
  DispatchArgs bad{Variant(7)};
  try {
    d->Invoke("MoveTo", DispatchKind::Method, bad);
    FAIL();
  } catch (const EOleException& e) {
    // The cursor stands on the document element, a list of one, hence "7/1". The error text is the
    // same as in a direct call, but it arrives as an EOleException.
    EXPECT_EQ(e.Message(), "TXMLCursor.MoveTo - Index out of range: 7/1");
  }
}

}  // namespace
}  // namespace voxa
