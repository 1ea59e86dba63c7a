// Our DOM over libxml2: loading with MSXML's rules, XPath selection, the `xml` and `text` of
// nodes, editing and saving.
#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/xml/XmlChars.h"
#include "platform/xml/XmlStylesheet.h"
#include "platform/xml/detail/XmlErrors.h"

namespace voxa {
namespace {

// The casts copy nothing, so a pointer from X lives only as long as the string behind it. For
// X(std::string(name).c_str()) that is the end of the full expression, which is enough for a call
// that merely reads it.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Takes over a string that libxml2 allocated: it is copied and then released with xmlFree, so the
// caller must not use the pointer again. Null gives an empty string.
std::string Owned(xmlChar* s) {
  if (!s) return {};
  std::string r(C(s));
  xmlFree(s);
  return r;
}

// Just the four whitespace characters of XML, whatever the locale; a no-break space therefore
// survives trimming.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimSpace(std::string s) {
  // The half-open range [b, e) shrinks from both ends: " a b " starts as 0..5 and ends as 1..4,
  // giving "a b". Testing e > b stops the second loop on a text of blanks alone, which gives an
  // empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The bytes of the input after a UTF-8 byte-order mark.
std::string_view SkipBom(std::string_view s) {
  if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

// The value of pseudo-attribute `name` in an XML declaration, or empty.
std::string DeclValue(std::string_view decl, std::string_view name) {
  std::size_t pos = 0;
  while ((pos = decl.find(name, pos)) != std::string_view::npos) {
    std::size_t p = pos + name.size();
    // The search resumes behind this occurrence, so one that is not followed by "=" and a quote is
    // passed over and the loop still ends. With encoding = 'x' the blanks around "=" are skipped
    // and x is returned; a value whose quote is not closed gives an empty string.
    pos = p;
    while (p < decl.size() && IsSpace(decl[p])) ++p;
    if (p >= decl.size() || decl[p] != '=') continue;
    ++p;
    while (p < decl.size() && IsSpace(decl[p])) ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) continue;
    const char quote = decl[p++];
    std::size_t end = decl.find(quote, p);
    if (end == std::string_view::npos) return {};
    return std::string(decl.substr(p, end - p));
  }
  return {};
}

// Line `line` (1-based) of an ASCII-compatible input, without its line break.
std::string SourceLine(std::string_view bytes, int line) {
  // A NUL byte points to an encoding such as UTF-16, where a search for single line-feed bytes
  // would cut through characters; the error record then goes without a source line.
  if (line < 1 || bytes.find('\0') != std::string_view::npos) return {};
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) {
    start = bytes.find('\n', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  std::size_t end = bytes.find('\n', start);
  std::string r(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  if (!r.empty() && r.back() == '\r') r.pop_back();
  return r;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and pass here as a group; whether the
// character may stand in a name is decided later by xmlValidateQName. The unsigned parameter
// matters too, since std::isalpha must not be given a negative value.
bool IsNameStart(unsigned char c) { return c >= 0x80 || std::isalpha(c) || c == '_' || c == ':'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '.' || c == '-'; }

// MSXML's wording for a name that cannot be an element name.
void CheckElementName(std::string_view name) {
  if (name.empty()) throw EXmlError("This name may not be empty.\r\n");
  // The byte loop exists for its message, which shows the place: "a b" fails at i = 1 and is
  // reported as "a--> <--b". Names such as "a:" or "a:b:c" consist of permitted bytes and are
  // caught by the QName check after the loop.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (i == 0 ? IsNameStart(c) : IsNameChar(c)) continue;
    const std::string ch(1, name[i]);
    throw EXmlError(std::string("This name may not ") + (i == 0 ? "begin with" : "contain") + " the '" + ch +
                    "' character:\r\n\r\n" + std::string(name.substr(0, i)) + "-->" + ch + "<--" +
                    std::string(name.substr(i + 1)) + "\r\n");
  }
  // Bytes that are no UTF-8 would make a document that no parser reads back.
  if (!IsXMLCharSafe(name) || xmlValidateQName(X(std::string(name).c_str()), 0) != 0)
    throw EXmlError("Invalid name: \"" + std::string(name) + "\"\r\n");
}

// Why `child` cannot become a child of `parent` (MSXML's wording), or null when it can.
const char* RefusedChild(xmlNodePtr parent, xmlNodePtr child) {
  // Decides by the parent's type first. Attributes do not get here, because InsertBefore handles
  // them before it asks. The messages are literals, so they remain usable after the child has been
  // freed.
  switch (parent->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
      return nullptr;
    case XML_DOCUMENT_NODE:
      if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
        return "This operation can not be performed with a Node of type TEXT.";
      // Comments and processing instructions may stand beside the document element, but a second
      // element may not.
      if (child->type == XML_ELEMENT_NODE && xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent)))
        return "Only one top level element is allowed in an XML document.";
      return nullptr;
    case XML_TEXT_NODE: return "This operation can not be performed with a Node of type TEXT.";
    case XML_CDATA_SECTION_NODE: return "This operation can not be performed with a Node of type CDATA.";
    case XML_COMMENT_NODE: return "This operation can not be performed with a Node of type COMMENT.";
    case XML_PI_NODE: return "This operation can not be performed with a Node of type PROCESSING_INSTRUCTION.";
    default: return "This operation can not be performed with a Node of this type.";
  }
}

// Data documents come from outside (requests, peers, parameters): an entity declared in one
// could expand a small document into gigabytes of text, so the first declaration stops the parse.
constexpr const char* kEntityRefused = "Entity declarations are not allowed in this document.";

// Installed by Parse as the SAX handler for entity declarations, in place of libxml2's own, so the
// entity is not recorded either. The flag behind _private tells Parse that this refusal, and not a
// syntax error, ended the parse.
void RefuseEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

// Compiled XPath expressions by text, per thread (expressions are independent of documents).
class XPathCache {
 public:
  ~XPathCache() { Clear(); }
  xmlXPathCompExprPtr Get(const std::string& text) {
    auto it = map_.find(text);
    // The cache keeps ownership of the compiled expression. The pointer holds until a later Get on
    // the same thread empties the cache, so it must be used before the next call and not stored.
    if (it != map_.end()) return it->second;
    XmlErrorCapture errors;
    xmlXPathCompExprPtr comp = xmlXPathCompile(X(text.c_str()));
    // A text that does not compile is not cached; it is compiled again, and fails again, at the
    // next call.
    if (!comp) throw EXmlError(errors.Describe("Invalid XPath expression") + "\r\n\r\n-->" + text + "<--");
    // A full cache is emptied as a whole, and before the new expression is added: clearing after
    // the emplace would free the one about to be returned.
    if (map_.size() >= 256) Clear();
    map_.emplace(text, comp);
    return comp;
  }

