// The whole scan, end to end, without a display: the form's handlers walk a spool tree
// (sub-folders, a dot-folder, a hidden file, both layouts, short and long names, documents
// old and new) against a seeded SQLite database, and report new documents to the scripted
// fake of the dealer web application (no real one exists) on 127.0.0.1.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scanner/ScannerForm.h"
#include "tests/scanner/MemoLines.h"
#include "tests/support/Files.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/fake_webapp.h"

namespace voxa {
namespace {

using testing::CreateSqliteFile;
using testing::ReadFile;
using testing::TempDir;

namespace fs = std::filesystem;

constexpr const char* kSeed = R"sql(
INSERT INTO tClients (idClient, CliNom, CliPrenom, CliCP, CliVille, CliTelDom, DblTelDom, CliMobile, DblMobile, CliEmail, DblEmail)
VALUES (11, 'LEFÈVRE', 'FRANÇOIS', '69003', 'LYON', '0478123456', NULL, '0612345678', NULL, 'francois.lefevre@example.fr', NULL);
INSERT INTO tVehiclesNelvar (idtVO, idClient, Immatriculation, Chassis, DblImmat, DblChassis)
VALUES (201, 11, 'AB123CD', 'VF15RBF0A52345678', NULL, NULL);
INSERT INTO SPL_DOCS (sFichier, Site, DateDocument, sAtelier)
VALUES ('FA0000000001.spl', NULL, NULL, NULL),
       ('FA0000000002.spl', NULL, NULL, NULL),
       ('FA0000000003.spl', NULL, NULL, NULL),
       ('12345-1.spl', 'SITEA', '2020-01-02', 'n.a.');
)sql";

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool_ = dir_ / "spool";
    const fs::path fixtures = fs::path(VOXA_SOURCE_DIR) / "tests/scanner/data/spool";
    auto place = [&](const char* fixture, const fs::path& target) {
      fs::create_directories((spool_ / target).parent_path());
      fs::copy_file(fixtures / fixture, spool_ / target);
    };
    place("l1_proforma.spl", ".hidden_0000001.spl");
    place("l1_invoice.spl", "FA0000000001.spl");
    place("l2_invoice.spl", "NEWDOC00001.spl");
    place("no_header.spl", "nohead000001.spl");
    place("l1_invoice.spl", "notes.txt");
    place("l1_duplicata.spl", "SITEA-01/12345.spl");
    place("l1_proforma.spl", "SITEA-01/54321.spl");
    place("l1_credit_onbehalf.spl", "sub/FA0000000002.spl");
    place("l1_invoice.spl", ".dot/FA0000000003.spl");

    database_ = (dir_ / "dealer.db").string();
    const std::string schema = ReadFile(fs::path(VOXA_SOURCE_DIR) / "samples/dealer-schema.sql");
    ASSERT_NO_FATAL_FAILURE(CreateSqliteFile(database_, {schema, kSeed}));
    fs::create_directories(dir_ / "data");
  }

  // The form as the window would hold it after creation, with the test's fields.
  void Prepare(TForm1& form, const testing::FakeWebApp& web) {
    form.FormCreate();
    form.edtDirectory = spool_.string() + "/";  // typed with a trailing separator
    form.edtBaseName = database_;
    form.edtHost = web.BaseUrl();
    form.checkboxNew = true;
    form.IdHTTP1().DataDir = (dir_ / "data").string();
    form.FormActivate();
  }

  std::string Column(const std::string& file, const std::string& column) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT " + column + " FROM SPL_DOCS WHERE sFichier = ?";
    std::string value = "<no row>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
  }

  const TempDir temp_{"scan_test"};
  const fs::path dir_ = temp_.Path();
  fs::path spool_;
  std::string database_;
};

