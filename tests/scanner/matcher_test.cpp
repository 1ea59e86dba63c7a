// Matching of spool documents against the dealership database and the update of their rows,
// on a SQLite database built from the shipped schema and a small seed in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ado/Recordset.h"
#include "platform/rtl/DateTime.h"
#include "scanner/DealerDatabase.h"
#include "scanner/DocumentMatcher.h"
#include "scanner/DocumentUpdate.h"
#include "tests/support/Files.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::CreateSqliteFile;
using testing::ReadFile;
using testing::TempDir;

namespace fs = std::filesystem;

constexpr const char* kSeed = R"sql(
INSERT INTO tClients (idClient, CliNom, CliPrenom, CliCP, CliVille, CliTelDom, DblTelDom, CliMobile, DblMobile, CliEmail, DblEmail)
VALUES (1, 'DUPONT', 'Jean', '75001', 'PARIS', '0140000000', NULL, '0611111111', 'X', 'jean.dupont@example.com', ''),
       (5, '', NULL, '', NULL, NULL, NULL, NULL, NULL, NULL, NULL),
       (6, 'MARTIN', 'Paul', '69001', 'LYON', '0199999999', 'X', NULL, NULL, NULL, NULL);
INSERT INTO tVehiclesNelvar (idtVO, idClient, Immatriculation, Chassis, DblImmat, DblChassis)
VALUES (101, 1, 'AB123CD', 'VF1AAA', NULL, ''),
       (102, 2, 'EF456GH', 'VF1BBB', 'X', NULL),
       (103, 3, 'IJ789KL', 'VF1CCC', NULL, 'X'),
       (104, 4, '', '', NULL, NULL),
       (105, 5, 'MN012OP', 'VF1DDD', NULL, NULL);
INSERT INTO SPL_DOCS (sFichier, Site, DateDocument, sAtelier)
VALUES ('FA123456.spl', NULL, NULL, NULL),
       ('12345-2.spl', 'SITE', '2024-03-15', 'MECANIQUE'),
       ('12a45.spl', 'SITE', '2024-03-15', 'MECANIQUE'),
       ('777.spl', 'KORVALE-QX', '2024-03-15', ''),
       ('888.spl', 'KORVALE-QX', '2024-03-15', NULL);
)sql";

// How many of this process's file descriptors are open on `path`.
int OpenHandles(const std::string& path) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) == fs::path(path)) ++count;
  }
  return count;
}

class MatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = (dir_ / "dealer.db").string();
    const std::string schema = ReadFile(fs::path(VOXA_SOURCE_DIR) / "samples/dealer-schema.sql");
    ASSERT_NO_FATAL_FAILURE(CreateSqliteFile(base_, {schema, kSeed}));
  }

  // One value read back from the database (a fresh connection each time).
  Variant Stored(const std::string& sql) {
    TDealerDatabase db(base_);
    ado::Recordset rs = db.Connection().Execute(sql);
    return rs.Eof() ? Variant() : rs.Fields(0).Value();
  }

  TDocumentMatch Match(const TSpoolDocument& doc, const std::string& path = "/spool/FA123456.spl") {
    TDealerDatabase db(base_);
    return MatchSpoolDocument(db, doc, path, "/spool", GetSiteFolders("/home/u/projects", "/mnt/p"));
  }

  const TempDir temp_{"matcher_test"};
  const fs::path dir_ = temp_.Path();
  std::string base_;
};

TEST(SiteAndPattern, SiteComesFromThePathBelowTheKnownFolders) {
  const auto fixed = GetSiteFolders("/home/u/projects", "/mnt/p");
  struct Case {
    const char* path;
    const char* spool;
    const char* site;
  } cases[] = {
      {"/mnt/p/lumo/data/spoolT2/SITE-01/12345.spl", "/elsewhere", "SITE"},
      {"/mnt/p/lumo/data/spoolT2/PrintLogs/12345.spl", "/elsewhere", "12345.spl"},
      {"/home/u/projects/lumo/data/spoolT2/printlogs/ATELIER-2/1.spl", "/x", "ATELIER"},
      {"/data/spool/NORD-3/9.spl", "/data/spool", "NORD"},
      {"/data/spool/PrintLogs/9.spl", "/data/spool/", "9.spl"},
      {"\\data\\spool\\SUD\\9.spl", "\\data\\spool", "SUD/9.spl"},
  };
  for (const Case& k : cases) EXPECT_EQ(GetDocumentSite(k.path, k.spool, fixed), k.site) << k.path;
  EXPECT_EQ(GetSpoolFileName("C:\\spool\\SITE-01\\12345.spl"), "12345.spl");
}

