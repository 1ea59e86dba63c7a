// TXSLProc: loading stylesheets with import and include tracking, the up-to-date check and
// transformations of cursors.
#include "foundation/XSLProc.h"

#include <libxml/tree.h>

#include <mutex>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// The content-type element an engine writes into HTML produced as a UTF-16 string; never kept.
constexpr std::string_view kUtf16Meta = "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-16\">";

// `dir` + `href` with "." and ".." segments folded, so that one file reached by two
// relative routes is listed once.
std::string JoinPath(const std::string& dir, const std::string& href) {
  // An href starting with "/" ignores dir; otherwise dir must already end in "/". For example,
  // "/a/b/" with "../c.xsl" gives "/a/c.xsl".
  const std::string joined = href.starts_with("/") ? href : dir + href;
  std::vector<std::string> parts;
  std::size_t start = 0;
  const bool absolute = joined.starts_with("/");
  // The "<=" admits one last empty segment after a trailing slash, which is kept, so "a/" stays
  // "a/". Empty segments elsewhere are dropped, and "a//b" becomes "a/b".
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      // With nothing left to fold, a relative path keeps its leading "..", while an absolute one
      // drops it: "/../x" becomes "/x".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (part != "." && !(part.empty() && end != joined.size())) {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Guards readFolders, which is shared by the whole process.
std::mutex readFoldersLock;
std::vector<std::string> readFolders;

}  // namespace

void SetXslReadFolders(std::vector<std::string> Folders) {
  std::lock_guard lock(readFoldersLock);
  readFolders = std::move(Folders);
}

std::vector<std::string> XslReadFolders() {
  std::lock_guard lock(readFoldersLock);
  // The copy is made before the lock is released, so callers can walk it while another thread sets
  // new folders.
  return readFolders;
}

bool StylesheetMayRead(const std::string& Path, const std::string& Stylesheet) {
  if (!Stylesheet.empty()) {
    const std::string own = ExtractFilePath(Stylesheet);
    // A bare file name such as "main.xsl" has no folder part, so the current directory counts as
    // its own folder.
    if (IsPathInside(own.empty() ? "." : own, Path)) return true;
  }
  for (const std::string& folder : XslReadFolders())
    if (!folder.empty() && IsPathInside(folder, Path)) return true;
  return false;
}

TXSLProc::TXSLProc() : fileList_(std::make_unique<TWideStrings>()) {
  // The read check is process-wide, so only the first processor constructed installs it; call_once
  // also covers constructors running on several threads.
  static std::once_flag installed;
  std::call_once(installed, [] { SetXslReadCheck(StylesheetMayRead); });
  // Paths name files on a case-sensitive file system.
  fileList_->SetCaseSensitive(true);
}

TXSLProc::~TXSLProc() = default;

Ref<IXSLProc> NewXSLProc() { return MakeRef<TXSLProc>(); }

const TWideStrings& TXSLProc::GetFileList() { return *fileList_; }

// Walks the references depth first and records each new file in fileList_. Only direct children of
// the root are looked at, as import and include are top-level elements. The document must have a
// root; callers check that beforehand.
void TXSLProc::ProcessImports(XmlDocument& doc) {
  xmlNodePtr root = doc.DocumentElement();
  // Relative references are relative to the file that holds them.
  const std::string folder = ExtractFilePath(doc.Doc()->URL ? reinterpret_cast<const char*>(doc.Doc()->URL) : "");
  for (xmlNodePtr child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string name = XmlDocument::NodeName(child);
    if (name != "xsl:import" && name != "xsl:include") continue;
    // Declared outside the try so that the handler can name the file; it is still empty when the
    // href itself was at fault.
    std::string path;
    try {
      xmlChar* href = xmlGetProp(child, reinterpret_cast<const xmlChar*>("href"));
      if (!href) throw Exception("href attribute missing on xsl:import/xsl:include");
      // xmlGetProp returns memory the caller must free; the text is taken into a string first so
      // that the buffer can go before the checks below.
      const std::string value = BackslashToSlash(reinterpret_cast<const char*>(href));
      xmlFree(href);
      if (value.empty()) throw Exception("href attribute empty on xsl:import / xsl:include");
      path = JoinPath(folder, value);
      // A file already listed is not read again, which also ends circular references.
      if (fileList_->IndexOf(path) >= 0) continue;
      // The check comes before the file is opened and uses the main stylesheet's name, however
      // deep the nesting.
      if (!StylesheetMayRead(path, fileName_)) throw Exception("Local file read for " + path + " refused");
      // Parsed only to find further references; LoadImpl compiles from the main document.
      XmlDocument imported(XmlDocument::Mode::Stylesheet);
      imported.Load(path);
      if (!imported.DocumentElement()) throw Exception("XSL document '" + path + "' is empty.");
      // Must precede the recursion: if this file leads back to itself, the lookup above has to
      // find it.
      fileList_->AddData(path, GetFileWriteTime(path));
      ProcessImports(imported);
    } catch (const Exception& e) {
      RaiseWithContext(e, "TXSLProc.Load.ProcessImports - XSL processing - " + path);
    }
  }
}

