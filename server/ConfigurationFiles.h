// The application's configuration files as the host reads them at start: the main configuration
// file, found in the program's folder, and the documents its Import elements name (NodePath and
// HRef children): the XMLModules document ("/XMLModules") and the data-source configuration
// ("/DataSources", which also holds the SystemTables entries). The documents are parsed without
// DTDs, external entities or network access.
#pragma once

#include <string>

namespace voxa {

class TXMLApplication;

/// The main configuration file of the program ProgramName in ProgramDir: the first that exists of
/// the program's name with the extension ".xml", "XMLServer.xml" and "Config.xml". Raises "Cannot
/// find any main configuration file " and the last path tried when none exists.
std::string FindMainConfigurationFile(const std::string& ProgramDir, const std::string& ProgramName);

/// Reads the main configuration file and what it imports into Application: the main file's
/// document element as ServerConfig, the data-source configuration as Config and
/// SystemTablesConfig, the XMLModules document as XMLModules (each none when not imported).
/// Import names are relative to ProgramDir unless absolute. Returns the main file's name.
std::string LoadConfigurationFiles(TXMLApplication& Application, const std::string& ProgramDir,
                                   const std::string& ProgramName);

}  // namespace voxa
