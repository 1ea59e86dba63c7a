// TXMLCursor: positioning, reading, writing, creating, copying, loading, saving and printing
// over our DOM (platform/xml).
#include "foundation/XMLCursor.h"

#include <libxml/tree.h>
#include <sys/stat.h>

#include <exception>
#include <memory>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/Stats.h"
#include "platform/xml/XmlStylesheet.h"

namespace voxa {
namespace {

// The built-in stylesheet of PrettyXML: elements and attributes rebuilt by name, indented.
// The namespace is carried along so that prefixed names do not fail for want of a binding.
constexpr const char* kPrettyStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" indent=\"yes\" omit-xml-declaration=\"yes\"/>"
    "<xsl:template match=\"@*\">"
    "<xsl:attribute name=\"{name()}\" namespace=\"{namespace-uri()}\"><xsl:value-of select=\".\"/></xsl:attribute>"
    "</xsl:template>"
    "<xsl:template match=\"*\">"
    "<xsl:element name=\"{name()}\" namespace=\"{namespace-uri()}\">"
    "<xsl:apply-templates select=\"@*\"/><xsl:apply-templates/></xsl:element>"
    "</xsl:template>"
    "</xsl:stylesheet>";

// True for directories as well as files, which Save relies on when it checks the target folder.
// Any stat failure counts as absent.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Compares node pointers, not names or content, and gives -1 when the node is not in the list.
int IndexOf(XmlNodeList& list, xmlNodePtr node) {
  const int n = list.Length();
  for (int i = 0; i < n; ++i)
    if (list.Item(i) == node) return i;
  return -1;
}

// Fixes the set of nodes before the tree is changed. Appending copies of a live child list of 2 to
// the same parent would make it 3, then 4, and the loop would not end; over the snapshot it stops
// after 2.
std::vector<xmlNodePtr> Snapshot(XmlNodeList& list) {
  std::vector<xmlNodePtr> nodes;
  const int n = list.Length();
  nodes.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) nodes.push_back(list.Item(i));
  return nodes;
}

// Raises E again (same class) with `prefix` put before its message.
[[noreturn]] void RaiseWithPrefix(const Exception& e, const std::string& prefix) {
  // RaiseWithMessage is expected to throw. The terminate call after it keeps the [[noreturn]]
  // promise, since returning from such a function is undefined behaviour.
  e.RaiseWithMessage(prefix + e.Message());
  std::terminate();
}

}  // namespace

TXMLCursor::TXMLCursor() = default;

// Sets no position: the methods that build a cursor this way call MoveToImpl right after.
TXMLCursor::TXMLCursor(const Ref<XmlDocument>& doc, const Ref<XmlNodeList>& list) : nodeList_(list), document_(doc) {}

Ref<IXMLCursor> NewXMLCursor() { return MakeRef<TXMLCursor>(); }

std::int64_t CursorTimingStart() {
  return CursorStatsEnabled.load(std::memory_order_relaxed) ? GetPerformanceCounter() : 0;
}

void CursorTimingStop(std::int64_t start) {
  if (!CursorStatsEnabled.load(std::memory_order_relaxed)) return;
  // The pointer is loaded once into a local, so the null test and the update see the same object.
  if (TStats* stats = CursorStats.load()) UpdateStats(*stats, start);
}

std::string FormatParseError(const XmlParseError& e) {
  return "Error " + std::to_string(e.ErrorCode) + " on line " + std::to_string(e.Line) + ", char " +
         std::to_string(e.LinePos) + " in \"" + e.Url + "\"\r\n" + e.SrcText + "\r\n" + e.Reason;
}

// ---- positioning ----

void TXMLCursor::Reset() {
  // These three fields together mean "no position". Most methods test only currentNode_, so it
  // must be null whenever the cursor stands on nothing.
  index_ = -1;
  eof_ = true;
  currentNode_ = nullptr;
}

void TXMLCursor::MoveToImpl(int index) {
  // Resetting first means that each early return, and the range error too, leaves the cursor
  // without a position instead of on its old node.
  Reset();
  if (!nodeList_) return;
  const int count = nodeList_->Length();
  // An empty list accepts any index without an error, so First, Last and a Select without matches
  // simply end at EOF.
  if (count == 0) return;
  // With 3 items the valid indexes are 0 to 2; index 3 raises the message ending in "3/3".
  if (index < 0 || index >= count)
    throw Exception("TXMLCursor.MoveTo - Index out of range: " + std::to_string(index) + "/" + std::to_string(count));
  index_ = index;
  eof_ = false;
  currentNode_ = nodeList_->Item(index);
}