 private:
  void Clear() {
    for (auto& [text, comp] : map_) xmlXPathFreeCompExpr(comp);
    map_.clear();
  }
  std::unordered_map<std::string, xmlXPathCompExprPtr> map_;
};

// One cache per thread, so Get needs no lock and no other thread can free an expression that is
// being evaluated.
thread_local XPathCache xpathCache;

}  // namespace

// Holds the document's single XPath context, which Evaluate creates on first use. The header only
// declares the type, so the document's destructor has to be defined here, where it is complete.
struct XmlDocument::XPathState {
  xmlXPathContextPtr ctxt = nullptr;
  ~XPathState() {
    if (ctxt) xmlXPathFreeContext(ctxt);
  }
};

XmlDocument::XmlDocument(Mode mode) : mode_(mode) {
  XmlInitialize();
  // An empty tree from the start keeps doc_ from being null before the first load.
  doc_ = xmlNewDoc(X("1.0"));
}

XmlDocument::~XmlDocument() {
  // Removed subtrees first: they use the dictionaries of the trees they came from.
  for (xmlNodePtr node : detached_) xmlFreeNode(node);
  // The XPath context points at a tree, so it goes while the trees still exist.
  xpath_.reset();
  for (xmlDocPtr tree : retired_) xmlFreeDoc(tree);
  xmlFreeDoc(doc_);
}

bool XmlDocument::Load(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail bit set without end-of-file. An empty file opens
  // normally and goes on to Parse.
  if (!in && !in.eof()) {
    // errno is read first because the assignments and calls below may change it. ENOENT stands in
    // when it was left at 0, so that ErrorCode does not read as success.
    const int code = errno;
    parseError_ = XmlParseError{};
    parseError_.ErrorCode = code ? code : ENOENT;
    parseError_.Url = fileName;
    parseError_.Reason = std::strerror(parseError_.ErrorCode);
    return false;
  }
  return Parse(bytes, fileName, false);
}

// The text is handed over as UTF-8, with no URL for the error record.
bool XmlDocument::LoadXML(std::string_view text) { return Parse(text, std::string(), true); }

bool XmlDocument::LoadBytes(std::string_view bytes, const std::string& url) { return Parse(bytes, url, false); }

// The common path of the three loaders. Input is parsed into a new tree, and doc_ is replaced only
// after every check has passed, so a failed parse changes nothing but parseError_.
bool XmlDocument::Parse(std::string_view bytes, const std::string& url, bool fromText) {
  // No option here asks for loading a DTD or for substituting entities, and NONET bars network
  // access; adding one of the former would change what a document can pull in.
  int options = XML_PARSE_NONET | XML_PARSE_NOWARNING;
  if (mode_ == Mode::Data) options |= XML_PARSE_NOBLANKS;
  if (mode_ == Mode::Stylesheet) options |= XML_PARSE_NOCDATA;
  // A text is already Unicode: an encoding its declaration names does not apply to it.
  if (fromText) options |= XML_PARSE_IGNORE_ENC;

  XmlErrorCapture errors;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw EXmlError("Out of memory");
  bool entityRefused = false;
  if (mode_ == Mode::Data) {
    // The flag is a local variable, which works because the parser context is freed before Parse
    // returns. The handler table belongs to this one context, so other parsers keep the normal
    // handler.
    ctxt->_private = &entityRefused;
    ctxt->sax->entityDecl = RefuseEntityDeclaration;
  }
  xmlDocPtr tree = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()),
                                     url.empty() ? nullptr : url.c_str(), fromText ? "UTF-8" : nullptr, options);
  // Must be read before the context is freed. Namespace errors have a flag of their own: <a:b/>
  // with an undeclared prefix is well-formed XML and yields a tree, but clears nsWellFormed.
  const bool wellFormed = ctxt->wellFormed && ctxt->nsWellFormed;
  xmlFreeParserCtxt(ctxt);
  // Tested ahead of the general failure, so the caller gets the fixed reason and not whatever the
  // stopped parse left behind. Line, LinePos and SrcText keep their empty defaults.
  if (entityRefused) {
    if (tree) xmlFreeDoc(tree);
    parseError_ = XmlParseError{};
    parseError_.ErrorCode = XML_ERR_ENTITY_PROCESSING;
    parseError_.Url = url;
    parseError_.Reason = kEntityRefused;
    return false;
  }

  const XmlErrorCapture::Error& first = errors.First();
  // A tree can exist although the input was faulty, so a recorded error alone is enough to reject
  // it, and the tree has to be freed on this path.
  if (!tree || !wellFormed || first.Valid) {
    if (tree) xmlFreeDoc(tree);
    parseError_ = XmlParseError{};
    parseError_.ErrorCode = first.Valid ? first.Code : 1;
    parseError_.Line = first.Line;
    parseError_.LinePos = first.Column;
    parseError_.Url = url;
    parseError_.SrcText = SourceLine(bytes, first.Line);
    parseError_.Reason = first.Valid ? first.Message : errors.Describe("The document could not be parsed.");
    return false;
  }
  parseError_ = XmlParseError{};

  // libxml2 sets standalone to -1 without an XML declaration, -2 for a declaration that does not
  // mention it, and 0 or 1 for "no" and "yes". Hence -2 counts as a declaration here but writes no
  // standalone part below.
  hasDeclaration_ = tree->standalone != -1;
  declaration_.clear();
  if (hasDeclaration_) {
    declaration_ = "<?xml version=\"" + (tree->version ? std::string(C(tree->version)) : "1.0") + "\"";
    if (tree->standalone >= 0) declaration_ += tree->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
    declaration_ += "?>";
  }
  if (fromText) {
    // Saving writes the encoding the declaration names, as it would for a loaded file.
    const std::string_view head = SkipBom(bytes);
    // Only the part before "?>" is searched, so an attribute called encoding in the body cannot be
    // taken for the declared one.
    const std::string encoding = hasDeclaration_ ? DeclValue(head.substr(0, head.find("?>")), "encoding") : "";
    // The tree owns this string and frees it with libxml2's allocator, so the old value is
    // released with xmlFree and the new one made by xmlStrdup. Null makes Save fall back to UTF-8.
    if (tree->encoding) xmlFree(const_cast<xmlChar*>(tree->encoding));
    tree->encoding = encoding.empty() ? nullptr : xmlStrdup(X(encoding.c_str()));
  }
  // Element order indexes make XPath's document-order sorting cheap.
  xmlXPathOrderDocElems(tree);

  // Nodes of the old tree may still be held by cursors and lists, so it is kept until the
  // destructor. Each successful load adds one more tree to this list.
  retired_.push_back(doc_);
  doc_ = tree;
  {
    std::lock_guard lock(cacheLock_);
    children_.clear();
  }
  // The context and its registered prefixes survive a reload; only its tree changes.
  if (xpath_ && xpath_->ctxt) xpath_->ctxt->doc = doc_;
  return true;
}