TEST(SiteAndPattern, NamePatternEscapesTheFileNamesOwnWildcards) {
  EXPECT_EQ(GetSpoolNamePattern("12345.spl"), "12345%.spl");
  EXPECT_EQ(GetSpoolNamePattern("1#2.spl"), "1%.2%.spl");
  EXPECT_EQ(GetSpoolNamePattern("1_2%3.spl"), "1\\_2\\%3%.spl");
  EXPECT_EQ(GetSpoolNamePattern("a\\b.spl"), "a\\\\b%.spl");
}

TEST_F(MatcherTest, LookupByExactNameOrByPatternDateSiteAndWorkshop) {
  TSpoolDocument doc;
  doc.TypeDocument = "FACTURE";
  doc.DateText = "15/03/24 ";
  doc.sAtelier = "MECANIQUE";
  struct Case {
    const char* path;
    const char* kind;
    const char* date;
    const char* typeDMS;
    const char* workshop;
    TDocumentRowState state;
  } cases[] = {
      {"/spool/fa123456.SPL", "FACTURE", "15/03/24", "1", "MECANIQUE", TDocumentRowState::Existing},
      {"/spool/FB123456.spl", "FACTURE", "15/03/24", "1", "MECANIQUE", TDocumentRowState::New},
      {"/spool/SITE-01/12345.spl", "FACTURE", "15/03/24", "1", "MECANIQUE", TDocumentRowState::Skip},  // 12345-2.spl
      {"/spool/SITE-01/12345.spl", "", "15/03/24", "1", "MECANIQUE", TDocumentRowState::Skip},         // no kind
      {"/spool/SITE-01/12345.spl", "FACTURE", "16/03/24", "1", "MECANIQUE", TDocumentRowState::New},
      {"/spool/SITE-01/12345.spl", "FACTURE", "15/03/24", "1", "CARROSSERIE", TDocumentRowState::New},
      {"/spool/AUTRE-01/12345.spl", "FACTURE", "15/03/24", "1", "MECANIQUE", TDocumentRowState::New},
      // "_" in the name must not stand for any character: 12a45.spl is another document.
      {"/spool/SITE-01/12_45.spl", "FACTURE", "15/03/24", "1", "MECANIQUE", TDocumentRowState::New},
      // Second layout: fixed site; an empty workshop is not a Null one.
      {"/spool/777.spl", "FACTURE", "15/03/2024", "2", "", TDocumentRowState::Skip},
      {"/spool/888.spl", "FACTURE", "15/03/2024", "2", "", TDocumentRowState::New},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.date + " " + k.workshop);
    doc.TypeDocument = k.kind;
    doc.DateText = k.date;
    doc.TypeDMS = k.typeDMS;
    doc.sAtelier = k.workshop;
    const TDocumentMatch m = Match(doc, k.path);
    EXPECT_EQ(m.State, k.state);
    if (std::string(k.typeDMS) == "2") {
      EXPECT_EQ(m.Site, "KORVALE-QX");
    }
  }
}