void TXMLCursor::FirstImpl() { MoveToImpl(0); }

// Without a list, or with an empty one, this passes -1, which MoveToImpl lets through because it
// returns before its range check.
void TXMLCursor::LastImpl() { MoveToImpl((nodeList_ ? nodeList_->Length() : 0) - 1); }

void TXMLCursor::NextImpl() {
  const int count = nodeList_ ? nodeList_->Length() : 0;
  // On the last item only EOF is set; index and node stay where they are. With 3 items and index
  // 2, 3 == 2 + 1 holds, so the cursor still reads the third item after EOF. An empty list at
  // index -1 also matches, as 0 == -1 + 1.
  if (count == index_ + 1 || !nodeList_) {
    eof_ = true;
    return;
  }
  ++index_;
  currentNode_ = nodeList_->Item(index_);
}

// The index test is needed after Delete, which can bring index_ to -1 without touching eof_.
bool TXMLCursor::GetEOFImpl() { return eof_ || index_ == -1; }

int TXMLCursor::GetIndexImpl() { return index_; }

int TXMLCursor::GetCountImpl() { return nodeList_ ? nodeList_->Length() : 0; }

// ---- reading ----

std::string TXMLCursor::GetNameImpl() { return XmlDocument::NodeName(currentNode_); }

// Reads the first match only. "." is answered directly from the current node without running a
// query.
std::string TXMLCursor::GetValueImpl(const std::string& XPath) {
  if (!currentNode_) return {};
  if (XPath == ".") return XmlDocument::Text(currentNode_);
  return XmlDocument::Text(document_->SelectSingleNode(currentNode_, XPath));
}

std::string TXMLCursor::GetValuesImpl(const std::string& XPath) { return GetValue(XPath); }

std::string TXMLCursor::GetXMLImpl() {
  if (!currentNode_) return {};
  // Only a node below the document element is printed alone. On the document element itself the
  // result is the XML of the whole document.
  if (XmlDocument::IsBelowDocumentElement(currentNode_)) return XmlDocument::NodeXML(currentNode_);
  return document_->XML();
}

std::string TXMLCursor::GetContainerXMLImpl() {
  if (!currentNode_) return {};
  xmlNodePtr parent = XmlDocument::ParentNode(currentNode_);
  // A node without a parent has no container, so its own XML is returned. A parent that is the
  // document node gives the whole document.
  if (!parent) return GetXMLImpl();
  if (parent->type == XML_DOCUMENT_NODE) return document_->XML();
  return XmlDocument::NodeXML(parent);
}

Ref<XmlDocument> TXMLCursor::GetDOMDocumentImpl() { return document_; }

XmlNode TXMLCursor::GetDOMNodeImpl() { return XmlNode{document_, currentNode_}; }

Ref<XmlNodeList> TXMLCursor::GetNodeList() { return nodeList_; }

XmlNode TXMLCursor::GetCurrentNode() { return XmlNode{document_, currentNode_}; }

Ref<IXMLCursor> TXMLCursor::GetRootImpl() {
  if (!document_) return nullptr;
  // Lists all top-level nodes of the document, comments included, whereas the list made by a load
  // holds the document element alone. For a comment followed by an element, this cursor has 2
  // items and starts on the comment.
  Ref<TXMLCursor> root(new TXMLCursor(document_, XmlNodeList::ChildNodes(document_, document_->DocumentNode())));
  root->MoveToImpl(0);
  return root;
}

Ref<IXMLCursor> TXMLCursor::SelectImpl(const std::string& XPath) {
  Ref<TXMLCursor> result = MakeRef<TXMLCursor>();
  // Without a position the caller gets an empty cursor, not null, so the result can be used
  // without a null check.
  if (!currentNode_) return result;
  // The result shares this document, so changes made through it alter the same tree.
  result->document_ = document_;
  // "*" lists every child node (text and comments too), unlike XPath's star.
  result->nodeList_ = XPath == "*" ? XmlNodeList::ChildNodes(document_, currentNode_)
                                   : XmlNodeList::FromNodes(document_, document_->SelectNodes(currentNode_, XPath));
  result->MoveToImpl(0);
  return result;
}

// ---- loading and saving ----

