// TXMLDocument: loads an XML file and replaces each Import element in it by the nodes it names
// in another file (child elements HRef, NodePath or Select), recursively, relative to the file
// that holds the Import. Used for locale files and by the file instructions. A plain object of
// one owner, used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "interfaces/IXMLCursor.h"

namespace voxa {

/// A document loaded with its imports expanded.
class TXMLDocument {
 public:
  /// An empty document.
  TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  /// Loads FileName into Cursor, expands its imports and leaves Cursor on the document element.
  /// A failure leaves Cursor partly expanded; the caller discards the object.
  void LoadXMLFile(const std::string& FileName);
  /// Expands the Import elements at and below Node; FileName is the file that holds Node. A file
  /// that imports itself, directly or through others, fails naming the file.
  void ParseToImport(const Ref<IXMLCursor>& Node, const std::string& FileName);

  /// The document.
  Ref<IXMLCursor> Cursor;

 private:
  void ExpandImport(const Ref<IXMLCursor>& Import, const std::string& FileName);

  // The files whose imports are being expanded, outermost first (canonical paths).
  std::vector<std::string> importing_;
};

}  // namespace voxa