void XmlDocument::Save(const std::string& fileName) const {
  // Written beside the target and renamed over it, so a failed save never leaves half a file.
  static std::atomic<unsigned> counter{0};
  // The process id separates processes, and the counter, shared by all documents, separates saves
  // within one. Staying in the target's directory keeps the rename on one file system, where it
  // replaces the file in one step.
  const std::string temp = fileName + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
  XmlErrorCapture errors;
  int saveOptions = XML_SAVE_AS_XML;
  if (!hasDeclaration_) saveOptions |= XML_SAVE_NO_DECL;
  // Without an encoding libxml2 would write characters outside ASCII as numeric references, so
  // UTF-8 is named explicitly.
  const char* encoding = doc_->encoding ? C(doc_->encoding) : "UTF-8";
  xmlSaveCtxtPtr save = xmlSaveToFilename(temp.c_str(), encoding, saveOptions);
  bool ok = save != nullptr;
  if (save) {
    ok = xmlSaveDoc(save, doc_) >= 0;
    // xmlSaveClose flushes the output and frees the save context, so it must run even after a
    // failed xmlSaveDoc. Writing "&& ok" behind the call keeps short-circuiting from skipping it.
    ok = xmlSaveClose(save) >= 0 && ok;
  }
  if (!ok) {
    unlink(temp.c_str());
    throw EXmlError(errors.Describe("The document could not be saved."));
  }
  // Never report success for a file no one can load again.
  XmlDocument check(mode_);
  // The check uses this document's own mode, so the file has to pass the rules a later load would
  // apply. Until it does, the target is not touched.
  if (!check.Load(temp)) {
    unlink(temp.c_str());
    throw EXmlError("The document was written but cannot be read back: " + check.ParseError().Reason);
  }
  if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int code = errno;
    unlink(temp.c_str());
    throw EXmlError(std::strerror(code));
  }
}