void TXMLCursor::SelectDocumentElements() {
  // The document element must exist; both callers test for it first.
  xmlNodePtr root = document_->DocumentElement();
  std::string declarations;
  // Collects the namespace declarations of the document element, so that later XPath queries can
  // use its prefixes. An element declaring prefix x for "u" adds xmlns:x="u", and a default
  // namespace adds xmlns="u". Declarations on deeper elements are not gathered.
  for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next) {
    declarations += ns->prefix ? " xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix)) : " xmlns";
    declarations += "=\"" + std::string(ns->href ? reinterpret_cast<const char*>(ns->href) : "") + "\"";
  }
  if (!declarations.empty()) document_->SetSelectionNamespaces(declarations);
  // The list holds exactly one node, so Count is 1 after a load even when comments surround the
  // element.
  nodeList_ = XmlNodeList::FromNodes(document_, {root});
}

void TXMLCursor::LoadDocument(const std::string& fileName) {
  if (!document_) document_ = MakeRef<XmlDocument>();
  const std::int64_t start = CursorTimingStart();
  const bool loaded = document_->Load(BackslashToSlash(fileName));
  // Stopped before the result is tested, so failed loads are timed too.
  CursorTimingStop(start);
  if (!loaded) throw Exception(FormatParseError(document_->ParseError()));
  if (document_->DocumentElement())
    SelectDocumentElements();
  else
    nodeList_.reset();
  // Also needed when the list was dropped above: it resets the cursor, which then has a document
  // but no position.
  MoveToImpl(0);
}

void TXMLCursor::LoadImpl(const std::string& FileName) {
  try {
    LoadDocument(FileName);
  } catch (const Exception& e) {
    // The file is looked up only after a failure, to choose between the two messages. The lookup
    // uses the converted path, while the message shows the name as it was given.
    if (FileExists(BackslashToSlash(FileName))) RaiseWithContext(e, "TXMLCursor.Load FileName: \"" + FileName + "\"");
    RaiseWithContext(e, "TXMLCursor.Load FileName[" + FileName + "] does not exists");
  }
}

// Follows the same steps as LoadDocument but is not timed, and its parse errors reach the caller
// without added context.
void TXMLCursor::LoadDocumentText(const std::string& text) {
  if (!document_) document_ = MakeRef<XmlDocument>();
  if (!document_->LoadXML(text)) throw Exception(FormatParseError(document_->ParseError()));
  if (document_->DocumentElement())
    SelectDocumentElements();
  else
    nodeList_.reset();
  MoveToImpl(0);
}

void TXMLCursor::LoadXMLImpl(const std::string& XML) { LoadDocumentText(XML); }

void TXMLCursor::SaveImpl(const std::string& FileName) {
  // With no document nothing is written and no error is raised.
  if (!document_) return;
  try {
    const std::string path = BackslashToSlash(FileName);
    const std::size_t slash = path.rfind('/');
    // The path must contain a directory part: "out.xml" is refused, "a\b.xml" becomes "a/b.xml"
    // with directory "a", and "/out.xml" has directory "/". The error raised here also gets the
    // file name added by the outer handler.
    if (slash == std::string::npos) throw Exception("Cannot Create Blank Directory");
    const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    // The directory has to exist before the document is saved into it.
    if (!FileExists(dir)) ForceDirectory(dir);
    const std::int64_t start = CursorTimingStart();
    try {
      document_->Save(path);
    } catch (...) {
      // Stops the timer on the failing path as well, then passes the same exception on to the
      // outer handler.
      CursorTimingStop(start);
      throw;
    }
    CursorTimingStop(start);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLCursor.Save FileName: \"" + FileName + "\"");
  }
}

// ---- writing ----

void TXMLCursor::SetAttributeImpl(const std::string& Name, const std::string& Value) {
  if (currentNode_) document_->SetAttribute(currentNode_, Name, Value);
}

// The text serves first as a query and then, if nothing matches, as the name of a new last child.
// A path may thus find an existing node, but creating one needs a plain element name. The callers
// make sure that currentNode_ is set.
xmlNodePtr TXMLCursor::FindOrCreate(const std::string& xpath) {
  if (xmlNodePtr node = document_->SelectSingleNode(currentNode_, xpath)) return node;
  xmlNodePtr node = document_->CreateElement(xpath, currentNode_);
  document_->AppendChild(currentNode_, node);
  return node;
}

void TXMLCursor::SetValueImpl(const std::string& xpath, const std::string& value) {
  if (!currentNode_) return;
  // A leading "@" addresses an attribute of the current node: "@id" sets "id". Other text goes
  // through FindOrCreate, so a missing child element is created by the write.
  if (!xpath.empty() && xpath[0] == '@') {
    document_->SetAttribute(currentNode_, xpath.substr(1), value);
    return;
  }
  document_->SetText(FindOrCreate(xpath), value);
}

void TXMLCursor::SetValuesImpl(const std::string& XPath, const std::string& Value) { SetValue(XPath, Value); }

