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
class IXMLCursorDOM : public virtual IInterface {
 public:
  /// The cursor's node list, or null.
  virtual Ref<XmlNodeList> GetNodeList() = 0;
  /// The cursor's current node, or a null node.
  virtual XmlNode GetCurrentNode() = 0;
};

/// A document, a node list and a position in it. Used by one thread at a time.
class TXMLCursor : public TAutoIntfObject, public IXMLCursor, public IXMLCursorDOM {
 public:
  /// An empty cursor: no document, no list, index -1, EOF.
  TXMLCursor();

  Ref<IXMLCursor> AppendChild(const std::string& Name, const std::string& Value) override;
  void AppendXMLCursor(const Ref<IXMLCursor>& Cursor) override;
  std::string GetContainerXML() override;
  int GetCount() override;
  void Delete() override;
  Ref<IXMLCursor> GetRoot() override;
  bool GetEOF() override;
  void First() override;
  std::string GetName() override;
  std::string GetValue(const std::string& XPath) override;
  Ref<IXMLCursor> InsertBefore(const std::string& Name, const std::string& Value) override;
  Ref<IXMLCursor> InsertAfter(const std::string& Name, const std::string& Value) override;
  void Last() override;
  void Load(const std::string& FileName) override;
  void LoadXML(const std::string& XML) override;
  void MoveTo(int Index) override;
  void Next() override;
  int GetIndex() override;
  void ReplaceWithXMLCursor(const Ref<IXMLCursor>& Cursor) override;
  void Save(const std::string& FileName) override;
  Ref<IXMLCursor> Select(const std::string& XPath) override;
  void SetAttribute(const std::string& Name, const std::string& Value) override;
  void SetValue(const std::string& XPath, const std::string& Value) override;
  void SetCDATA(const std::string& XPath, const std::string& Value) override;
  std::string GetXML() override;
  Ref<XmlDocument> GetDOMDocument() override;
  XmlNode GetDOMNode() override;
  std::string GetValues(const std::string& XPath) override;
  void SetValues(const std::string& XPath, const std::string& Value) override;
  std::string PrettyXML() override;
  Ref<IXMLCursor> InsertFirst(const std::string& Name, const std::string& Value) override;
  void AppendChildElement(const std::string& Name, const std::string& Value) override;

  Ref<XmlNodeList> GetNodeList() override;
  XmlNode GetCurrentNode() override;

 protected:
  const DispatchTableBase& DispatchMembers() const override;

 private:
  /// A cursor on `list` of `doc`, not yet positioned.
  TXMLCursor(const Ref<XmlDocument>& doc, const Ref<XmlNodeList>& list);
  void Reset();
  void MoveToImpl(int index);
  Ref<XmlNodeList> AppendChildNode(const std::string& name, const std::string& value);
  Ref<IXMLCursor> InsertSibling(const std::string& name, const std::string& value, bool after);
  void LoadDocument(const std::string& fileName);
  void LoadDocumentText(const std::string& text);
  void SelectDocumentElements();
  void SetValueImpl(const std::string& xpath, const std::string& value);
  _xmlNode* FindOrCreate(const std::string& xpath);
  std::string GetXMLImpl();
  void EnsureDocument();
  void MakeRootList();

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
