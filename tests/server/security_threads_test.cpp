// The security document and the by-pass maps shared by concurrent requests: users authenticate
// and are authorized on four collections while the document is changed copy-on-write, saved and
// reloaded, and the by-pass file is rewritten and reloaded.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUtils.h"
#include "server/XMLComponent.h"
#include "tests/server/DispatchFixture.h"
#include "tests/support/SqliteFile.h"

namespace voxa {
namespace {

// Four reader threads send requests while one writer changes, saves and checks the security
// document and rewrites the by-pass file. The test has no fixed interleaving to compare with: it
// passes when no request fails and each full name read is one the document held at some moment.
TEST(SecurityThreads, RequestsReadTheDocumentWhileItIsChangedAndSaved) {
  testing::TempDir scratch{"security-threads"};
  testing::CreateSqliteFile((scratch / "main.db").string(), {"CREATE TABLE Items (Label TEXT)"});
  testing::DispatchApplication app("ADO", {{"ConnectionString", "Data Source=" + (scratch / "main.db").string() + ";"}},
                                   4);
  TXMLApplication& application = *app.Application;
  testing::WriteFile(scratch / "Security.xml",
                     "<Security><Users><User><Name>Alice</Name><Name_>ALICE</Name_><ID>7</ID><Session>S-alice</Session>"
                     "<Groups><Group>ADM</Group></Groups></User></Users>"
                     "<Groups><Group><ID>ADM</ID><FieldName>IsAdmin</FieldName></Group></Groups></Security>");
  application.SecurityFileName = (scratch / "Security.xml").string();
  const auto writeByPass = [&](int Version) {
    const std::filesystem::path file = scratch / "ByPass.xml";
    // Replaced in one step, as an operator's editor would.
    WriteAnsiStringToFile("<ByPass><IPs><IP>10.0.0." + std::to_string(Version) + "</IP></IPs></ByPass>", file.string(),
                          true);
    // Rewrites can follow each other within one step of the file clock, so a growing offset keeps
    // their times apart and each one counts as a change.
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(Version));
  };
  writeByPass(1);
  application.ByPassFileName = (scratch / "ByPass.xml").string();
  application.InitParams->SetValue("VOXA_SecurityLevel", "GLOBAL");
  // Each collection has its own Hello component, and a request may land on any of the four, so all
  // of them need the entry for the group check to run every time.
  for (const Ref<TXMLCollection>& collection : app.Pool->Collections())
    dynamic_cast<TCustomXMLComponent*>(collection->ComponentByName("Hello"))->GetXMLService().GetSecurity().Add("ADM");

  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) {
      // Only FullName changes. Session and group stay as they were, so alice must pass both checks
      // whichever document a request gets.
      application.ChangeSecurityDoc([i](const Ref<IXMLCursor>& Document) {
        Document->Select("Users/User")->SetValue("FullName", "Alice " + std::to_string(i));
      });
      application.SaveSecurityFile();
      application.CheckSecurityFile();
      writeByPass(i + 2);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      // Both conditions must end: a reader makes at least 40 requests even if the writer finishes
      // early, and goes on past 40 while the writer still works.
      for (int i = 0; i < 40 || !done; ++i) {
        const Ref<TXMLRequest> request = app.NewRequest("Hello");
        const Ref<IXMLContext2> context = testing::ContextOf(request);
        context->SetClientValue("VOXA_UserName", "alice");
        context->SetClientValue("VOXA_Session", "S-alice");
        // An exception that leaves a thread's function ends the whole process, so a failed
        // dispatch is turned into a test failure here.
        try {
          app.Dispatch(request);
          // The file's user has no FullName (the name stands in); each change gives one.
          const std::string fullName = context->GetServerValue("VOXA_UserFullName");
          if (fullName != "alice" && fullName.rfind("Alice ", 0) != 0) {
            ADD_FAILURE() << fullName;
            ++failures;
          }
        } catch (const Exception& e) {
          ADD_FAILURE() << e.Message() << "\n" << request->GetLogItemsXML();
          ++failures;
        }
      }
    });
  // All threads must be joined before the locals they capture by reference go away, and before the
  // failure count is read.
  writer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace voxa
