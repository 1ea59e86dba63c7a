// The main configuration file and the documents it imports.
#include "server/ConfigurationFiles.h"

#include <filesystem>

#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLApplication.h"

namespace voxa {

std::string FindMainConfigurationFile(const std::string& ProgramDir, const std::string& ProgramName) {
  std::string path;
  for (const std::string& name : {ChangeFileExt(ProgramName, ".xml"), std::string("XMLServer.xml"),
                                  std::string("Config.xml")}) {
    path = PathCombine(ProgramDir, name, false);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) return path;
  }
  throw Exception("Cannot find any main configuration file " + path);
}

std::string LoadConfigurationFiles(TXMLApplication& Application, const std::string& ProgramDir,
                                   const std::string& ProgramName) {
  const std::string mainFile = FindMainConfigurationFile(ProgramDir, ProgramName);
  try {
    const Ref<IXMLCursor> main = NewXMLCursor();
    main->Load(mainFile);
    Ref<IXMLCursor> dataSources;
    Ref<IXMLCursor> modules;
    // The imports are told apart in code; their paths never reach an XPath.
    for (Ref<IXMLCursor> import = main->Select("Import"); !import->GetEOF(); import->Next()) {
      const std::string nodePath = import->GetValue("NodePath");
      Ref<IXMLCursor>* target = nodePath == "/DataSources" ? &dataSources : nodePath == "/XMLModules" ? &modules : nullptr;
      if (!target || *target) continue;
      const std::string href = import->GetValue("HRef");
      if (href.empty()) throw Exception("Missing HRef value in <Import> element in file \"" + mainFile + "\".");
      *target = NewXMLCursor();
      (*target)->Load(ExpandPath(href, ProgramDir));
    }
    Application.ServerConfig = main;
    Application.Config = dataSources;
    Application.SystemTablesConfig = dataSources;
    Application.XMLModules = modules;
  } catch (const Exception& e) {
    RaiseWithContext(e, "LoadConfigurationFiles - FileName: " + mainFile);
  }
  return mainFile;
}

}  // namespace voxa
