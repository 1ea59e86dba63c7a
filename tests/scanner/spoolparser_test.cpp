// The spool document parser on synthetic spool files of both printed layouts (made by
// make_spool_fixtures.py into data/spool/), and its small routines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "scanner/Cp850.h"
#include "scanner/SpoolParser.h"

namespace voxa {
namespace {

using Fields = std::map<std::string, std::string>;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VOXA_SOURCE_DIR) + "/tests/scanner/data/spool/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every text field of the record by name, so that a test states all of them: a field that
// the expectation does not name must be empty.
const std::vector<std::pair<const char*, std::string TSpoolDocument::*>>& RecordFields() {
  static const std::vector<std::pair<const char*, std::string TSpoolDocument::*>> fields = {
      {"TypeDMS", &TSpoolDocument::TypeDMS},
      {"sClient", &TSpoolDocument::sClient},
      {"sAdresse1", &TSpoolDocument::sAdresse1},
      {"sAdresse2", &TSpoolDocument::sAdresse2},
      {"sAdresse3", &TSpoolDocument::sAdresse3},
      {"sCP", &TSpoolDocument::sCP},
      {"sVille", &TSpoolDocument::sVille},
      {"Title", &TSpoolDocument::Title},
      {"TypeDocument", &TSpoolDocument::TypeDocument},
      {"FullNumber", &TSpoolDocument::FullNumber},
      {"ShortNumber", &TSpoolDocument::ShortNumber},
      {"nDocument", &TSpoolDocument::nDocument},
      {"DateText", &TSpoolDocument::DateText},
      {"nOrdre", &TSpoolDocument::nOrdre},
      {"sCategorie", &TSpoolDocument::sCategorie},
      {"sAtelier", &TSpoolDocument::sAtelier},
      {"email", &TSpoolDocument::email},
      {"nClient", &TSpoolDocument::nClient},
      {"nPolice", &TSpoolDocument::nPolice},
      {"nTVA", &TSpoolDocument::nTVA},
      {"nTelephone1", &TSpoolDocument::nTelephone1},
      {"nTelephone2", &TSpoolDocument::nTelephone2},
      {"sConseiller", &TSpoolDocument::sConseiller},
      {"sMemo", &TSpoolDocument::sMemo},
      {"sType", &TSpoolDocument::sType},
      {"sMarque", &TSpoolDocument::sMarque},
      {"sModele", &TSpoolDocument::sModele},
      {"sMoteur", &TSpoolDocument::sMoteur},
      {"sChassis", &TSpoolDocument::sChassis},
      {"sImmatriculation", &TSpoolDocument::sImmatriculation},
      {"sCNIT", &TSpoolDocument::sCNIT},
      {"MEC", &TSpoolDocument::MEC},
      {"DateEntree", &TSpoolDocument::DateEntree},
      {"KMS", &TSpoolDocument::KMS},
      {"HT", &TSpoolDocument::HT},
      {"TTC", &TSpoolDocument::TTC},
      {"MtPrestations", &TSpoolDocument::MtPrestations},
      {"MtPieces", &TSpoolDocument::MtPieces},
  };
  return fields;
}

void ExpectRecord(const TSpoolDocument& doc, const Fields& expected) {
  for (const auto& [name, field] : RecordFields()) {
    const auto it = expected.find(name);
    EXPECT_EQ(doc.*field, it == expected.end() ? std::string() : it->second) << "field " << name;
  }
  for (const auto& [name, value] : expected) {
    bool known = false;
    for (const auto& f : RecordFields()) known = known || name == f.first;
    EXPECT_TRUE(known) << "unknown field " << name;
  }
}

std::optional<TSpoolDocument> ParseFixture(const std::string& name, const TMailFilter& filter = {}) {
  return ParseSpoolDocument(ReadFixture(name), filter);
}

TEST(SpoolHeaderTest, HeaderEndsAtFirstLineOfThirtyBlanksAndNamesTheLayout) {
  const std::string body = "\r\n" + std::string(30, ' ') + "\r\n";
  struct Case {
    std::string text;
    std::optional<std::string> layout;
  };
  const Case cases[] = {
      {"SIRET 1 TVA 2" + body, "1"},
      {"brescan\r\nline two\r\nSiret 1\r\ntva 2" + body, "2"},
      {"BRESCAN SIRET" + body + "TVA\r\n", "1"},  // TVA only in the body
      {"BRESCAN SIRET TVA\r\n" + std::string(29, ' ') + "X\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TSpoolHeader> header = DetectSpoolHeader(c.text);
    ASSERT_EQ(header.has_value(), c.layout.has_value()) << c.text;
    if (!header) continue;
    EXPECT_EQ(header->TypeDMS, *c.layout) << c.text;
    EXPECT_EQ(c.text.substr(header->BodyStart, 30), std::string(30, ' ')) << c.text;
  }
  EXPECT_FALSE(ParseFixture("no_header.spl"));
}

TEST(SpoolParserTest, FirstLayoutInvoice) {
  const std::optional<TSpoolDocument> doc = ParseFixture("l1_invoice.spl");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->OnBehalf);
  ExpectRecord(*doc, {
                         {"TypeDMS", "1"},
                         {"sClient", "M. FRANÇOIS LEFÈVRE"},
                         {"sAdresse1", "12 RUE DES LILAS"},
                         {"sAdresse2", "BÂTIMENT B"},
                         {"sAdresse3", "RÉSIDENCE LES PINS"},
                         {"sCP", "69003"},
                         {"sVille", "LYON"},
                         {"Title", "FACTURE N° 123456/1 du 15/03/19" + std::string(29, ' ') +
                                       "EUROS  0612345678 / 0478123456"},
                         {"TypeDocument", "FACTURE"},
                         {"FullNumber", " 123456/1"},
                         {"ShortNumber", " 123456"},
                         {"nDocument", "123456"},
                         {"DateText", "15/03/19 "},
                         {"nOrdre", "OR12345"},
                         {"sCategorie", "ENTRETIEN"},
                         {"sAtelier", "ATELIER MÉCANIQUE"},
                         {"email", "francois.lefevre@example.fr"},
                         {"nClient", "123456"},
                         {"nTVA", "FR55123456789"},
                         {"nPolice", "POL-778899"},
                         // the title's phones win over the customer line's; the mobile goes second
                         {"nTelephone1", "0478123456"},
                         {"nTelephone2", "0612345678"},
                         {"sConseiller", "MARTIN PAUL"},
                         {"sMemo", "RENAULT CLIO IV    VF15RBF0A52345678   12/03/2015  K9K 608       "
                                   "AB-123-CD 15/03/19     45678"},
                         {"sType", "CLIO IV"},
                         {"sMarque", "RENAULT"},
                         {"sModele", "CLIO IV 1.5 DCI 90"},
                         {"sMoteur", "K9K 608"},
                         {"sChassis", "VF15RBF0A52345678"},
                         {"sImmatriculation", "AB123CD"},
                         {"MEC", "12/03/2015"},
                         {"DateEntree", "15/03/19"},
                         {"KMS", "45678"},
                         // lines holding DATE, amounts of 3 characters and -1 do not count
                         {"HT", "100.00"},
                         {"TTC", "120.00"},
                         {"MtPrestations", "40.00"},
                         {"MtPieces", "30.00"},
                     });
}

TEST(SpoolParserTest, FirstLayoutCreditNoteOnBehalf) {
  const std::optional<TSpoolDocument> doc = ParseFixture("l1_credit_onbehalf.spl");
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->OnBehalf);
  ExpectRecord(*doc, {
                         {"TypeDMS", "1"},
                         {"sClient", "SARL CORSE LOCATION"},
                         {"sAdresse1", "ROUTE DU PORT"},
                         {"sAdresse2", "LIEU-DIT CAMPO"},
                         {"sVille", "2A004 AJACCIO"},  // no third address line; postal code with a letter
                         {"Title", "AVOIR N°  98765 du 02/04/19"},
                         {"TypeDocument", "AVOIR"},
                         {"FullNumber", "  98765"},
                         {"ShortNumber", "  98765"},
                         {"nDocument", "98765"},
                         {"DateText", "02/04/19"},
                         {"nOrdre", "OR777"},
                         {"sCategorie", "Véhicules"},
                         {"sAtelier", "n.a."},
                         {"nClient", "778899"},  // e-mail without a dot after "@": dropped
                         {"nTelephone1", "0495112233"},
                         {"nTelephone2", "0695112233"},
                         {"sConseiller", "DURAND LUC"},
                         // the empty line five lines below the title is skipped
                         {"sMemo", "CITROEN C3         VF7SXHMZ6HT123456   01/06/2017  HM01          "
                                   "MCT5512AB1234A567      12000"},
                         {"sType", "C3"},
                         {"sMarque", "CITROEN"},
                         {"sModele", "C3 PURETECH 82"},
                         {"sMoteur", "HM01"},
                         {"sChassis", "VF7SXHMZ6HT123456"},
                         {"sCNIT", "MCT5512AB1234A567"},
                         {"MEC", "01/06/2017"},
                         {"KMS", "12000"},
                         {"HT", "100.00"},
                         {"TTC", "120.00"},
                         {"MtPrestations", "40.00"},
                         {"MtPieces", "30.00"},
                     });
}