void TXMLCursor::SetCDATAImpl(const std::string& XPath, const std::string& Value) {
  if (!currentNode_) return;
  xmlNodePtr node = FindOrCreate(XPath);
  // A node that already has children gets the value in its first child, and no new CDATA section
  // is made. Repeated calls therefore do not pile up sections.
  if (node->children) {
    document_->SetText(node->children, Value);
    return;
  }
  document_->AppendChild(node, document_->CreateCDATASection(Value, node));
}

// ---- creating elements ----

Ref<XmlNodeList> TXMLCursor::AppendChildNode(const std::string& name, const std::string& value) {
  if (document_) {
    // Unlike SetValue, which does nothing without a position, appending to a document at EOF is an
    // error.
    if (!currentNode_) throw Exception("TXMLCursor.AppendChild - EOF");
    xmlNodePtr element = document_->CreateElement(name, currentNode_);
    document_->AppendChild(currentNode_, element);
    if (!value.empty()) document_->SetText(element, value);
    // The new element is the last item of this list, which AppendChildImpl relies on. The cursor
    // itself does not move.
    return XmlNodeList::ChildNodes(document_, currentNode_);
  }
  // Without a document the element becomes the document element of a new one. The fields are set
  // only once the tree is built, so an exception before that leaves the cursor unchanged.
  Ref<XmlDocument> doc = MakeRef<XmlDocument>();
  xmlNodePtr element = doc->CreateElement(name, doc->DocumentNode());
  doc->AppendChild(doc->DocumentNode(), element);
  if (!value.empty()) doc->SetText(element, value);
  document_ = doc;
  nodeList_ = XmlNodeList::ChildNodes(document_, document_->DocumentNode());
  MoveToImpl(0);
  return nodeList_;
}

Ref<IXMLCursor> TXMLCursor::AppendChildImpl(const std::string& Name, const std::string& Value) {
  Ref<XmlNodeList> list = AppendChildNode(Name, Value);
  Ref<TXMLCursor> result(new TXMLCursor(document_, list));
  // The new element is last among the children. For a newly made document the list has 1 item, so
  // this moves to 0.
  result->MoveToImpl(list->Length() - 1);
  return result;
}

void TXMLCursor::AppendChildElementImpl(const std::string& Name, const std::string& Value) {
  AppendChildNode(Name, Value);
}

Ref<IXMLCursor> TXMLCursor::InsertSibling(const std::string& name, const std::string& value, bool after) {
  // With no document there is nothing to be a sibling of, so the element starts a new document and
  // `after` has no effect.
  if (!document_) {
    Ref<XmlNodeList> list = AppendChildNode(name, value);
    Ref<TXMLCursor> result(new TXMLCursor(document_, list));
    result->MoveToImpl(list->Length() - 1);
    return result;
  }
  xmlNodePtr parent = XmlDocument::ParentNode(currentNode_);
  // Callers must expect null here: a node without a parent can have no sibling.
  if (!parent) return nullptr;
  xmlNodePtr element = document_->CreateElement(name, parent);
  // Inserting after a node means inserting before its next sibling. For the last sibling that
  // reference is null, which has to mean the end of the list.
  document_->InsertBefore(parent, element, after ? currentNode_->next : currentNode_);
  if (!value.empty()) document_->SetText(element, value);
  Ref<TXMLCursor> result(new TXMLCursor(document_, XmlNodeList::ChildNodes(document_, parent)));
  // The position is searched because the list counts text and comments too. With children text, a,
  // text, an element inserted after a (index 1) is found at index 2.
  result->MoveToImpl(IndexOf(*result->nodeList_, element));
  return result;
}

Ref<IXMLCursor> TXMLCursor::InsertBeforeImpl(const std::string& Name, const std::string& Value) {
  return InsertSibling(Name, Value, false);
}

Ref<IXMLCursor> TXMLCursor::InsertAfterImpl(const std::string& Name, const std::string& Value) {
  return InsertSibling(Name, Value, true);
}

Ref<IXMLCursor> TXMLCursor::InsertFirstImpl(const std::string& Name, const std::string& Value) {
  if (!document_) return InsertSibling(Name, Value, false);
  // Null at EOF, where AppendChild would raise an error.
  if (!currentNode_) return nullptr;
  xmlNodePtr element = document_->CreateElement(Name, currentNode_);
  // An element without children passes a null reference, so the new node becomes its only child.
  // In both cases it ends up at index 0.
  document_->InsertBefore(currentNode_, element, currentNode_->children);
  if (!Value.empty()) document_->SetText(element, Value);
  Ref<TXMLCursor> result(new TXMLCursor(document_, XmlNodeList::ChildNodes(document_, currentNode_)));
  result->MoveToImpl(0);
  return result;
}