TEST_F(MatcherTest, VehicleCodesAndIds) {
  struct Case {
    const char* immat;
    const char* chassis;
    int vCheckImmat, vCheckChassis;
    const char* idClient;
    const char* idVehicle;
  } cases[] = {
      {"AB123CD", "VF1AAA", 1, 1, "1", "101"},   // found together, neither flagged
      {"ab123cd", "vf1aaa", 1, 1, "1", "101"},   // letter case ignored, as Jet compares
      {"EF456GH", "VF1BBB", 3, 2, "2", "102"},   // registration flagged: the VIN alone decides
      {"IJ789KL", "VF1CCC", 1, 3, "0", "0"},     // VIN flagged
      {"AB123CD", "OTHER", 2, 0, "1", "101"},    // registration alone
      {"ZZ999ZZ", "VF1DDD", 0, 2, "5", "105"},   // VIN alone
      {"", "VF1AAA", 0, 2, "1", "101"},
      {"", "", 0, 0, "0", "0"},                  // empty values never match the vehicle stored empty
      {"ZZ999ZZ", "", 0, 0, "0", "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.immat) + " / " + k.chassis);
    TSpoolDocument doc;
    doc.sImmatriculation = k.immat;
    doc.sChassis = k.chassis;
    const TDocumentMatch m = Match(doc);
    EXPECT_EQ(m.State, TDocumentRowState::Existing);
    EXPECT_EQ(m.vCheckImmat, k.vCheckImmat);
    EXPECT_EQ(m.vCheckChassis, k.vCheckChassis);
    EXPECT_EQ(m.idClient, k.idClient);
    EXPECT_EQ(m.idVehicle, k.idVehicle);
  }
}

TEST_F(MatcherTest, CustomerCodesKeyedByTheVehicle) {
  struct Case {
    const char* chassis;
    const char* name;
    const char* cp;
    const char* city;
    int identite, cpVille;
  } cases[] = {
      {"VF1AAA", "DUPONT JEAN", "75001", "PARIS 01", 1, 1},
      {"VF1AAA", "M. dupont", "75001", "LYON", 2, 2},
      {"VF1AAA", "MARTIN PAUL", "69001", "LYON", 0, 0},
      {"VF1AAA", "", "", "", 0, 0},
      {"VF1DDD", "DUPONT JEAN", "75001", "PARIS", 0, 0},  // the customer's stored name and postal code are empty
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.chassis) + " " + k.name);
    TSpoolDocument doc;
    doc.sChassis = k.chassis;
    doc.sClient = k.name;
    doc.sCP = k.cp;
    doc.sVille = k.city;
    const TDocumentMatch m = Match(doc);
    EXPECT_EQ(m.vCheckIdentite, k.identite);
    EXPECT_EQ(m.vCheckCPVille, k.cpVille);
  }

  TSpoolDocument doc;
  doc.sChassis = "VF1AAA";
  doc.nTelephone1 = "0140000000";
  doc.nTelephone2 = "0611111111";
  doc.email = "Jean.Dupont@example.com";
  TDocumentMatch m = Match(doc);
  EXPECT_EQ(m.vCheckTelDom, 1);
  EXPECT_EQ(m.vCheckMobile, 3);  // equal but flagged
  EXPECT_EQ(m.vCheckEmail, 2);   // differs in letter case
  doc.nTelephone1 = "0000";
  doc.email.clear();
  m = Match(doc);
  EXPECT_EQ(m.vCheckTelDom, 2);
  EXPECT_EQ(m.vCheckEmail, 0);
}

TEST_F(MatcherTest, CustomerContactsWithoutAVehicleLookForAnyCustomer) {
  TSpoolDocument doc;
  doc.sClient = "DUPONT JEAN";
  doc.sCP = "75001";
  doc.nTelephone1 = "0199999999";
  doc.nTelephone2 = "0611111111";
  doc.email = "JEAN.DUPONT@EXAMPLE.COM";
  TDocumentMatch m = Match(doc);
  EXPECT_EQ(m.vCheckImmat + m.vCheckChassis, 0);
  EXPECT_EQ(m.vCheckIdentite, 0);
  EXPECT_EQ(m.vCheckCPVille, 0);
  EXPECT_EQ(m.vCheckTelDom, 3);
  EXPECT_EQ(m.vCheckMobile, 3);
  EXPECT_EQ(m.vCheckEmail, 2);
  doc.nTelephone1 = "0140000000";
  doc.nTelephone2 = "0700000000";
  m = Match(doc);
  EXPECT_EQ(m.vCheckTelDom, 1);
  EXPECT_EQ(m.vCheckMobile, 0);
}

