// IXMLCursor: the script-visible XML document handle used by every subsystem. A cursor stands on
// a document through a node list and a position in it; selections and insertions hand out new
// cursors on the same document. Failures leave every member as EOleException with the message.
// Thread safety: none; a cursor and the cursors sharing its document serve one thread at a time.
// New cursors and the document come as shared references; a DOM node is valid while its document is.
#pragma once

#include <string>

#include "platform/Dispatch.h"
#include "platform/xml/XmlDocument.h"

namespace voxa {

/// The XML document cursor (GUID {18537E03-2B5A-11D5-88C0-0060087D03E0}).
class IXMLCursor : public virtual IDispatch {
 public:
  /// Appends element Name (text Value) to the current node; a cursor on the new element.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, AppendChild, (const std::string&, Name), (const std::string&, Value));
  /// Appends deep copies of Cursor's nodes to the current node (or makes the first one the document).
  VOXA_SCRIPT_MEMBER(void, AppendXMLCursor, (const Ref<IXMLCursor>&, Cursor));
  /// The XML of the current node's parent.
  VOXA_SCRIPT_MEMBER(std::string, GetContainerXML);
  /// Length of the node list (0 without one).
  VOXA_SCRIPT_MEMBER(int, GetCount);
  /// Removes the current node from its parent.
  VOXA_SCRIPT_MEMBER(void, Delete);
  /// A cursor on the document's top-level nodes, or null without a document.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, GetRoot);
  /// True past the end or when not on a node.
  VOXA_SCRIPT_MEMBER(bool, GetEOF);
  /// Moves to the first node.
  VOXA_SCRIPT_MEMBER(void, First);
  /// Node name of the current node.
  VOXA_SCRIPT_MEMBER(std::string, GetName);
  /// Text of the first node XPath selects from the current node ("." is the node itself).
  VOXA_SCRIPT_MEMBER(std::string, GetValue, (const std::string&, XPath));
  /// Inserts element Name before the current node; a cursor on it, or null.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, InsertBefore, (const std::string&, Name), (const std::string&, Value));
  /// Inserts element Name after the current node; a cursor on it, or null.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, InsertAfter, (const std::string&, Name), (const std::string&, Value));
  /// Moves to the last node.
  VOXA_SCRIPT_MEMBER(void, Last);
  /// Loads a file into the cursor's document.
  VOXA_SCRIPT_MEMBER(void, Load, (const std::string&, FileName));
  /// Parses a text into the cursor's document.
  VOXA_SCRIPT_MEMBER(void, LoadXML, (const std::string&, XML));
  /// Moves to node Index (0-based).
  VOXA_SCRIPT_MEMBER(void, MoveTo, (int, Index));
  /// Moves to the next node; sets EOF past the last.
  VOXA_SCRIPT_MEMBER(void, Next);
  /// Position in the node list (-1 when none).
  VOXA_SCRIPT_MEMBER(int, GetIndex);
  /// Replaces the current node with deep copies of Cursor's nodes.
  VOXA_SCRIPT_MEMBER(void, ReplaceWithXMLCursor, (const Ref<IXMLCursor>&, Cursor));
  /// Saves the document, creating missing folders.
  VOXA_SCRIPT_MEMBER(void, Save, (const std::string&, FileName));
  /// A new cursor on the nodes XPath selects from the current node ("*": all child nodes).
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, Select, (const std::string&, XPath));
  /// Sets an attribute of the current element.
  VOXA_SCRIPT_MEMBER(void, SetAttribute, (const std::string&, Name), (const std::string&, Value));
  /// Sets the text of the node XPath selects ("@name": an attribute), creating a child element when none.
  VOXA_SCRIPT_MEMBER(void, SetValue, (const std::string&, XPath), (const std::string&, Value));
  /// As SetValue, writing the text into a CDATA section.
  VOXA_SCRIPT_MEMBER(void, SetCDATA, (const std::string&, XPath), (const std::string&, Value));
  /// XML of the current node (of the whole document on a top-level node).
  VOXA_SCRIPT_MEMBER(std::string, GetXML);
  /// The DOM document, or null.
  VOXA_SCRIPT_MEMBER(Ref<XmlDocument>, GetDOMDocument);
  /// The current DOM node, or a null node.
  VOXA_SCRIPT_MEMBER(XmlNode, GetDOMNode);
  /// Read side of the indexed property Values (same as GetValue).
  VOXA_SCRIPT_MEMBER(std::string, GetValues, (const std::string&, XPath));
  /// Write side of the indexed property Values (same as SetValue).
  VOXA_SCRIPT_MEMBER(void, SetValues, (const std::string&, XPath), (const std::string&, Value));
  /// The current node (or document) as indented XML.
  VOXA_SCRIPT_MEMBER(std::string, PrettyXML);
  /// Inserts element Name as the current node's first child; a cursor on it, or null.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, InsertFirst, (const std::string&, Name), (const std::string&, Value));
  /// Appends element Name to the current node without returning a cursor.
  VOXA_SCRIPT_MEMBER(void, AppendChildElement, (const std::string&, Name), (const std::string&, Value));

  /// The members scripts reach by name.
  static const DispatchTable& ScriptMembers();
};

inline const DispatchTable& IXMLCursor::ScriptMembers() {
  using C = IXMLCursor;
  static const DispatchTable table = DispatchTable()
      .Method("AppendChild", &C::AppendChild)
      .Method("AppendXMLCursor", &C::AppendXMLCursor)
      .Property("ContainerXML", &C::GetContainerXML)
      .Property("Count", &C::GetCount)
      .Method("Delete", &C::Delete)
      .Property("Root", &C::GetRoot)
      .Property("EOF", &C::GetEOF)
      .Method("First", &C::First)
      .Property("Name", &C::GetName)
      .Method("GetValue", &C::GetValue)
      .Method("InsertBefore", &C::InsertBefore)
      .Method("InsertAfter", &C::InsertAfter)
      .Method("Last", &C::Last)
      .Method("Load", &C::Load)
      .Method("LoadXML", &C::LoadXML)
      .Method("MoveTo", &C::MoveTo)
      .Method("Next", &C::Next)
      .Property("Index", &C::GetIndex)
      .Method("ReplaceWithXMLCursor", &C::ReplaceWithXMLCursor)
      .Method("Save", &C::Save)
      .Method("Select", &C::Select)
      .Method("SetAttribute", &C::SetAttribute)
      .Method("SetValue", &C::SetValue)
      .Method("SetCDATA", &C::SetCDATA)
      .Property("XML", &C::GetXML)
      .Property("Values", &C::GetValues, &C::SetValues)
      .Method("PrettyXML", &C::PrettyXML)
      .Method("InsertFirst", &C::InsertFirst)
      .Method("AppendChildElement", &C::AppendChildElement);
  return table;
}

}  // namespace voxa