TEST(SpoolParserTest, FirstLayoutDuplicateAndMailFilter) {
  std::string filtered;
  const std::optional<TSpoolDocument> doc = ParseFixture("l1_duplicata.spl", [&](const std::string& address) {
    filtered = address;
    return address.starts_with("sophie.bernard@interne") ? std::string() : address;
  });
  ASSERT_TRUE(doc);
  EXPECT_EQ(filtered, "sophie.bernard@interne.garage.fr");
  ExpectRecord(*doc, {
                         {"TypeDMS", "1"},
                         {"sClient", "MME SOPHIE BERNARD"},
                         {"sAdresse1", "3 PLACE BELLECOUR"},
                         {"sCP", "69002"},
                         {"sVille", "LYON"},
                         {"Title", "DUPLICATA / FACTURE N° 123/A du 02/01/20"},
                         {"TypeDocument", "DUPLICATA / FACTURE"},
                         {"FullNumber", " 123/A"},
                         {"ShortNumber", " 123"},
                         {"nDocument", "123"},
                         {"DateText", "02/01/20"},
                         {"nOrdre", "OR900"},
                         {"sCategorie", "Véhicules"},
                         {"sAtelier", "n.a."},
                         {"nClient", "445566"},
                         {"nTelephone1", "0478000000"},  // the same number twice is kept once
                         {"sConseiller", "ROBERT ANNE"},
                         {"sMemo", "PEUGEOT 208        VF3CCHMZ6GT654321   05/05/2016  HMZ           "
                                   "CD-456-EF M10PGTVP     30500"},
                         {"sType", "208"},
                         {"sMarque", "PEUGEOT"},
                         {"sModele", "208 ACTIVE"},
                         {"sMoteur", "HMZ"},
                         {"sChassis", "VF3CCHMZ6GT654321"},
                         {"sImmatriculation", "CD456EF"},  // no date: split at the blank
                         {"sCNIT", "M10PGTVP"},
                         {"MEC", "05/05/2016"},
                         {"KMS", "30500"},
                         {"HT", "50.00"},
                         {"TTC", "60.00"},
                         {"MtPrestations", "10.00"},
                         {"MtPieces", "20.00"},
                     });
  EXPECT_EQ(GetTypeDocCode(doc->TypeDocument), "21");
  EXPECT_EQ(GetDocNumberPart(doc->FullNumber, 1), "123");
  EXPECT_EQ(GetDocNumberPart(doc->FullNumber, 2), "");

  const std::optional<TSpoolDocument> unfiltered = ParseFixture("l1_duplicata.spl");
  ASSERT_TRUE(unfiltered);
  EXPECT_EQ(unfiltered->email, "sophie.bernard@interne.garage.fr");
}