TEST_F(ScanTest, ScansTheTreeUpdatesKnownRowsAndReportsNewDocuments) {
  testing::FakeWebApp web(dir_ / "web");
  TForm1 form;
  const testing::MemoLines memo(form);
  Prepare(form, web);
  ASSERT_TRUE(fs::exists(dir_ / "data/MoviraParams.xml"));

  const std::int32_t seen = SpoolFilesSeen, listed = SpoolDocumentsListed;
  auto doc = [&](const std::string& number, int n, int files) {
    return number + " - " + std::to_string(listed + n) + "/" + std::to_string(seen + files);
  };
  const std::string root = spool_.string() + "/";
  int messages = 0;
  // A click handled during the scan's message step must not start a scan inside the scan.
  form.ProcessMessages = [&] {
    if (++messages == 2) form.BtnScanFilesClick();
  };
  form.BtnScanFilesClick();

  const std::vector<std::string> expected{
      root + ".hidden_0000001.spl", doc(" 4567", 1, 0),           // hidden file, new
      root + "FA0000000001.spl",    doc(" 123456", 2, 1),         // known row: updated
      root + "NEWDOC00001.spl",     doc("F0012345", 3, 2),        // second layout, new
      root + "nohead000001.spl",                                  // no header: path only
      root + "SITEA-01/12345.spl",                                // short name handled before
      root + "SITEA-01/54321.spl",  doc(" 4567", 4, 5),           // short name, new
      root + "sub/FA0000000002.spl", doc("  98765", 5, 6),        // credit note, known row
  };
  EXPECT_EQ(memo.lines, expected);
  EXPECT_EQ(messages, 7);
  EXPECT_EQ(SpoolFilesSeen, seen + 7);
  EXPECT_TRUE(form.BtnScanFilesEnabled);

  // The invoice's row: every match code 1 through the vehicle found by registration and VIN.
  EXPECT_EQ(Column("FA0000000001.spl", "sClient"), "M. FRANÇOIS LEFÈVRE");
  EXPECT_EQ(Column("FA0000000001.spl", "idClient || '/' || idVehNelvar"), "11/201");
  EXPECT_EQ(Column("FA0000000001.spl",
                   "vCheckImmat || vCheckChassis || vCheckIdentite || vCheckCPVille || vCheckTelDom || "
                   "vCheckMobile || vCheckEmail"),
            "1111111");
  EXPECT_EQ(Column("FA0000000001.spl", "printf('%.2f/%.2f', HT, MtRemises)"), "100.00/30.00");
  EXPECT_EQ(Column("FA0000000001.spl", "TypeDMS || ' ' || sAtelier"), "1 ATELIER MÉCANIQUE");
  // The credit note: negative totals, no vehicle found.
  EXPECT_EQ(Column("FA0000000002.spl", "printf('%.2f/%.2f', HT, TTC)"), "-100.00/-120.00");
  EXPECT_EQ(Column("FA0000000002.spl", "vCheckImmat || vCheckChassis || vCheckIdentite"), "000");
  // The dot-folder was not entered.
  EXPECT_EQ(Column("FA0000000003.spl", "sClient"), "NULL");

  std::vector<std::pair<std::string, std::string>> reports;  // FileName, Site
  for (const auto& r : web.Requests())
    if (r.Field("p.GetXml").empty()) reports.emplace_back(r.Field("p.FileName"), r.Field("p.Site"));
  const std::vector<std::pair<std::string, std::string>> expectedReports{
      {".hidden_0000001.spl", ".."}, {"NEWDOC00001.spl", "KORVALE-QX"}, {"54321.spl", "SITEA"}};
  EXPECT_EQ(reports, expectedReports);

  // A second scan clears the memo and goes on counting.
  form.BtnScanFilesClick();
  ASSERT_GE(memo.lines.size(), 2u);
  EXPECT_EQ(memo.lines[0], root + ".hidden_0000001.spl");
  EXPECT_EQ(memo.lines[1], doc(" 4567", 6, 7));
  EXPECT_EQ(memo.lines.size(), expected.size());
}

TEST_F(ScanTest, ADatabaseReplacedDuringTheScanGetsTheRestOfTheUpdates) {
  testing::FakeWebApp web(dir_ / "web");
  TForm1 form;
  Prepare(form, web);
  int messages = 0;
  // Before the last file (sub/FA0000000002.spl), a copy of the database takes its place, as a
  // compaction or a restore does: the scan's open connection must not write into the old file.
  form.ProcessMessages = [&] {
    if (++messages != 7) return;
    fs::copy_file(database_, database_ + ".new");
    fs::rename(database_ + ".new", database_);
  };
  form.BtnScanFilesClick();
  ASSERT_EQ(messages, 7);
  EXPECT_EQ(Column("FA0000000001.spl", "printf('%.2f', HT)"), "100.00");
  EXPECT_EQ(Column("FA0000000002.spl", "printf('%.2f/%.2f', HT, TTC)"), "-100.00/-120.00");
}

TEST_F(ScanTest, AFailedReportIsShownOnItsDocumentLine) {
  testing::FakeWebApp web(dir_ / "web", {"--status", "500"});
  fs::remove_all(spool_ / "sub");
  fs::remove_all(spool_ / "SITEA-01");
  std::ofstream(dir_ / "data/MoviraParams.xml") << "<document/>";  // fresh: no fetch at activation
  TForm1 form;
  const testing::MemoLines memo(form);
  Prepare(form, web);
  form.BtnScanFilesClick();
  ASSERT_GE(memo.lines.size(), 2u);
  EXPECT_NE(memo.lines[1].find("Exception : "), std::string::npos) << memo.lines[1];
}

TEST_F(ScanTest, MissingFolderOrDatabaseDoesNothingAndAnErrorEndsTheScan) {
  testing::FakeWebApp web(dir_ / "web");
  TForm1 form;
  const testing::MemoLines memo(form);
  Prepare(form, web);
  form.edtBaseName = database_ + ".missing";
  form.BtnScanFilesClick();
  EXPECT_EQ(memo.lines, std::vector<std::string>{"MemoSpl"});

  // Without the parameters document the first recognised file fails, and the scan stops there.
  form.edtBaseName = database_;
  fs::remove(dir_ / "data/MoviraParams.xml");
  const std::int32_t seen = SpoolFilesSeen;
  EXPECT_ANY_THROW(form.BtnScanFilesClick());
  EXPECT_EQ(memo.lines, std::vector<std::string>{spool_.string() + "/.hidden_0000001.spl"});
  EXPECT_EQ(SpoolFilesSeen, seen);
  EXPECT_TRUE(form.BtnScanFilesEnabled);
}

TEST(ScannerFormTest, FallbackAtActivationIsAppliedOnce) {
  TScannerSettings settings{"/nonexistent/projects", "/nonexistent/p", "localhost"};
  TForm1 form(settings);
  form.IdHTTP1().DataDir = "/nonexistent/data";
  form.IdHTTP1().IdHTTP1().Options().ConnectTimeout = std::chrono::milliseconds(200);
  form.edtHost = "http://127.0.0.1:9/";
  form.FormActivate();
  EXPECT_EQ(form.edtDirectory, "/nonexistent/p/lumo/data/spoolDCS");
  EXPECT_EQ(form.edtBaseName, "/nonexistent/p/lumo/vedudive.db");
  EXPECT_EQ(form.edtHost, "http://localhost/lumoBin/lumo.dll/");
  form.FormActivate();
  EXPECT_EQ(form.edtDirectory, "/nonexistent/p/lumo/data/spoolDCS");
}

}  // namespace
}  // namespace voxa
