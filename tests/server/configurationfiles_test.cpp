// The main configuration file: which file is taken, the documents its imports name, and how they
// are parsed (no DTDs, no external entities).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/ConfigurationFiles.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Files.h"
#include "tests/support/Messages.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CurrentApplication;
using testing::MessageOf;
using testing::WriteFile;

TEST(MainConfigurationFile, IsTheFirstThatExists) {
  struct Case {
    std::vector<std::string> Files;
    const char* Expected;
  };
  const Case cases[] = {
      {{"voxa-server.xml", "XMLServer.xml", "Config.xml"}, "voxa-server.xml"},
      {{"XMLServer.xml", "Config.xml"}, "XMLServer.xml"},
      {{"Config.xml"}, "Config.xml"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir("main-config");
    for (const std::string& file : c.Files) WriteFile(dir / file, "<XMLServer/>");
    EXPECT_EQ(FindMainConfigurationFile(dir.Path().string(), "voxa-server"), (dir / c.Expected).string());
  }
  testing::TempDir empty("main-config");
  EXPECT_EQ(MessageOf([&] { FindMainConfigurationFile(empty.Path().string(), "voxa-server"); }),
            "Cannot find any main configuration file " + (empty / "Config.xml").string());
}

TEST(MainConfigurationFile, HandsItsDocumentsToTheApplication) {
  testing::TempDir dir("main-config");
  testing::TempDir elsewhere("main-config-abs");
  WriteFile(dir / "Config.xml",
            "<XMLServer><Pool><Name>User</Name></Pool>"
            "<Import><NodePath>/DataSources</NodePath><HRef>" + (elsewhere / "Sources.xml").string() + "</HRef></Import>"
            "<Import><NodePath>/XMLModules</NodePath><HRef>conf/Modules.xml</HRef></Import></XMLServer>");
  WriteFile(elsewhere / "Sources.xml", "<DataSources><DataSource><Name>Sales</Name></DataSource></DataSources>");
  WriteFile(dir / "conf/Modules.xml", "<XMLModules><XMLModule><Name>Orders</Name></XMLModule></XMLModules>");
  CurrentApplication application;
  EXPECT_EQ(LoadConfigurationFiles(*application, dir.Path().string(), "voxa-server"), (dir / "Config.xml").string());
  ASSERT_TRUE(application->ServerConfig);
  EXPECT_EQ(application->ServerConfig->GetValue("Pool/Name"), "User");
  ASSERT_TRUE(application->Config);
  EXPECT_EQ(application->Config->GetValue("DataSource/Name"), "Sales") << "an absolute name is taken as it is";
  EXPECT_EQ(application->SystemTablesConfig, application->Config);
  ASSERT_TRUE(application->XMLModules);
  EXPECT_EQ(application->XMLModules->GetValue("XMLModule/Name"), "Orders") << "relative to the program's folder";

  // A document type declaring an external entity is refused; the entity is never read.
  WriteFile(dir / "secret.txt", "SECRET");
  WriteFile(dir / "conf/Modules.xml",
            "<!DOCTYPE XMLModules [<!ENTITY secret SYSTEM \"../secret.txt\">]>"
            "<XMLModules><XMLModule><Name>Orders&secret;</Name></XMLModule></XMLModules>");
  const std::string message =
      MessageOf([&] { LoadConfigurationFiles(*application, dir.Path().string(), "voxa-server"); });
  EXPECT_NE(message.find("Entity declarations are not allowed"), std::string::npos) << message;
  EXPECT_EQ(message.find("SECRET"), std::string::npos) << message;
}

TEST(MainConfigurationFile, AMissingImportFailsWithTheMainFilesName) {
  testing::TempDir dir("main-config");
  WriteFile(dir / "XMLServer.xml",
            "<XMLServer><Import><NodePath>/XMLModules</NodePath><HRef>Missing.xml</HRef></Import></XMLServer>");
  CurrentApplication application;
  const std::string message =
      MessageOf([&] { LoadConfigurationFiles(*application, dir.Path().string(), "voxa-server"); });
  EXPECT_EQ(message.rfind("LoadConfigurationFiles - FileName: " + (dir / "XMLServer.xml").string() + "\r\n", 0), 0u)
      << message;
  EXPECT_NE(message.find("Missing.xml"), std::string::npos) << message;
}

}  // namespace
}  // namespace voxa