xmlNodePtr XmlDocument::DocumentElement() const { return xmlDocGetRootElement(doc_); }

// libxml2 lays out the first fields of a document like those of a node, from type through children
// and parent to doc. Fields beyond these, such as ns or content, must not be read through this
// pointer.
xmlNodePtr XmlDocument::DocumentNode() const { return reinterpret_cast<xmlNodePtr>(doc_); }

std::string XmlDocument::XML() const {
  std::string out;
  // declaration_ carries no encoding, as the result is a text and not bytes: a file with
  // version="1.0" encoding="UTF-16" and root <a/> gives <?xml version="1.0"?>, CR LF, <a/>, CR LF.
  if (hasDeclaration_) out = declaration_ + "\r\n";
  for (xmlNodePtr child = doc_->children; child; child = child->next) out += NodeXML(child) + "\r\n";
  return out;
}

void XmlDocument::SetSelectionNamespaces(std::string_view declarations) {
  namespaces_.clear();
  std::size_t p = 0;
  // Each round reads one name="value" pair. From xmlns:a="u1" xmlns="u2" it keeps just the pair a,
  // u1: "xmlns:a" loses its first 6 characters, and the second name has no prefix. A malformed
  // rest ends the loop and leaves the pairs read so far in place.
  while (p < declarations.size()) {
    while (p < declarations.size() && IsSpace(declarations[p])) ++p;
    const std::size_t eq = declarations.find('=', p);
    if (eq == std::string_view::npos) break;
    const std::string name = TrimSpace(std::string(declarations.substr(p, eq - p)));
    std::size_t q = eq + 1;
    while (q < declarations.size() && IsSpace(declarations[q])) ++q;
    if (q >= declarations.size()) break;
    const char quote = declarations[q];
    const std::size_t end = declarations.find(quote, q + 1);
    if (end == std::string_view::npos) break;
    const std::string value(declarations.substr(q + 1, end - q - 1));
    p = end + 1;
    // Only prefixed declarations bind names: an unprefixed name in XPath 1.0 has no namespace.
    if (name.rfind("xmlns:", 0) == 0 && name.size() > 6) namespaces_.emplace_back(name.substr(6), value);
  }
  std::lock_guard lock(xpathLock_);
  // With no context yet there is nothing to update; Evaluate registers the stored pairs when it
  // creates one.
  if (!xpath_ || !xpath_->ctxt) return;
  // Prefixes of the previous call would otherwise stay usable, since registering adds to the set.
  xmlXPathRegisteredNsCleanup(xpath_->ctxt);
  for (auto& [prefix, uri] : namespaces_) xmlXPathRegisterNs(xpath_->ctxt, X(prefix.c_str()), X(uri.c_str()));
}