TEST(SpoolParserTest, FirstLayoutProFormaWithZeroTotals) {
  const std::optional<TSpoolDocument> doc = ParseFixture("l1_proforma.spl");
  ASSERT_TRUE(doc);
  ExpectRecord(*doc, {
                         {"TypeDMS", "1"},
                         {"sClient", "SAS TRANSPORTS RAPIDES"},
                         {"sAdresse1", "ZAC DU CHENE"},
                         {"sCP", "38000"},
                         {"sVille", "GRENOBLE"},
                         {"Title", "PRO FORMA N° 4567 du 10/10/19"},
                         {"TypeDocument", "PROFORMA"},
                         {"FullNumber", " 4567"},
                         {"ShortNumber", " 4567"},
                         {"nDocument", "4567"},
                         {"DateText", "10/10/19"},
                         {"nOrdre", "OR4567"},
                         {"sCategorie", "Véhicules"},
                         {"sAtelier", "n.a."},
                         {"nClient", "990011"},
                         {"sMemo", "NISSAN             VNVNSAN0000000001"},
                         {"sType", "NISSAN"},  // a single word is no make
                         {"sModele", "NV200"},
                         {"sChassis", "VNVNSAN0000000001"},
                         {"MtPrestations", "0.00"},  // HT and TTC of 0 are emptied
                         {"MtPieces", "0.00"},
                     });
  EXPECT_EQ(GetTypeDocCode(doc->TypeDocument), "7");
}

