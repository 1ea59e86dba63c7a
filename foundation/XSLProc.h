// TXSLProc: a compiled XSL stylesheet (IXSLProc) over our libxslt layer in platform/xml. It keeps
// the list of files the last load read, with their write times, so callers can reload it when
// one changed (IsUpToDate); IXSLFileList gives framework callers that list.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/IXSLProc.h"
#include "platform/xml/XmlStylesheet.h"

namespace voxa {

class TWideStrings;

/// Process-wide switch: when off, IsUpToDate never looks at the files.
inline std::atomic<bool> CheckFileAge{true};

/// The application's folders: below them (and below its own folder) a stylesheet may read
/// files with xsl:import, xsl:include and document(). Empty at start; ProcessSetup sets the
/// application's folder.
void SetXslReadFolders(std::vector<std::string> Folders);
std::vector<std::string> XslReadFolders();
/// True when the stylesheet (its file name; empty for one loaded from text) may read Path.
bool StylesheetMayRead(const std::string& Path, const std::string& Stylesheet);

/// The files the last Load read (GUID {7A418B61-CA20-42C8-B34A-9911B33BD57D}). Called on the
/// processor's thread; the list is the processor's, valid until its next Load.
class IXSLFileList : public virtual IInterface {
 public:
  /// The main file first, then each imported or included file; Data is its write time when read.
  virtual const TWideStrings& GetFileList() = 0;
};

/// One stylesheet and the transformations made with it. Used by one thread at a time.
class TXSLProc : public TAutoIntfObject<IXSLProc>, public IXSLFileList {
 public:
  /// An empty processor (no stylesheet, no files).
  TXSLProc();
  ~TXSLProc() override;

  const TWideStrings& GetFileList() override;

 protected:
  // IXSLProc
  bool IsUpToDateImpl() override;
  void LoadImpl(const std::string& FileName) override;
  std::string ProcessImpl(const Ref<IXMLCursor>& Cursor) override;
  void LoadXMLImpl(const std::string& XML) override;

 private:
  void ProcessImports(XmlDocument& doc);
  std::string Transform(const Ref<IXMLCursor>& cursor);

  std::string fileName_;
  std::unique_ptr<TWideStrings> fileList_;
  std::unique_ptr<XmlStylesheet> template_;
};

/// A new empty processor as its interface.
Ref<IXSLProc> NewXSLProc();

}  // namespace voxa
