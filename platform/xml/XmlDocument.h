// Our DOM over libxml2, in place of MSXML 4.0's free-threaded DOM document: a reference-counted
// document with MSXML's loading rules (no network, no DTD, no external entities, whitespace-only
// text dropped), its parse error record, XPath 1.0 selection with declared prefixes, the `xml` and
// `text` of nodes, editing and saving. Nodes taken out of the tree stay valid until the document's
// last holder goes, so a cursor may keep standing on a node that was removed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Interface.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathObject;

namespace voxa {

/// A failure reported by the DOM (bad XPath, bad element name, unsupported node kind, save error).
VOXA_DECLARE_EXCEPTION(EXmlError, Exception);

/// The DOM's record of the last parse failure (MSXML's parseError object).
struct XmlParseError {
  int ErrorCode = 0;
  int Line = 0;
  int LinePos = 0;
  std::string Url;
  std::string SrcText;
  std::string Reason;
};

/// A reference-counted XML document; every cursor and node list on it holds a reference.
class XmlDocument : public TInterfacedObject {
 public:
  /// How text is parsed: data documents drop whitespace-only text (MSXML's default) and refuse
  /// entity declarations (they come from outside, and an entity could expand without bound);
  /// stylesheets keep whitespace and merge CDATA sections into text, as the XSLT engine expects.
  enum class Mode { Data, Stylesheet };

  explicit XmlDocument(Mode mode = Mode::Data);
  ~XmlDocument() override;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  /// Replaces the content with the file's; false (content unchanged) with ParseError set on failure.
  bool Load(const std::string& fileName);
  /// Replaces the content with the parsed text; false with ParseError set on failure.
  bool LoadXML(std::string_view text);
  /// Replaces the content with a file's bytes (their declaration names the encoding), as Load does.
  bool LoadBytes(std::string_view bytes, const std::string& url = {});
  /// The record of the last failed load (ErrorCode 0 after a successful one).
  const XmlParseError& ParseError() const { return parseError_; }
  /// Writes the document to `fileName` in its declared encoding; raises EXmlError on failure,
  /// also when what was written does not parse back (the file is then left as it was).
  void Save(const std::string& fileName) const;

  /// The libxml2 tree (never null).
  _xmlDoc* Doc() const { return doc_; }
  /// The document element, or null.
  _xmlNode* DocumentElement() const;
  /// The document node itself (parent of the top-level nodes).
  _xmlNode* DocumentNode() const;
  /// The XML of the whole document: declaration (when it has one) and top-level nodes, each followed by CR LF.
  std::string XML() const;

  /// MSXML's "SelectionNamespaces": a text of xmlns:prefix="uri" declarations made usable in XPath.
  void SetSelectionNamespaces(std::string_view declarations);
  /// Nodes `xpath` selects relative to `context`, in document order; EXmlError on a bad expression.
  std::vector<_xmlNode*> SelectNodes(_xmlNode* context, std::string_view xpath);
  /// The first node `xpath` selects relative to `context`, or null.
  _xmlNode* SelectSingleNode(_xmlNode* context, std::string_view xpath);

  /// True when `name` may name a new element or attribute (CreateElement and SetAttribute take it).
  static bool IsValidName(std::string_view name) noexcept;
  /// A new unlinked element `name` ("prefix:local" binds the prefix in scope of `scope`); EXmlError on a bad name.
  _xmlNode* CreateElement(std::string_view name, _xmlNode* scope);
  /// A new unlinked CDATA section.
  _xmlNode* CreateCDATASection(std::string_view text, _xmlNode* scope);
  /// A deep copy of `node` (of any document) made for this document's tree at `scope`.
  _xmlNode* ImportNode(_xmlNode* node, _xmlNode* scope);
  /// Appends `child` as the last child of `parent`.
  void AppendChild(_xmlNode* parent, _xmlNode* child);
  /// Inserts `child` into `parent` before `ref` (at the end when `ref` is null).
  void InsertBefore(_xmlNode* parent, _xmlNode* child, _xmlNode* ref);
  /// Unlinks `node` from its parent; it stays valid until the document goes.
  void RemoveChild(_xmlNode* node);
  /// MSXML's `text` write: replaces the node's content by one text node (attribute: its value).
  void SetText(_xmlNode* node, std::string_view text);
  /// Sets attribute `name` on element `node`; EXmlError when `node` is not an element.
  void SetAttribute(_xmlNode* node, std::string_view name, std::string_view value);