// Evaluates `xpath` at `context` into a node-set result (freed by the caller).
xmlXPathObjectPtr XmlDocument::Evaluate(xmlNodePtr context, std::string_view xpath) {
  const std::string text(xpath);
  // Compiled before the lock is taken: the cache belongs to this thread, so a slow or failing
  // compilation does not hold up others.
  xmlXPathCompExprPtr comp = xpathCache.Get(text);

  // One context serves all threads, and its doc and node are set anew for each evaluation, so the
  // lock has to be held until the result exists.
  std::lock_guard lock(xpathLock_);
  if (!xpath_) xpath_ = std::make_unique<XPathState>();
  if (!xpath_->ctxt) {
    xpath_->ctxt = xmlXPathNewContext(doc_);
    if (!xpath_->ctxt) throw EXmlError("Out of memory");
    for (auto& [prefix, uri] : namespaces_) xmlXPathRegisterNs(xpath_->ctxt, X(prefix.c_str()), X(uri.c_str()));
  }
  xmlXPathContextPtr ctxt = xpath_->ctxt;
  // The context node may lie in a tree that a later load has replaced; the expression must then
  // run on that tree and not on doc_.
  ctxt->doc = context->doc ? context->doc : doc_;
  ctxt->node = context;
  // Restores the "not set" values, so position() or last() outside a predicate is reported as an
  // error and cannot see what an earlier evaluation left.
  ctxt->contextSize = -1;
  ctxt->proximityPosition = -1;

  XmlErrorCapture errors;
  xmlXPathObjectPtr obj = xmlXPathCompiledEval(comp, ctxt);
  // Some faults show only at evaluation, for example a prefix that was not registered.
  if (!obj) throw EXmlError(errors.Describe("Invalid XPath expression") + "\r\n\r\n-->" + text + "<--");
  // An expression such as count(a) is valid but yields a number, which the callers cannot turn
  // into nodes.
  if (obj->type != XPATH_NODESET) {
    xmlXPathFreeObject(obj);
    throw EXmlError("Expression does not return a DOM node.\r\n\r\n-->" + text + "<--");
  }
  return obj;
}

std::vector<xmlNodePtr> XmlDocument::SelectNodes(xmlNodePtr context, std::string_view xpath) {
  std::vector<xmlNodePtr> result;
  if (!context) return result;
  xmlXPathObjectPtr obj = Evaluate(context, xpath);
  // libxml2 may leave the node set null when nothing matched, so that case gives an empty list.
  if (xmlNodeSetPtr set = obj->nodesetval) {
    result.reserve(static_cast<std::size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i) {
      xmlNodePtr node = set->nodeTab[i];
      // Namespace nodes are copies owned by the result; MSXML lists none either.
      if (node->type != XML_NAMESPACE_DECL) result.push_back(node);
    }
  }
  // Frees the set and its namespace copies; the selected nodes belong to their tree and remain
  // valid.
  xmlXPathFreeObject(obj);
  return result;
}

xmlNodePtr XmlDocument::SelectSingleNode(xmlNodePtr context, std::string_view xpath) {
  if (!context) return nullptr;
  xmlXPathObjectPtr obj = Evaluate(context, xpath);
  xmlNodePtr first = nullptr;
  // Namespace nodes are skipped because they die with obj just below, and the returned pointer
  // would then dangle.
  if (xmlNodeSetPtr set = obj->nodesetval)
    for (int i = 0; i < set->nodeNr && !first; ++i)
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) first = set->nodeTab[i];
  xmlXPathFreeObject(obj);
  return first;
}

bool XmlDocument::IsValidName(std::string_view name) noexcept {
  if (name.empty()) return false;
  // The same tests as in CheckElementName, giving a bool instead of a message; a change to one has
  // to be made in the other. ":a" passes this loop and is turned down by xmlValidateQName.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!(i == 0 ? IsNameStart(static_cast<unsigned char>(name[i])) : IsNameChar(static_cast<unsigned char>(name[i]))))
      return false;
  return IsXMLCharSafe(name) && xmlValidateQName(X(std::string(name).c_str()), 0) == 0;
}