TEST(SpoolParserTest, SecondLayoutInvoice) {
  const std::optional<TSpoolDocument> doc = ParseFixture("l2_invoice.spl");
  ASSERT_TRUE(doc);
  const std::string vehicle =
      "  PEUGEOT   308 GT      EF-456-GH  VF3LBHZTB12345678 01/02/2018          87654";
  ExpectRecord(*doc, {
                         {"TypeDMS", "2"},
                         {"sClient", "GARAGE MARTIN SARL"},
                         {"sAdresse1", "8 BOULEVARD NATIONAL"},
                         {"sAdresse2", "ZONE ARTISANALE"},
                         {"sAdresse3", "BP 12"},
                         {"sCP", "13001"},
                         {"sVille", "MARSEILLE"},
                         {"Title", "FACTURE N°F0012345 du 15/03/21"},
                         {"TypeDocument", "FACTURE"},
                         {"FullNumber", "F0012345"},
                         {"ShortNumber", "F0012345"},
                         {"nDocument", "F0012345"},
                         {"DateText", "15/03/21"},
                         {"nOrdre", "OR98765"},
                         {"nClient", "412345"},
                         {"nTVA", "FR12345678901"},
                         {"sMemo", vehicle + " -  -  - VEHICULE REPARE - FACTURE N°F0012345 du 15/03/21"},
                         {"sMarque", "PEUGEOT"},
                         {"sModele", "308 GT"},
                         {"sChassis", "VF3LBHZTB12345678"},
                         {"sImmatriculation", "EF456GH"},
                         {"KMS", "87654"},
                         {"HT", "400.00"},
                         {"TTC", "480.00"},
                         {"MtPrestations", "150.00"},
                         {"MtPieces", "250.00"},
                     });
}

TEST(SpoolParserTest, SecondLayoutPurchaseWithAdviser) {
  const std::optional<TSpoolDocument> doc = ParseFixture("l2_purchase.spl");
  ASSERT_TRUE(doc);
  ExpectRecord(*doc, {
                         {"TypeDMS", "2"},
                         {"sClient", "M. JACQUES ROUX"},
                         {"sAdresse1", "1 CHEMIN DES VIGNES"},
                         {"sCP", "84000"},
                         {"sVille", "AVIGNON"},
                         {"Title", "AVOIR N°V0000777 du 20/02/20"},
                         {"TypeDocument", "AVOIR"},
                         {"FullNumber", "V0000777"},
                         {"ShortNumber", "V0000777"},
                         {"nDocument", "V0000777"},
                         {"DateText", "20/02/20"},
                         {"sCategorie", "Vehicules"},
                         {"nClient", "500001"},
                         {"sConseiller", "LEROY MARC"},
                         {"sMemo", "    RECEPTION                     LEROY MARC -  -  -  -  -  - REPRISE VEHICULE - "
                                   "AVOIR N°V0000777 du 20/02/20"},
                         {"HT", "9500.00"},
                         {"TTC", "9500.00"},
                         {"MtPrestations", "0.00"},
                         {"MtPieces", "0.00"},
                     });
}