void TXSLProc::LoadImpl(const std::string& fileName) {
  // Set before anything can fail, because ProcessImports checks reads against it and the handler
  // reports it.
  fileName_ = fileName;
  fileList_->Clear();
  try {
    const std::string path = BackslashToSlash(fileName);
    Ref<XmlDocument> doc = MakeRef<XmlDocument>(XmlDocument::Mode::Stylesheet);
    const std::int64_t start = CursorTimingStart();
    const bool loaded = doc->Load(path);
    // Stopped before the result is tested, so failed loads are timed too; the import scan and
    // compilation are not.
    CursorTimingStop(start);
    if (!loaded) throw Exception(FormatParseError(doc->ParseError()));
    if (!doc->DocumentElement()) throw Exception("XSL document '" + fileName + "' is empty.");
    fileList_->AddData(path, GetFileWriteTime(path));
    // Runs before compilation, so a refused or empty import is reported with its path.
    ProcessImports(*doc);
    template_ = XmlStylesheet::Compile(*doc);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXSLProc.Load - " + fileName_);
  }
}

void TXSLProc::LoadXMLImpl(const std::string& XML) {
  // Text has no file of its own: with the name empty, StylesheetMayRead goes by the configured
  // folders alone, and with the list empty IsUpToDate finds nothing changed.
  fileName_.clear();
  fileList_->Clear();
  try {
    Ref<XmlDocument> doc = MakeRef<XmlDocument>(XmlDocument::Mode::Stylesheet);
    if (!doc->LoadXML(XML)) throw Exception(FormatParseError(doc->ParseError()));
    if (!doc->DocumentElement()) throw Exception("XSL document is empty.");
    template_ = XmlStylesheet::Compile(*doc);
  } catch (const Exception& e) {
    e.RaiseWithMessage("TXSLProc.LoadXML - " + e.Message());
  }
}

bool TXSLProc::IsUpToDateImpl() {
  // Relaxed order is enough, since the flag guards no other data.
  if (!CheckFileAge.load(std::memory_order_relaxed)) return true;
  try {
    // Times are compared for inequality, so a file replaced by an older one counts as changed too.
    for (int i = 0; i < fileList_->GetCount(); ++i)
      if (GetFileWriteTime(fileList_->Get(i)) != fileList_->GetData(i)) return false;
    return true;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXSLProc.IsUpToDate - FileName=" + fileName_);
  }
}

std::string TXSLProc::Transform(const Ref<IXMLCursor>& cursor) {
  // After a first load that failed, this tries the remembered file again. The argument is
  // fileName_ itself, so LoadImpl begins with a harmless self-assignment.
  if (!template_) LoadImpl(fileName_);
  Ref<IXMLCursorDOM> dom = As<IXMLCursorDOM>(cursor);
  const XmlNode current = dom->GetCurrentNode();
  if (!current) throw Exception("The cursor is not on a node.");
  // A node below the document element is transformed alone; otherwise the whole document.
  std::string out = XmlDocument::IsBelowDocumentElement(current.Node) ? template_->TransformNode(current.Node)
                                             : template_->Transform(current.Node->doc);
  // Removes the first exact match only; a meta element written differently stays.
  if (const std::size_t meta = out.find(kUtf16Meta); meta != std::string::npos) out.erase(meta, kUtf16Meta.size());
  return out;
}

std::string TXSLProc::ProcessImpl(const Ref<IXMLCursor>& Cursor) {
  // A null cursor gives an empty result without an error and without loading a stylesheet.
  if (!Cursor) return {};
  try {
    return Transform(Cursor);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXSLProc.Process - XSL processing - " + fileName_);
  }
}

}  // namespace voxa