xmlNodePtr XmlDocument::CreateElement(std::string_view name, xmlNodePtr scope) {
  CheckElementName(name);
  // The node is created for the tree scope lives in, which may be a replaced one. It enters no
  // list of this document, so it is the caller's until it has been inserted.
  xmlDocPtr doc = scope && scope->doc ? scope->doc : doc_;
  const std::string full(name);
  const std::size_t colon = full.find(':');
  xmlNodePtr node = nullptr;
  if (colon != std::string::npos && scope) {
    // A prefix declared in scope binds the new element to its namespace, so XPath finds it.
    const std::string prefix = full.substr(0, colon);
    xmlNsPtr ns = xmlSearchNs(doc, scope->type == XML_DOCUMENT_NODE ? nullptr : scope, X(prefix.c_str()));
    // For "p:item" colon is 1, so the local name "item" starts at offset 2; the prefix is then
    // kept in ns and not in the name.
    if (ns) node = xmlNewDocNode(doc, ns, X(full.c_str() + colon + 1), nullptr);
  }
  // Reached for a plain name, an undeclared prefix or a document as scope. "p:item" then becomes
  // the whole name, colon included, without a namespace.
  if (!node) node = xmlNewDocNode(doc, nullptr, X(full.c_str()), nullptr);
  if (!node) throw EXmlError("Out of memory");
  return node;
}

xmlNodePtr XmlDocument::CreateCDATASection(std::string_view text, xmlNodePtr scope) {
  xmlDocPtr doc = scope && scope->doc ? scope->doc : doc_;
  const std::string safe = XMLCharSafe(text);
  xmlNodePtr node = xmlNewCDataBlock(doc, X(safe.c_str()), static_cast<int>(safe.size()));
  if (!node) throw EXmlError("Out of memory");
  return node;
}

xmlNodePtr XmlDocument::ImportNode(xmlNodePtr node, xmlNodePtr scope) {
  xmlDocPtr doc = scope && scope->doc ? scope->doc : doc_;
  // A document node cannot become a child, so its document element is copied in its place. A
  // document without one gives null and ends in the exception below.
  xmlNodePtr copy = node->type == XML_DOCUMENT_NODE ? xmlDocCopyNode(xmlDocGetRootElement(node->doc), doc, 1)
                                                    : xmlDocCopyNode(node, doc, 1);
  if (!copy) throw EXmlError("The node cannot be copied.");
  return copy;
}

void XmlDocument::Detach(xmlNodePtr node) {
  // Unlinking comes first: a node still in its tree would be freed twice by the destructor, once
  // from detached_ and once with the tree.
  xmlUnlinkNode(node);
  detached_.push_back(node);
}

void XmlDocument::AppendChild(xmlNodePtr parent, xmlNodePtr child) { InsertBefore(parent, child, nullptr); }

void XmlDocument::InsertBefore(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr ref) {
  // An attribute has no place among the children, so ref is ignored and the child-list cache needs
  // no update.
  if (child->type == XML_ATTRIBUTE_NODE) {
    if (parent->type != XML_ELEMENT_NODE) {
      xmlFreeNode(child);
      throw EXmlError("This operation can not be performed with a Node of type ATTRIBUTE.");
    }
    // libxml2 would free an attribute of the same name that someone may still hold.
    xmlAttrPtr same = xmlHasNsProp(parent, child->name, child->ns ? child->ns->href : nullptr);
    if (same) Detach(reinterpret_cast<xmlNodePtr>(same));
    xmlAddChild(parent, child);
    return;
  }
  const char* refused = RefusedChild(parent, child);
  // InsertBefore takes over child even when it fails: it is freed before the exception, and the
  // caller must not touch it afterwards.
  if (refused) {
    xmlFreeNode(child);
    throw EXmlError(refused);
  }
  // libxml2 merges adjacent text: adding text "c" behind a text node "ab" leaves one node "abc",
  // frees child and returns the older node. That is why added is compared with child below, and
  // why the caller should not go on using a text node it has inserted.
  xmlNodePtr added = ref ? xmlAddPrevSibling(ref, child) : xmlAddChild(parent, child);
  if (!added) {
    xmlFreeNode(child);
    throw EXmlError("The node cannot be inserted here.");
  }
  // Appends keep a cached child list valid; anything else (an insert, merged text) re-reads it.
  if (!ref && added == child && parent->last == child)
    Appended(parent, child);
  else
    Invalidate(parent);
}

void XmlDocument::Appended(xmlNodePtr parent, xmlNodePtr child) {
  std::lock_guard lock(cacheLock_);
  auto it = children_.find(parent);
  // Extends a list only if one is cached; otherwise the next ChildList reads the children, the new
  // one included. Alternating appends and reads thus avoid walking all children each time.
  if (it != children_.end()) it->second.push_back(child);
}

