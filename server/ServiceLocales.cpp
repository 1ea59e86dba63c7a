// TXMLService: the locales of the stylesheets. Each stylesheet file may have a locales file beside
// it (same name, ".Locales.xml"), with one section per language; a stylesheet name's Locales
// documents are built from the locales files of the stylesheet and of everything it imports,
// rebuilt when one of those files changed, and the request's language is added to the output
// document as its Locales block.
#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLService.h"
#include "server/detail/ServiceSteps.h"
#include "ziruzud/XMLDocument.h"

namespace voxa {

namespace {

constexpr const char* kLocalesExt = ".Locales.xml";

// The locales file of a stylesheet file, expanded against BaseDir.
std::string LocalesPath(const std::string& FileName, const std::string& BaseDir) {
  return ExpandPath(ChangeFileExt(FileName, kLocalesExt), BaseDir);
}

// The last-write time of a file as the locales list records it: 0 for a missing file.
std::int64_t RecordedTime(const std::string& Path) { return std::max<std::int64_t>(GetFileWriteTime(Path), 0); }

// The files of a processor: the stylesheet first, then its imports and includes.
const TWideStrings* ProcessorFiles(const Ref<IXSLProc>& Processor) {
  const Ref<IXSLFileList> files = Supports<IXSLFileList>(Processor);
  return files ? &files->GetFileList() : nullptr;
}

}  // namespace

Ref<IXMLContext2> TXMLService::GetListLocales(const std::string& XSLName) {
  if (!Locales) Locales = MakeRef<TXMLHashMap>();
  if (const Ref<IXMLContext2> list = Supports<IXMLContext2>(Locales->GetObject(XSLName))) return list;
  const Ref<IXMLContext2> list = MakeRef<TXMLHashMap>();
  Locales->SetObject(XSLName, list);
  return list;
}

bool TXMLService::LocalesLoaded(const std::string& XSLName) { return Locales && Locales->GetValue(XSLName) == "1"; }

void TXMLService::AddLocales(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context) {
  if (XSL.empty() || Context->GetValue("VOXA_StandardParams") == "0" || IsHTMLTemplate(XSL)) return;
  const std::int64_t start = ServiceStatsStart();
  try {
    const std::string name = GetUserXSLFileName(Context);
    Ref<IXSLProc> processor;  // holds the file list below
    const TWideStrings* files = nullptr;
    if (CheckFileAge.load(std::memory_order_relaxed)) {
      processor = GetXSLProc(name, Context);
      if (!processor || !(files = ProcessorFiles(processor))) return;
      const Ref<IXMLContext2> list = GetListLocales(name);
      for (int i = 0; i < files->GetCount(); ++i) {
        const std::string path = LocalesPath(files->Get(i), BaseDir);
        const std::int64_t time = RecordedTime(path);
        if (time == StrToInt64Def(list->GetValue(path), 0)) continue;
        list->SetValue(path, IntToStr(time));
        Locales->SetValue(name, "0");
      }
    }
    if (!LocalesLoaded(name)) LoadLocales(name, files, Context);
    if (const std::string language = UpperCase(Context->GetValue("VOXA_Language")); !language.empty())
      if (const Ref<IXMLCursor> locales = Supports<IXMLCursor>(GetListLocales(name)->GetObject(language)))
        OutputDoc->Select("/*")->AppendXMLCursor(locales);
    if (start) StandardParamsStats.AddTime(NowTicks() - start);
  } catch (const std::exception&) {
    if (start) StandardParamsStats.AddTime(NowTicks() - start);
    LogToRequest("TXMLService.CreateDocument - AddLocales - Name=" + Name);
    throw;
  }
}

void TXMLService::LoadLocales(const std::string& XSLName, const TWideStrings* FileList, const Ref<IXMLContext>& Context) {
  Ref<IXSLProc> processor;  // holds the file list below
  if (!FileList) {
    processor = GetXSLProc(GetUserXSLFileName(Context), Context);
    if (!processor || !(FileList = ProcessorFiles(processor))) return;
  }
  // The existing locales files, in the order of the stylesheet's files, and their languages.
  std::vector<std::unique_ptr<TXMLDocument>> documents;
  TWideStrings languages;
  for (int i = 0; i < FileList->GetCount(); ++i) {
    std::string path = LocalesPath(FileList->Get(i), BaseDir);
    if (GetFileWriteTime(path) < 0) {
      if (i > 0) continue;
      path = LocalesPath(XSL, BaseDir);
      if (GetFileWriteTime(path) < 0) continue;
    }
    auto& document = documents.emplace_back(std::make_unique<TXMLDocument>());
    document->LoadXMLFile(path);
    const Ref<IXMLCursor> sections = document->Cursor->Select("./*");
    for (sections->First(); !sections->GetEOF(); sections->Next())
      if (languages.IndexOf(sections->GetName()) < 0) languages.Add(sections->GetName());
  }
  const Ref<IXMLContext2> list = GetListLocales(XSLName);
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"" + OutputEncoding() + "\"?><Locales/>";
  for (int l = 0; l < languages.GetCount(); ++l) {
    const std::string& language = languages.Get(l);
    const Ref<IXMLCursor> locales = NewXMLCursor();
    locales->LoadXML(declaration);
    for (const auto& document : documents) {
      Ref<IXMLCursor> entries = document->Cursor->Select(language + "/*");
      if (entries->GetCount() == 0 && language != "ENGLISH") entries = document->Cursor->Select("ENGLISH/*");
      locales->AppendXMLCursor(entries);
    }
    list->SetObject(language, locales);
  }
  if (!Locales) Locales = MakeRef<TXMLHashMap>();
  Locales->SetValue(XSLName, "1");
}

}  // namespace voxa
