// The server started from a configuration folder whose settings name a generators file: pages
// that take identifiers (GenID) advance the file's counter, and a server started again goes on
// from where the last one stopped.
// Labels: threads
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/XMLCursor.h"
#include "server/ServerStartup.h"
#include "tests/server/CurlFetch.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;

std::string Current(const fs::path& File) {
  Ref<IXMLCursor> document = NewXMLCursor();
  document->Load(File.string());
  return document->GetValue("Generator/Current");
}

TEST(GeneratorServer, PagesTakeIdentifiersFromTheConfiguredGeneratorsFile) {
  testing::TempDir dir("voxa-generatorserver");
  fs::copy(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/generator", dir.Path(), fs::copy_options::recursive);
  for (const char* after : {"43", "45"}) {
    const auto server = std::make_unique<TServer>(dir.Path().string(), "127.0.0.1:0");
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(testing::Fetch("http://127.0.0.1:" + std::to_string(server->Port()) + "/voxa/NewId").Status, 200);
    EXPECT_EQ(Current(dir / "Generators.xml"), after);
  }
}

}  // namespace
}  // namespace voxa