// ---- removing and copying ----

void TXMLCursor::DeleteImpl() {
  // Without a position or a parent there is nothing to unlink, and the call does nothing.
  if (!currentNode_ || !XmlDocument::ParentNode(currentNode_)) return;
  document_->RemoveChild(currentNode_);
  if (!nodeList_) {
    Reset();
    return;
  }
  // Counted after the removal. In a live list of 3, deleting index 1 leaves index 1 on the former
  // third item, so a deleting loop must not call Next as well. Deleting index 2 steps back to 1,
  // and deleting the only item gives -1, which GetEOF reports as the end.
  const int count = nodeList_->Length();
  if (index_ >= count) index_ = count - 1;
  currentNode_ = nodeList_->Item(index_);
}

void TXMLCursor::AppendXMLCursorImpl(const Ref<IXMLCursor>& Cursor) {
  // A cursor that does not offer IXMLCursorDOM is ignored without an error.
  Ref<IXMLCursorDOM> other = Supports<IXMLCursorDOM>(Cursor);
  if (!other) return;
  Ref<XmlNodeList> list = other->GetNodeList();
  if (!list || list->Length() == 0) return;
  if (!document_) {
    // A new document can take just one document element, hence the limit of one node in this case.
    if (list->Length() > 1)
      throw Exception(
          "TXMLCursor.AppendXMLCursor - Cannot add XMLCursor to current since it has more than one element.");
    Ref<XmlDocument> doc = MakeRef<XmlDocument>();
    // The node belongs to the other cursor's document, so a copy made for the new document is
    // appended and the source stays as it is.
    doc->AppendChild(doc->DocumentNode(), doc->ImportNode(list->Item(0), doc->DocumentNode()));
    document_ = doc;
    nodeList_ = XmlNodeList::ChildNodes(document_, document_->DocumentNode());
    MoveToImpl(0);
    return;
  }
  if (!currentNode_) return;
  // Copied from a snapshot: the other list may be this node's own live child list.
  for (xmlNodePtr node : Snapshot(*list)) document_->AppendChild(currentNode_, document_->ImportNode(node, currentNode_));
}

void TXMLCursor::ReplaceWithXMLCursorImpl(const Ref<IXMLCursor>& Cursor) {
  // Only a missing document is an error; a missing position or parent returns quietly below.
  if (!document_) throw Exception("TXMLCursor.ReplaceWithXMLCursor - FXMLDOMDocument = nil");
  xmlNodePtr parent = XmlDocument::ParentNode(currentNode_);
  if (!currentNode_ || !parent) return;
  Ref<IXMLCursorDOM> other = Supports<IXMLCursorDOM>(Cursor);
  if (!other) return;
  Ref<XmlNodeList> list = other->GetNodeList();
  // The current node is the fixed reference for the inserts, so it may be removed only afterwards.
  // Replacing b in a, b, c with x, y gives a, x, y, c in that order. With an empty list the node
  // is just removed.
  if (list)
    for (xmlNodePtr node : Snapshot(*list))
      document_->InsertBefore(parent, document_->ImportNode(node, parent), currentNode_);
  nodeList_ = XmlNodeList::ChildNodes(document_, parent);
  document_->RemoveChild(currentNode_);
  // Drops the pointer to the removed node and puts the cursor on the parent's first child, which
  // in the example is a, not the first replacement.
  MoveToImpl(0);
}

// ---- printing ----

std::string TXMLCursor::PrettyXMLImpl() {
  if (!currentNode_) return {};
  try {
    // The stylesheet layer itself, not the XSL processor above the cursor.
    XmlDocument source(XmlDocument::Mode::Stylesheet);
    // The stylesheet has no templates for comments and processing instructions, so XSLT's built-in
    // rules drop them, while text is copied. It is parsed and compiled anew on each call.
    if (!source.LoadXML(kPrettyStylesheet)) throw Exception(FormatParseError(source.ParseError()));
    const std::unique_ptr<XmlStylesheet> pretty = XmlStylesheet::Compile(source);
    // A node below the document element is printed alone; otherwise the whole document.
    return XmlDocument::IsBelowDocumentElement(currentNode_) ? pretty->TransformNode(currentNode_)
                                                             : pretty->Transform(currentNode_->doc);
  } catch (const Exception& e) {
    // Keeps the exception class, so callers can still catch by type, and only the message gains
    // the prefix.
    RaiseWithPrefix(e, "TXMLCursor.PrettyXML - ");
  }
}

}  // namespace voxa