TEST(SpoolParserTest, TruncatedFiles) {
  EXPECT_FALSE(ParseFixture("l1_cut_in_customer.spl"));
  EXPECT_FALSE(ParseFixture("l1_cut_before_vehicle.spl"));
  EXPECT_FALSE(ParseFixture("l2_cut_in_customer.spl"));

  // Without the model line there is no model and nothing to total.
  const std::optional<TSpoolDocument> first = ParseFixture("l1_cut_after_vehicle.spl");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sChassis, "VF15RBF0A52345678");
  EXPECT_EQ(first->sModele, "");
  EXPECT_EQ(first->MtPieces + first->HT + first->TTC, "");

  // The second layout's search for the vehicle stops at the end of the text.
  const std::optional<TSpoolDocument> second = ParseFixture("l2_cut_before_vehicle.spl");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->TypeDocument, "FACTURE");
  EXPECT_EQ(second->sMemo, " -  -  - VEHICULE REPARE - FACTURE N°F0012345 du 15/03/21");
  EXPECT_EQ(second->sMarque + second->sChassis + second->HT, "");
}

TEST(SpoolParserTest, EveryPrefixOfADocumentParsesSafely) {
  // A spool file can be read while the printer still writes it: any cut must give a
  // document or none, never a read past the text.
  for (const char* name : {"l1_invoice.spl", "l1_credit_onbehalf.spl", "l2_invoice.spl", "l2_purchase.spl"}) {
    const std::string text = ReadFixture(name);
    const std::optional<TSpoolDocument> whole = ParseSpoolDocument(text);
    ASSERT_TRUE(whole) << name;
    for (std::size_t size = 0; size <= text.size(); ++size) {
      const std::optional<TSpoolDocument> doc = ParseSpoolDocument(std::string_view(text).substr(0, size));
      if (doc) {
        EXPECT_EQ(doc->TypeDMS, whole->TypeDMS) << name << " cut at " << size;
      }
    }
  }
  EXPECT_FALSE(ParseSpoolDocument("x", TSpoolHeader{"1", 99}));
}

TEST(SpoolParserTest, DamagedDocumentsParseSafely) {
  // Spool files come from outside: bytes changed, removed or inserted anywhere (line ends,
  // page breaks, the degree sign, labels' colons, digits) must never make the parser read past
  // the text or fail; the sanitizers watch every read.
  const std::string specials[] = {"\r\n", "\f", "\xF8", ":", " ", "-", "/", "0", "\r\n" + std::string(30, ' ')};
  std::mt19937 random(20261218);
  for (const char* name : {"l1_invoice.spl", "l1_credit_onbehalf.spl", "l1_duplicata.spl", "l2_invoice.spl",
                           "l2_purchase.spl"}) {
    const std::string original = ReadFixture(name);
    for (int round = 0; round < 400; ++round) {
      std::string text = original;
      for (int edits = 1 + static_cast<int>(random() % 8); edits > 0 && !text.empty(); --edits) {
        const std::size_t at = random() % text.size();
        switch (random() % 3) {
          case 0: text[at] = static_cast<char>(random() % 256); break;
          case 1: text.erase(at, 1 + random() % 40); break;
          default: text.insert(at, specials[random() % std::size(specials)]); break;
        }
      }
      EXPECT_NO_THROW(ParseSpoolDocument(text)) << name << " round " << round;
    }
  }
}