void XmlDocument::Invalidate(xmlNodePtr parent) {
  std::lock_guard lock(cacheLock_);
  children_.erase(parent);
}

void XmlDocument::RemoveChild(xmlNodePtr node) {
  // Must come before Detach, because unlinking clears node->parent and the list to drop could no
  // longer be found.
  if (node->parent) Invalidate(node->parent);
  Detach(node);
}

void XmlDocument::SetText(xmlNodePtr node, std::string_view text) {
  const std::string value = XMLCharSafe(text);
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
      // Reuse a lone text child: the common rewrite of a value then leaves nothing behind.
      xmlNodePtr only = node->children;
      if (only && !only->next && only->type == XML_TEXT_NODE && !value.empty()) {
        // The node itself stays, so a cached child list remains right and needs no invalidation.
        xmlNodeSetContent(only, X(value.c_str()));
        return;
      }
      // The children are about to change. Each Detach moves node->children on to the next sibling
      // until none is left; an empty value then leaves the element without children.
      Invalidate(node);
      while (node->children) Detach(node->children);
      // The text node is built directly, because xmlNodeSetContent on an element would read "&" in
      // the value as the start of an entity reference.
      if (!value.empty()) xmlAddChild(node, xmlNewDocTextLen(node->doc, X(value.c_str()), static_cast<int>(value.size())));
      return;
    }
    case XML_ATTRIBUTE_NODE: {
      Invalidate(node);
      while (node->children) Detach(node->children);
      // Unlike an element, an attribute gets its text node for an empty value as well.
      xmlAddChild(node, xmlNewDocTextLen(node->doc, X(value.c_str()), static_cast<int>(value.size())));
      return;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContent(node, X(value.c_str()));
      return;
    default:
      throw EXmlError("This operation can not be performed with a Node of this type.");
  }
}

void XmlDocument::SetAttribute(xmlNodePtr node, std::string_view name, std::string_view value) {
  if (node->type != XML_ELEMENT_NODE) throw EIntfCastError("Interface not supported");
  CheckElementName(name);
  const std::string n(name), v = XMLCharSafe(value);
  const std::size_t colon = n.find(':');
  // For "p:id" the prefix is "p" and the local name "id". Names beginning "xmlns:" skip the
  // lookup, and a prefix that is not declared falls through to the plain path with the colon kept
  // in the name.
  if (colon != std::string::npos && n.compare(0, colon, "xmlns") != 0) {
    xmlNsPtr ns = xmlSearchNs(node->doc, node, X(n.substr(0, colon).c_str()));
    if (ns) {
      // Matched by local name and namespace URI, so an attribute written with another prefix for
      // the same URI is found and rewritten. The result can also be a default declared in a DTD,
      // which is not the element's own; hence the type test.
      xmlAttrPtr old = xmlHasNsProp(node, X(n.c_str() + colon + 1), ns->href);
      if (old && old->type == XML_ATTRIBUTE_NODE)
        SetText(reinterpret_cast<xmlNodePtr>(old), value);
      else
        xmlSetNsProp(node, ns, X(n.c_str() + colon + 1), X(v.c_str()));
      return;
    }
  }
  // xmlSetProp frees the old value's nodes; detach them first for any holder.
  if (xmlAttrPtr old = xmlHasProp(node, X(n.c_str())); old && old->type == XML_ATTRIBUTE_NODE) {
    // Gets the raw value and not v, since SetText replaces forbidden characters itself.
    SetText(reinterpret_cast<xmlNodePtr>(old), value);
    return;
  }
  xmlSetProp(node, X(n.c_str()), X(v.c_str()));
}

std::string XmlDocument::Text(xmlNodePtr node) {
  if (!node) return {};
  // Attributes, CDATA sections, comments and processing instructions give their content as it is;
  // the other kinds are trimmed, and only at the outer ends. <a> x <b>y </b></a> gives "x y".
  switch (node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return Owned(xmlNodeGetContent(node));
    case XML_TEXT_NODE:
      return TrimSpace(node->content ? C(node->content) : "");
    case XML_DOCUMENT_NODE:
      // Reads from the document element alone, so comments beside it do not contribute. Without a
      // document element, Owned receives null and the text is empty.
      return TrimSpace(Owned(xmlNodeGetContent(xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(node)))));
    default:
      return TrimSpace(Owned(xmlNodeGetContent(node)));
  }
}