TEST(DocumentValues, ValueRules) {
  EXPECT_TRUE(SplTextValue("").IsNull());
  EXPECT_EQ(SplTextValue(" "), Variant(" "));
  struct Number {
    const char* text;
    Variant value;
  } numbers[] = {
      {"", Variant::Null()},   {"-1", Variant::Null()}, {"-1.00", Variant::Null()}, {"abc", Variant::Null()},
      {"12.50", Variant(12.5)}, {"-100.00", Variant(std::int64_t{-100})}, {"0", Variant(std::int64_t{0})},
  };
  for (const Number& n : numbers) EXPECT_EQ(SplNumberValue(n.text), n.value) << n.text;
  EXPECT_TRUE(SplDateValue("").IsNull());
  EXPECT_TRUE(SplDateValue("xx/yy/zz").IsNull());
  EXPECT_TRUE(SplDateValue("30/12/1899").IsNull());
  EXPECT_EQ(SplDateValue("15/03/24"), Variant::FromDate(EncodeDate(2024, 3, 15)));

  struct Address {
    const char *a1, *a2, *a3, *out1, *out2;
  } addresses[] = {
      {"1 rue A", "BP 2", "Bat C", "1 rue A", "BP 2"}, {"", "", "Bat C", "Bat C", ""},
      {"", "BP 2", "Bat C", "BP 2", "Bat C"},          {"1 rue A", "", "Bat C", "1 rue A", "Bat C"},
  };
  for (const Address& a : addresses) {
    std::string a1 = a.a1, a2 = a.a2, a3 = a.a3;
    CompactAddress(a1, a2, a3);
    EXPECT_EQ(a1, a.out1);
    EXPECT_EQ(a2, a.out2);
  }
  EXPECT_EQ(SignedTotal("AVOIR", "100.00"), "-100.00");
  EXPECT_EQ(SignedTotal("ANNULATION", "-5.00"), "-5.00");
  EXPECT_EQ(SignedTotal("DUPLICATA / AVOIR", "100.00"), "100.00");
  EXPECT_EQ(SignedTotal("AVOIR", ""), "");
  EXPECT_EQ(GetDiscount("100.00", "40.00", "30.00"), "30.00");
  EXPECT_EQ(GetDiscount("100.00", "", "30.5"), "69.50");
  EXPECT_EQ(GetDiscount("100.00", "", ""), "");
}

TEST_F(MatcherTest, UpdateWritesTheRowsColumns) {
  TSpoolDocument doc;
  doc.TypeDMS = "1";
  doc.TypeDocument = "AVOIR";
  doc.FullNumber = " 123456/7 ";
  doc.sClient = "DUPONT JEAN";
  doc.sAdresse1 = "";
  doc.sAdresse2 = "12 rue de la Paix";
  doc.sAdresse3 = "BP 4";
  doc.sCP = "75001";
  doc.sVille = "PARIS";
  doc.MEC = "01/02/2019";
  doc.DateEntree = "xx";
  doc.KMS = "-1";
  doc.HT = "100.00";
  doc.TTC = "-120.00";
  doc.MtPrestations = "40.00";
  doc.MtPieces = "30.00";
  doc.sImmatriculation = "AB123CD";
  doc.sChassis = "VF1AAA";
  {
    TDealerDatabase db(base_);
    const TDocumentMatch m = MatchSpoolDocument(db, doc, "/spool/FA123456.spl", "/spool",
                                                GetSiteFolders("/p", "/q"));
    ASSERT_EQ(m.State, TDocumentRowState::Existing);
    UpdateDocumentRow(db, doc, m, "FA123456.spl", "", "SA");
  }
  const std::string row = "FROM SPL_DOCS WHERE sFichier = 'FA123456.spl'";
  struct Column {
    const char* expr;
    Variant value;
  } columns[] = {
      {"TypeDoc", Variant(3)},
      {"NumDoc", Variant(123456)},
      {"NumDocExt", Variant(7)},
      {"sAdresse1", Variant("12 rue de la Paix")},
      {"sAdresse2", Variant("BP 4")},
      {"typeof(MVItems)", Variant("null")},
      {"MVExcludeSoc", Variant("SA")},
      {"typeof(email)", Variant("null")},
      {"CAST(MEC AS TEXT)", Variant("2019-02-01")},
      {"typeof(DateEntree)", Variant("null")},
      {"typeof(KMS)", Variant("null")},
      {"HT", Variant(Currency{-1000000})},
      {"TTC", Variant(Currency{-1200000})},
      {"MtRemises", Variant(Currency{-300000})},
      {"typeof(DateDocument)", Variant("null")},  // first layout: not written
      {"idClient", Variant(1)},
      {"idVehNelvar", Variant(101)},
      {"vCheckImmat || vCheckChassis || vCheckIdentite || vCheckCPVille", Variant("1111")},
      {"vCheckTelDom || vCheckMobile || vCheckEmail", Variant("000")},
  };
  for (const Column& c : columns) EXPECT_EQ(Stored(std::string("SELECT ") + c.expr + " " + row), c.value) << c.expr;

  // The second layout also writes the date, kind and number.
  doc.TypeDMS = "2";
  doc.TypeDocument = "FACTURE";
  doc.DateText = "15/03/24";
  doc.nDocument = "123456";
  {
    TDealerDatabase db(base_);
    UpdateDocumentRow(db, doc, TDocumentMatch{}, "FA123456.spl", "AB;CD", "");
  }
  EXPECT_EQ(Stored("SELECT CAST(DateDocument AS TEXT) " + row), Variant("2024-03-15"));
  EXPECT_EQ(Stored("SELECT TypeDocument || '/' || nDocument || '/' || MVItems " + row), Variant("FACTURE/123456/AB;CD"));
  EXPECT_EQ(Stored("SELECT HT " + row), Variant(Currency{1000000}));
  EXPECT_EQ(Stored("SELECT idClient " + row), Variant(0));
}

