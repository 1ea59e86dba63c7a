// IXMLCursor: the script-visible XML document handle used by every subsystem. A cursor stands on
// a document through a node list and a position in it; selections and insertions hand out new
// cursors on the same document. Failures leave every method as EOleException with the message.
#pragma once

#include <string>

#include "platform/Dispatch.h"
#include "platform/xml/XmlDocument.h"

namespace voxa {

/// The XML document cursor (GUID {18537E03-2B5A-11D5-88C0-0060087D03E0}).
class IXMLCursor : public virtual IDispatch {
 public:
  /// Appends element Name (text Value) to the current node; a cursor on the new element.
  virtual Ref<IXMLCursor> AppendChild(const std::string& Name, const std::string& Value) = 0;
  /// Appends deep copies of Cursor's nodes to the current node (or makes the first one the document).
  virtual void AppendXMLCursor(const Ref<IXMLCursor>& Cursor) = 0;
  /// The XML of the current node's parent.
  virtual std::string GetContainerXML() = 0;
  /// Length of the node list (0 without one).
  virtual int GetCount() = 0;
  /// Removes the current node from its parent.
  virtual void Delete() = 0;
  /// A cursor on the document's top-level nodes, or null without a document.
  virtual Ref<IXMLCursor> GetRoot() = 0;
  /// True past the end or when not on a node.
  virtual bool GetEOF() = 0;
  /// Moves to the first node.
  virtual void First() = 0;
  /// Node name of the current node.
  virtual std::string GetName() = 0;
  /// Text of the first node XPath selects from the current node ("." is the node itself).
  virtual std::string GetValue(const std::string& XPath) = 0;
  /// Inserts element Name before the current node; a cursor on it, or null.
  virtual Ref<IXMLCursor> InsertBefore(const std::string& Name, const std::string& Value) = 0;
  /// Inserts element Name after the current node; a cursor on it, or null.
  virtual Ref<IXMLCursor> InsertAfter(const std::string& Name, const std::string& Value) = 0;
  /// Moves to the last node.
  virtual void Last() = 0;
  /// Loads a file into the cursor's document.
  virtual void Load(const std::string& FileName) = 0;
  /// Parses a text into the cursor's document.
  virtual void LoadXML(const std::string& XML) = 0;
  /// Moves to node Index (0-based).
  virtual void MoveTo(int Index) = 0;
  /// Moves to the next node; sets EOF past the last.
  virtual void Next() = 0;
  /// Position in the node list (-1 when none).
  virtual int GetIndex() = 0;
  /// Replaces the current node with deep copies of Cursor's nodes.
  virtual void ReplaceWithXMLCursor(const Ref<IXMLCursor>& Cursor) = 0;
  /// Saves the document, creating missing folders.
  virtual void Save(const std::string& FileName) = 0;
  /// A new cursor on the nodes XPath selects from the current node ("*": all child nodes).
  virtual Ref<IXMLCursor> Select(const std::string& XPath) = 0;
  /// Sets an attribute of the current element.
  virtual void SetAttribute(const std::string& Name, const std::string& Value) = 0;
  /// Sets the text of the node XPath selects ("@name": an attribute), creating a child element when none.
  virtual void SetValue(const std::string& XPath, const std::string& Value) = 0;
  /// As SetValue, writing the text into a CDATA section.
  virtual void SetCDATA(const std::string& XPath, const std::string& Value) = 0;
  /// XML of the current node (of the whole document on a top-level node).
  virtual std::string GetXML() = 0;
  /// The DOM document, or null.
  virtual Ref<XmlDocument> GetDOMDocument() = 0;
  /// The current DOM node, or a null node.
  virtual XmlNode GetDOMNode() = 0;
  /// Read side of the indexed property Values (same as GetValue).
  virtual std::string GetValues(const std::string& XPath) = 0;
  /// Write side of the indexed property Values (same as SetValue).
  virtual void SetValues(const std::string& XPath, const std::string& Value) = 0;
  /// The current node (or document) as indented XML.
  virtual std::string PrettyXML() = 0;
  /// Inserts element Name as the current node's first child; a cursor on it, or null.
  virtual Ref<IXMLCursor> InsertFirst(const std::string& Name, const std::string& Value) = 0;
  /// Appends element Name to the current node without returning a cursor.
  virtual void AppendChildElement(const std::string& Name, const std::string& Value) = 0;
};

}  // namespace voxa