  /// MSXML's `text` read: the concatenated descendant text, surrounding whitespace trimmed.
  static std::string Text(_xmlNode* node);
  /// MSXML's `nodeName` ("#text", "#comment", "prefix:local", ...).
  static std::string NodeName(_xmlNode* node);
  /// MSXML's `xml` of one node (unformatted).
  static std::string NodeXML(_xmlNode* node);
  /// MSXML's `parentNode`: null for attributes and for nodes taken out of the tree.
  static _xmlNode* ParentNode(_xmlNode* node);
  /// True when the node's parent has a parent, i.e. it lies below the document element.
  static bool IsBelowDocumentElement(_xmlNode* node);

 private:
  friend class XmlNodeList;
  bool Parse(std::string_view bytes, const std::string& url, bool fromText);
  _xmlXPathObject* Evaluate(_xmlNode* context, std::string_view xpath);
  /// Number of child nodes of `parent`, from a cache that appends keep up to date.
  int ChildCount(_xmlNode* parent);
  /// Child `i` of `parent`, or null.
  _xmlNode* ChildAt(_xmlNode* parent, int i);
  const std::vector<_xmlNode*>& ChildList(_xmlNode* parent);  // under cacheLock_
  void Invalidate(_xmlNode* parent);
  void Appended(_xmlNode* parent, _xmlNode* child);
  void Detach(_xmlNode* node);

  Mode mode_;
  _xmlDoc* doc_ = nullptr;
  std::vector<_xmlDoc*> retired_;      // replaced trees still referenced by nodes held elsewhere
  std::vector<_xmlNode*> detached_;    // removed subtrees, freed with the document
  std::vector<std::pair<std::string, std::string>> namespaces_;
  bool hasDeclaration_ = false;
  std::string declaration_;            // the XML declaration as `xml` shows it (without encoding)
  XmlParseError parseError_;
  std::mutex cacheLock_;  // readers on several threads share the child-list cache
  std::unordered_map<_xmlNode*, std::vector<_xmlNode*>> children_;
  std::mutex xpathLock_;
  struct XPathState;
  std::unique_ptr<XPathState> xpath_;
};

/// A node list with random access: either a document's live child list or a fixed selection.
class XmlNodeList : public TInterfacedObject {
 public:
  /// The child nodes of `parent`, re-read whenever the document changes.
  static Ref<XmlNodeList> ChildNodes(const Ref<XmlDocument>& doc, _xmlNode* parent);
  /// A fixed list of nodes (a selection).
  static Ref<XmlNodeList> FromNodes(const Ref<XmlDocument>& doc, std::vector<_xmlNode*> nodes);

  /// Number of nodes.
  int Length();
  /// Node `i` (0-based), or null when out of range.
  _xmlNode* Item(int i);
  /// The document the nodes belong to.
  const Ref<XmlDocument>& Document() const { return doc_; }

 private:
  XmlNodeList(const Ref<XmlDocument>& doc, _xmlNode* parent, std::vector<_xmlNode*> nodes);

  Ref<XmlDocument> doc_;
  _xmlNode* parent_;  // null for a fixed list
  std::vector<_xmlNode*> nodes_;
};

/// A node together with the document that keeps it alive.
struct XmlNode {
  Ref<XmlDocument> Document;
  _xmlNode* Node = nullptr;
  explicit operator bool() const { return Node != nullptr; }
};

}  // namespace voxa