TEST_F(MatcherTest, MissingDatabaseIsAClearError) {
  const std::string missing = (dir_ / "nope.mdb").string();
  try {
    TDealerDatabase db(missing);
    FAIL();
  } catch (const ado::EADOError& e) {
    EXPECT_EQ(e.Message(), "Could not find file '" + missing + "'.");
  }
  EXPECT_FALSE(fs::exists(missing));
}

// The file named is the file opened: a name that the connection string would read as another
// file (a quoted part, a backslash read as a folder separator) is not opened.
TEST_F(MatcherTest, TheDatabaseNamedIsTheOneOpened) {
  const std::string quoted = " \"" + base_ + "\"junk";
  try {
    TDealerDatabase db(quoted);
    FAIL() << "opened " << db.Connection().DataSource();
  } catch (const ado::EADOError& e) {
    EXPECT_EQ(e.Message(), "Could not find file '" + quoted + "'.");
  }
  fs::create_directories(dir_ / "sub");
  fs::copy_file(base_, dir_ / "sub" / "x.db");
  const std::string backslash = (dir_ / "sub\\x.db").string();
  fs::copy_file(base_, backslash);
  try {
    TDealerDatabase db(backslash);
    FAIL() << "opened " << db.Connection().DataSource();
  } catch (const ado::EADOError& e) {
    EXPECT_EQ(e.Message(), "The database name '" + backslash + "' would open the file '" + (dir_ / "sub/x.db").string() + "'.");
  }
  EXPECT_EQ(OpenHandles(backslash) + OpenHandles((dir_ / "sub/x.db").string()), 0);
  TDealerDatabase db(base_);
  EXPECT_EQ(db.Connection().DataSource(), base_);
}

TEST_F(MatcherTest, FailuresLeaveNoConnectionOpen) {
  {
    TDealerDatabase db(base_);
    db.Connection().Execute("ALTER TABLE SPL_DOCS DROP COLUMN vCheckEmail");
    db.Connection().Execute("DROP TABLE tClients");
  }
  TSpoolDocument doc;
  doc.sClient = "DUPONT";
  doc.nTelephone1 = "0140000000";
  auto process = [&](bool update) {
    TDealerDatabase db(base_);
    ASSERT_EQ(OpenHandles(base_), 1);
    TDocumentMatch m;
    m.State = TDocumentRowState::Existing;
    if (update)
      UpdateDocumentRow(db, doc, m, "FA123456.spl", "", "");
    else
      MatchSpoolDocument(db, doc, "/spool/FA123456.spl", "/spool", {});
  };
  try {
    process(false);
    FAIL();
  } catch (const ado::EADOError& e) {
    EXPECT_EQ(e.Message(), "no such table: tClients");
  }
  EXPECT_EQ(OpenHandles(base_), 0);
  try {
    process(true);
    FAIL();
  } catch (const ado::EADOError& e) {
    EXPECT_EQ(e.Message(), std::string(kDocumentUpdateFailed) + "\r\nno such column: vCheckEmail");
  }
  EXPECT_EQ(OpenHandles(base_), 0);
}

}  // namespace
}  // namespace voxa
