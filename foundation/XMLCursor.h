// TXMLCursor: the framework's XML document handle (IXMLCursor) over our DOM in platform/xml,
// and IXMLCursorDOM, the private interface through which other cursors and the XSL processor
// reach the underlying node list and node.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/IXMLCursor.h"
#include "platform/xml/XmlDocument.h"

namespace voxa {

/// Direct access to a cursor's DOM objects (GUID {D9329CA1-C252-11D4-8896-0060087D03E0}).
/// Called on the cursor's thread; the list is shared, the node valid while its document is.
class IXMLCursorDOM : public virtual IInterface {
 public:
  /// The cursor's node list, or null.
  virtual Ref<XmlNodeList> GetNodeList() = 0;
  /// The cursor's current node, or a null node.
  virtual XmlNode GetCurrentNode() = 0;
};

/// A document, a node list and a position in it. Used by one thread at a time.
class TXMLCursor : public TAutoIntfObject<IXMLCursor>, public IXMLCursorDOM {
 public:
  /// An empty cursor: no document, no list, index -1, EOF.
  TXMLCursor();

  Ref<XmlNodeList> GetNodeList() override;
  XmlNode GetCurrentNode() override;

 protected:
  // IXMLCursor
  Ref<IXMLCursor> AppendChildImpl(const std::string& Name, const std::string& Value) override;
  void AppendXMLCursorImpl(const Ref<IXMLCursor>& Cursor) override;
  std::string GetContainerXMLImpl() override;
  int GetCountImpl() override;
  void DeleteImpl() override;
  Ref<IXMLCursor> GetRootImpl() override;
  bool GetEOFImpl() override;
  void FirstImpl() override;
  std::string GetNameImpl() override;
  std::string GetValueImpl(const std::string& XPath) override;
  Ref<IXMLCursor> InsertBeforeImpl(const std::string& Name, const std::string& Value) override;
  Ref<IXMLCursor> InsertAfterImpl(const std::string& Name, const std::string& Value) override;
  void LastImpl() override;
  void LoadImpl(const std::string& FileName) override;
  void LoadXMLImpl(const std::string& XML) override;
  void MoveToImpl(int Index) override;
  void NextImpl() override;
  int GetIndexImpl() override;
  void ReplaceWithXMLCursorImpl(const Ref<IXMLCursor>& Cursor) override;
  void SaveImpl(const std::string& FileName) override;
  Ref<IXMLCursor> SelectImpl(const std::string& XPath) override;
  void SetAttributeImpl(const std::string& Name, const std::string& Value) override;
  void SetValueImpl(const std::string& XPath, const std::string& Value) override;
  void SetCDATAImpl(const std::string& XPath, const std::string& Value) override;
  std::string GetXMLImpl() override;
  Ref<XmlDocument> GetDOMDocumentImpl() override;
  XmlNode GetDOMNodeImpl() override;
  std::string GetValuesImpl(const std::string& XPath) override;
  void SetValuesImpl(const std::string& XPath, const std::string& Value) override;
  std::string PrettyXMLImpl() override;
  Ref<IXMLCursor> InsertFirstImpl(const std::string& Name, const std::string& Value) override;
  void AppendChildElementImpl(const std::string& Name, const std::string& Value) override;

 private:
  /// A cursor on `list` of `doc`, not yet positioned.
  TXMLCursor(const Ref<XmlDocument>& doc, const Ref<XmlNodeList>& list);
  void Reset();
  Ref<XmlNodeList> AppendChildNode(const std::string& name, const std::string& value);
  Ref<IXMLCursor> InsertSibling(const std::string& name, const std::string& value, bool after);
  void LoadDocument(const std::string& fileName);
  void LoadDocumentText(const std::string& text);
  void SelectDocumentElements();
  _xmlNode* FindOrCreate(const std::string& xpath);

  _xmlNode* currentNode_ = nullptr;
  Ref<XmlNodeList> nodeList_;
  bool eof_ = true;
  int index_ = -1;
  Ref<XmlDocument> document_;
};

/// A new empty cursor as its interface.
Ref<IXMLCursor> NewXMLCursor();

/// Counter value when CursorStatsEnabled is on (the start of a timed load or save), else 0.
std::int64_t CursorTimingStart();
/// Records the time since `start` into CursorStats when the switch is on and the record exists.
void CursorTimingStop(std::int64_t start);

/// The failure message of a parse error: "Error <code> on line <n>, char <n> in "<url>"" CR LF source line CR LF reason.
std::string FormatParseError(const XmlParseError& Error);

}  // namespace voxa