TEST(SpoolParserTest, SecondLayoutWithoutKindLine) {
  // No left column after the city line: the record has no kind, the title only its number.
  const std::string text = "BRESCAN SIRET TVA\r\n" + std::string(30, ' ') + "\r\n" +
                           "123456 OR1 F77 1 01/02/2023" + std::string(13, ' ') + "CLIENT\r\n" +
                           std::string(40, ' ') + "A1\r\n" + std::string(40, ' ') + "A2\r\n" +
                           std::string(40, ' ') + "A3\r\n" + std::string(40, ' ') + "75001 PARIS\r\n" +
                           "\r\n\r\n\r\n";
  const std::optional<TSpoolDocument> doc = ParseSpoolDocument(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->TypeDocument, "");
  EXPECT_EQ(doc->Title, " N°F77 du 01/02/23");
  EXPECT_EQ(doc->nDocument, "F77");
  EXPECT_EQ(doc->nOrdre, "OR1");
  EXPECT_EQ(doc->sMemo, "123456 OR1 F77 1 01/02/2023");
}

TEST(SpoolRoutinesTest, LabelValue) {
  const std::string text = "X\r\nNAME : 0123456789ABCDEF\r\nNAME : second\r\nLAST : no line end";
  struct Case {
    const char* label;
    int skip, width;
    const char* expected;
  } const cases[] = {
      {"NAME :", 0, 0, "0123456789ABCDEF"}, {"NAME :", 0, 5, "0123"}, {"NAME :", 5, 4, "4567"},
      {"NAME :", 40, 40, ""},                {"MISSING", 0, 40, ""},  {"LAST :", 0, 40, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LabelValue(text, c.label, c.skip, c.width), c.expected) << c.label << " " << c.skip << " " << c.width;
}

TEST(SpoolRoutinesTest, GetTypeDocCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"FACTURE", "1"},
      {" ANNULATION ", "2"},
      {"AVOIR", "3"},
      {"ATTESTATION DE GARANTIE", "4"},
      {"ESTIMATION", "5"},
      {"DEVIS", "6"},
      {"PROFORMA", "7"},
      {"PRO FORMA", "7"},
      {"DUPLICATA / FACTURE", "21"},
      {"DUPLICATA / PRO FORMA", "27"},
      {"COPIE / AVOIR", "3"},
      {"DUPLICATA / BON", "20"},
      {"facture", "0"},
      {"", "0"},
  };
  for (const auto& [kind, code] : cases) EXPECT_EQ(GetTypeDocCode(kind), code) << kind;
}

TEST(SpoolRoutinesTest, GetDocNumberPart) {
  struct Case {
    const char* number;
    const char* part1;
    const char* part2;
  } const cases[] = {
      {" 123/A", "123", ""},
      {" 123456/2 ", "123456", "2"},
      {"123 N 45", "123", ""},  // the part after " N" starts with the N
      {"777/FACTURE N° 456", "777", "456"},  // the degree sign is one character
      {"F0012345", "", ""},
      {"4567", "4567", ""},
      {"-1/-1", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDocNumberPart(c.number, 1), c.part1) << c.number;
    EXPECT_EQ(GetDocNumberPart(c.number, 2), c.part2) << c.number;
  }
}

TEST(SpoolRoutinesTest, IsValidEmail) {
  const std::pair<const char*, bool> cases[] = {
      {"jean.dupont@example.fr", true},
      {"Jean.Dupont@Example.FR", true},
      {"a@b.fr", true},
      {"a@b.f", false},        // shorter than six characters
      {"abc@example.f.", false},
      {"abc@example.f.r", false},  // a dot among the last two characters
      {"abc.@example.fr", false},
      {"abc@.example.fr", false},
      {"abc@ex@ample.fr", false},
      {"abc@examplefr", false},
      {"abcexample.fr", false},
      {"@abc.example.fr", false},
      {".abc@example.fr", false},
      {"jean dupont@example.fr", false},
      {"jean+tag@example.fr", false},
      {"jean@example.fr;bad", true},
      {"bad;jean@example.fr", false},
      {"", false},
  };
  for (const auto& [address, valid] : cases) EXPECT_EQ(IsValidEmail(address), valid) << address;
}

TEST(SpoolRoutinesTest, Cp850ToUtf8) {
  EXPECT_EQ(Cp850ToUtf8("N\xF8 \x80\x87\x82\x8A\xD4\x90 abc"), "N° ÇçéèÈÉ abc");
  EXPECT_EQ(Cp850ToUtf8("\xFF\xB0"), "\u00A0░");
}

}  // namespace
}  // namespace voxa
