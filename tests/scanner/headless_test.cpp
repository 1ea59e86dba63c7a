// The headless run of the scanner: what reaches standard output and standard error, and the
// exit code, when the database is missing and when an update fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "scanner/HeadlessScan.h"
#include "tests/support/Files.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;

// Each test starts with one spool file and a database whose single inserted row names it. Tests
// change the database or its path and then compare the exit code and both streams.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "spool");
    // The new name has to equal the sFichier value inserted below, which ties the file to its row.
    fs::copy_file(fs::path(VOXA_SOURCE_DIR) / "tests/scanner/data/spool/l1_invoice.spl", dir_ / "spool/FA0000000001.spl");
    const std::string schema = testing::ReadFile(fs::path(VOXA_SOURCE_DIR) / "samples/dealer-schema.sql");
    // A fatal failure inside a helper ends the helper alone, so this macro is needed to leave
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(
        testing::CreateSqliteFile(database_, {schema, "INSERT INTO SPL_DOCS (sFichier) VALUES ('FA0000000001.spl');"}));
    fs::create_directories(dir_ / "data");
    testing::WriteFile(dir_ / "data/MoviraParams.xml", "<document/>");  // fresh: no fetch
  }

  // Runs the headless scan; the exit code.
  int Run(const std::string& database) {
    TForm1 form;
    form.FormCreate();
    form.edtDirectory = (dir_ / "spool").string();
    form.edtBaseName = database;
    form.edtHost = "http://127.0.0.1:9/";
    form.IdHTTP1().DataDir = (dir_ / "data").string();
    return RunHeadlessScan(form, out_, err_);
  }

  const testing::TempDir temp_{"headless_test"};
  const fs::path dir_ = temp_.Path();
  // Built from dir_, which is built from temp_, so the order of these members matters.
  const std::string database_ = (dir_ / "dealer.db").string();
  std::ostringstream out_, err_;
};

TEST_F(HeadlessTest, AMissingDatabaseIsSaidOnStandardErrorAndTheRunStillSucceeds) {
  const std::string missing = (dir_ / "missing.db").string();
  // A missing database counts as a finished run: exit code 0, one line on standard error and
  // nothing on standard output.
  EXPECT_EQ(Run(missing), 0);
  EXPECT_EQ(err_.str(), "Could not find file '" + missing + "'.\n");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(HeadlessTest, AFailedUpdateReachesStandardErrorAsPlainTextLines) {
  {
    ado::Connection db;
    db.Open("Data Source=" + database_);
    // Without this column the database still opens, but the update fails. The block closes the
    // connection before the scan opens the same file.
    db.Execute("ALTER TABLE SPL_DOCS DROP COLUMN vCheckEmail");
  }
  EXPECT_EQ(Run(database_), 1);
  const std::string err = err_.str();
  EXPECT_EQ(err.find("<br>"), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  // Cuts the text after the line that contains the three dots, so the database's own wording is
  // not compared. If the dots are missing, npos + 1 wraps to 0 and the empty string fails the
  // comparison.
  EXPECT_EQ(err.substr(0, err.find("\n", err.find("...")) + 1),
            "un problème est survenu lors de l'enregistrement des modifications - étape 1/2\n"
            "\n"
            "veuillez contrôler ce bon de commande,\n"
            "ou prévenir votre support technique...\n");
  EXPECT_NE(err.find("vCheckEmail"), std::string::npos) << err;  // the cause follows on its own line
  // The document is still reported on standard output although its update failed.
  EXPECT_EQ(out_.str(), (dir_ / "spool/FA0000000001.spl").string() + "\n 123456 - " +
                            std::to_string(SpoolDocumentsListed) + "/" + std::to_string(SpoolFilesSeen) + "\n");
}

}  // namespace
}  // namespace voxa