std::string XmlDocument::NodeName(xmlNodePtr node) {
  if (!node) return {};
  switch (node->type) {
    case XML_TEXT_NODE: return "#text";
    case XML_CDATA_SECTION_NODE: return "#cdata-section";
    case XML_COMMENT_NODE: return "#comment";
    case XML_DOCUMENT_NODE: return "#document";
    case XML_DOCUMENT_FRAG_NODE: return "#document-fragment";
    default: break;
  }
  // libxml2 keeps a bound prefix in ns and not in the name, so it is put back below. An element
  // created with an unbound "p:item" has no ns and already carries the full name.
  std::string name = node->name ? C(node->name) : "";
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix)
    name = std::string(C(node->ns->prefix)) + ":" + name;
  return name;
}

xmlNodePtr XmlDocument::ParentNode(xmlNodePtr node) {
  return !node || node->type == XML_ATTRIBUTE_NODE ? nullptr : node->parent;
}

bool XmlDocument::IsBelowDocumentElement(xmlNodePtr node) {
  xmlNodePtr parent = ParentNode(node);
  // The document element's parent is the document node, which has no parent, so the result is
  // false for it and true for its children.
  return parent && parent->parent;
}

std::string XmlDocument::NodeXML(xmlNodePtr node) {
  if (!node) return {};
  // Lists the top-level nodes like XML(), but without the declaration.
  if (node->type == XML_DOCUMENT_NODE) {
    std::string out;
    for (xmlNodePtr child = node->children; child; child = child->next) out += NodeXML(child) + "\r\n";
    return out;
  }
  xmlBufferPtr buf = xmlBufferCreate();
  // Level 0 and format 0 add no indentation or line breaks, so the text shows the nodes as they
  // stand.
  xmlNodeDump(buf, node->doc, node, 0, 0);
  std::string out(C(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  // An attribute's xml is name="value", without the separating blank.
  if (node->type == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

int XmlDocument::ChildCount(xmlNodePtr parent) {
  // ChildList returns a reference into the shared map, which another thread could erase or extend;
  // the lock therefore covers the use of the list as well as the lookup.
  std::lock_guard lock(cacheLock_);
  return static_cast<int>(ChildList(parent).size());
}

xmlNodePtr XmlDocument::ChildAt(xmlNodePtr parent, int i) {
  std::lock_guard lock(cacheLock_);
  const std::vector<xmlNodePtr>& list = ChildList(parent);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  return i >= 0 && static_cast<std::size_t>(i) < list.size() ? list[static_cast<std::size_t>(i)] : nullptr;
}

const std::vector<xmlNodePtr>& XmlDocument::ChildList(xmlNodePtr parent) {
  auto it = children_.find(parent);
  if (it != children_.end()) return it->second;
  // Bounded: lists of many different parents (walks over a large tree) must not pile up.
  if (children_.size() >= 4096) children_.clear();
  // Clearing has to happen before this reference is taken, or it would dangle. A parent without
  // children gets an empty list, which is cached too.
  std::vector<xmlNodePtr>& list = children_[parent];
  // The children pointer of an entity reference leads to the entity's declaration and not to nodes
  // of its own, so its list stays empty.
  if (parent->type != XML_ENTITY_REF_NODE)
    for (xmlNodePtr child = parent->children; child; child = child->next) list.push_back(child);
  return list;
}

XmlNodeList::XmlNodeList(const Ref<XmlDocument>& doc, xmlNodePtr parent, std::vector<xmlNodePtr> nodes)
    : doc_(doc), parent_(parent), nodes_(std::move(nodes)) {}

Ref<XmlNodeList> XmlNodeList::ChildNodes(const Ref<XmlDocument>& doc, xmlNodePtr parent) {
  // A parent marks the list as live: Length and Item then ask the document each time. With a null
  // parent the result is a fixed, empty list.
  return Ref<XmlNodeList>(new XmlNodeList(doc, parent, {}));
}

Ref<XmlNodeList> XmlNodeList::FromNodes(const Ref<XmlDocument>& doc, std::vector<xmlNodePtr> nodes) {
  // The null parent marks a fixed selection. Later edits do not change it, and the reference to
  // the document keeps removed nodes in it valid.
  return Ref<XmlNodeList>(new XmlNodeList(doc, nullptr, std::move(nodes)));
}

int XmlNodeList::Length() { return parent_ ? doc_->ChildCount(parent_) : static_cast<int>(nodes_.size()); }

xmlNodePtr XmlNodeList::Item(int i) {
  // Because this reads the current children, removing a node during a loop moves the later ones
  // down by one; going from the last index to the first avoids skipping any.
  if (parent_) return doc_->ChildAt(parent_, i);
  return i >= 0 && static_cast<std::size_t>(i) < nodes_.size() ? nodes_[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace voxa
