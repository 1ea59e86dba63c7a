// TXMLDocument: loading with Import expansion.
#include "ziruzud/XMLDocument.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

namespace fs = std::filesystem;

// One name per file however it was written, so that a cycle is seen through "../" and links.
std::string CanonicalName(const std::string& FileName) {
  std::error_code ec;
  const fs::path path = fs::weakly_canonical(fs::absolute(BackslashToSlash(FileName), ec), ec);
  return ec ? BackslashToSlash(FileName) : path.string();
}

}  // namespace

TXMLDocument::TXMLDocument() : Cursor(NewXMLCursor()) {}

void TXMLDocument::LoadXMLFile(const std::string& FileName) {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(BackslashToSlash(FileName), ec)) throw Exception("File not found - FileName=" + FileName);
    Cursor->Load(FileName);
    importing_.clear();
    ParseToImport(Cursor, FileName);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLDocument.LoadXMLFile");
  }
}

void TXMLDocument::ParseToImport(const Ref<IXMLCursor>& Node, const std::string& FileName) {
  if (Node->GetName() == "Import") {
    ExpandImport(Node, FileName);
    return;
  }
  // Only elements can hold imports; the selection is a fixed list, so replacing one child
  // does not move the others.
  const Ref<IXMLCursor> children = Node->Select("*[true()]");
  for (children->First(); !children->GetEOF(); children->Next()) ParseToImport(children, FileName);
}

void TXMLDocument::ExpandImport(const Ref<IXMLCursor>& Import, const std::string& FileName) {
  const std::string href = Import->GetValue("HRef");
  std::string nodePath = Import->GetValue("NodePath");
  if (nodePath.empty()) nodePath = Import->GetValue("Select");
  try {
    if (href.empty()) throw Exception("Missing HRef value in <Import> element in file \"" + FileName + "\".");
    const std::string importedName = ExpandPath(href, ExtractFilePath(BackslashToSlash(FileName)));
    // A file imported again while its own imports are being expanded would expand forever.
    const std::string canonical = CanonicalName(importedName);
    const std::string holder = CanonicalName(FileName);
    if (canonical == holder || std::find(importing_.begin(), importing_.end(), canonical) != importing_.end())
      throw Exception("Import cycle: \"" + importedName + "\" imports itself");
    const Ref<IXMLCursor> imported = NewXMLCursor();
    imported->Load(importedName);
    const Ref<IXMLCursor> selected = imported->Select(nodePath);
    if (selected->GetCount() == 0) return;
    importing_.push_back(holder);
    try {
      for (selected->First(); !selected->GetEOF(); selected->Next()) ParseToImport(selected, importedName);
    } catch (...) {
      importing_.pop_back();
      throw;
    }
    importing_.pop_back();
    // A cursor of its own on the Import element: replacing moves the cursor it acts on.
    Import->Select(".")->ReplaceWithXMLCursor(selected);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLDocument.ParseToImport - FileName: " + FileName + " HRef: " + href +
                            " NodePath: " + nodePath);
  }
}

}  // namespace voxa
