// The rules that apply the dealer web application's parameters document to a spool document.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "scanner/ParamsDocument.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;

const char* const kParams = R"(<?xml version="1.0" encoding="ISO-8859-15"?>
<document>
  <ListExcludeMailS>
    <ListExcludeMail><ExclMail>noreply@</ExclMail></ListExcludeMail>
    <ListExcludeMail><ExclMail>atelier.</ExclMail></ListExcludeMail>
  </ListExcludeMailS>
  <ListMoviraSearchS>
    <ListMoviraSearch><AbbrInfo>AB</AbbrInfo><LibelleInfo>KM;GARANTIE</LibelleInfo></ListMoviraSearch>
    <ListMoviraSearch><AbbrInfo>NOSEMI</AbbrInfo><LibelleInfo>KM GARANTIE</LibelleInfo></ListMoviraSearch>
    <ListMoviraSearch><AbbrInfo>CD-Carr</AbbrInfo><LibelleInfo>CARROSSERIE;OFFERTE</LibelleInfo></ListMoviraSearch>
    <ListMoviraSearch><AbbrInfo>EF</AbbrInfo><LibelleInfo>PNEU;HIVER</LibelleInfo></ListMoviraSearch>
  </ListMoviraSearchS>
  <ListCategorieS>
    <ListCategorie><sCate>FACTURE</sCate></ListCategorie>
    <ListCategorie><sCate>L'ATELIER</sCate></ListCategorie>
  </ListCategorieS>
  <ListAtelierS>
    <ListAtelier><LibelleInfo>MECANIQUE</LibelleInfo><AbbrInfo>X</AbbrInfo></ListAtelier>
    <ListAtelier><LibelleInfo>CARROSSERIE</LibelleInfo><AbbrInfo>CARR</AbbrInfo></ListAtelier>
    <ListAtelier><LibelleInfo>CARROSSERIE</LibelleInfo><AbbrInfo>EF</AbbrInfo></ListAtelier>
  </ListAtelierS>
  <ListExcludeSocS>
    <ListExcludeSoc><ExclSoc>SA</ExclSoc></ListExcludeSoc>
    <ListExcludeSoc><ExclSoc>DUPONT</ExclSoc></ListExcludeSoc>
  </ListExcludeSocS>
</document>
)";

class ParamsDocumentTest : public ::testing::Test {
 protected:
  static TParamsDocument Load(const std::string& xml) {
    const fs::path file = fs::temp_directory_path() / ("voxa-params-" + std::to_string(getpid()) + ".xml");
    std::ofstream(file, std::ios::binary) << xml;
    TParamsDocument params = LoadParamsDocument(file.string());
    fs::remove(file);
    return params;
  }

  // A page of `before` blank lines, then `line`, CR LF-terminated.
  static std::string Page(int before, const std::string& line) {
    std::string text;
    for (int i = 0; i < before; ++i) text += "\r\n";
    return text + line + "\r\n";
  }

  TParamsDocument params_ = Load(kParams);
};

TEST_F(ParamsDocumentTest, ExcludeMailDropsAddressesWithAListedPrefix) {
  EXPECT_EQ(ExcludeMail(params_, "noreply@garage.fr"), "");
  EXPECT_EQ(ExcludeMail(params_, "atelier.nord@garage.fr"), "");
  EXPECT_EQ(ExcludeMail(params_, "client@garage.fr"), "client@garage.fr");
  EXPECT_EQ(ExcludeMail(params_, "NOREPLY@garage.fr"), "NOREPLY@garage.fr");
  EXPECT_EQ(ExcludeMail(params_, "noreply"), "noreply");

  const TParamsDocument emptyPrefix =
      Load("<document><ListExcludeMailS><ListExcludeMail><ExclMail/></ListExcludeMail></ListExcludeMailS></document>");
  EXPECT_EQ(ExcludeMail(emptyPrefix, "client@garage.fr"), "");
}

TEST_F(ParamsDocumentTest, FindLabelAndValueCountsFromTheThirtyFirstLineOfAPage) {
  struct Case {
    const char* name;
    std::string text;
    const char* result;
  };
  const Case cases[] = {
      {"line 31", Page(30, "  KM 12000 GARANTIE"), "OK"},
      {"line 30", Page(29, "  KM 12000 GARANTIE"), ""},
      {"value before the label", Page(30, "GARANTIE 12000 KM"), ""},
      {"value right after the label", Page(30, "KMGARANTIE"), "OK"},
      {"label and value on different lines", Page(30, "KM") + "GARANTIE\r\n", ""},
      {"a form feed line starts a new page", Page(40, "\f") + Page(20, "KM GARANTIE"), ""},
      {"line 31 of the second page", Page(40, "\f") + Page(30, "KM GARANTIE"), "OK"},
      {"last fragment without CR LF", Page(40, "") + "KM GARANTIE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLabelAndValue(c.text, "KM", "GARANTIE"), std::string(c.result)) << c.name;
  // The value is looked for from the label's second character on.
  EXPECT_EQ(FindLabelAndValue(Page(30, "KM 1"), "KM", "M 1"), "OK");
  EXPECT_EQ(FindLabelAndValue(Page(30, "KM 1"), "KM", "KM"), "");
  EXPECT_EQ(FindLabelAndValue(Page(30, "KM GARANTIE"), "", "GARANTIE"), "");
  EXPECT_EQ(FindLabelAndValue(Page(30, "KM GARANTIE"), "KM", ""), "");
}

TEST_F(ParamsDocumentTest, LoyaltyItemsFollowCategoryAndWorkshop) {
  const std::string text = Page(30, "KM GARANTIE") + "CARROSSERIE OFFERTE\r\nPNEU HIVER\r\n";
  struct Case {
    const char* name;
    const char* kind;
    const char* category;
    const char* workshop;
    const char* items;
  };
  const Case cases[] = {
      {"all matches, in document order", "FACTURE", "FACTURE", "INCONNU", "AB;CD-Carr;EF"},
      {"workshop filter x means none", "FACTURE", "FACTURE", "MECANIQUE", "AB;CD-Carr;EF"},
      {"first workshop's filter, case-insensitive", "FACTURE", "FACTURE", "CARROSSERIE", "CD-Carr"},
      {"category not listed", "FACTURE", "DEVIS", "MECANIQUE", ""},
      {"category compared exactly", "FACTURE", "facture", "MECANIQUE", ""},
      {"an apostrophe is a plain character", "FACTURE", "L'ATELIER", "", "AB;CD-Carr;EF"},
      {"no XPath can be spliced in", "FACTURE", "x' or '1'='1", "", ""},
      {"unknown document kind", "", "FACTURE", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetMVItems(params_, text, c.kind, c.category, c.workshop), std::string(c.items)) << c.name;
}

TEST_F(ParamsDocumentTest, ExcludedCompanyMustBeAWholeTrailingWord) {
  EXPECT_EQ(GetMVExcludeSoc(params_, "GARAGE DUPONT SA"), "SA");
  EXPECT_EQ(GetMVExcludeSoc(params_, "SARL MARTIN"), "");
  EXPECT_EQ(GetMVExcludeSoc(params_, "SARL DUPONT"), "DUPONT");
  EXPECT_EQ(GetMVExcludeSoc(params_, "MARTIN"), "");
  const TParamsDocument emptyName =
      Load("<document><ListExcludeSocS><ListExcludeSoc><ExclSoc/></ListExcludeSoc></ListExcludeSocS></document>");
  EXPECT_EQ(GetMVExcludeSoc(emptyName, "MARTIN"), "");
}

TEST_F(ParamsDocumentTest, OnlyADocumentRootIsAParametersDocument) {
  const fs::path file = fs::temp_directory_path() / ("voxa-params-check-" + std::to_string(getpid()) + ".xml");
  struct Case {
    const char* xml;
    bool accepted;
  };
  const Case cases[] = {
      {"<document/>", true},
      {"<Error><Code>WAIT_TIMEOUT</Code></Error>", false},
      {"<html><body>Internal error</body></html>", false},
      {"<document>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary) << c.xml;
    EXPECT_EQ(IsParamsDocumentFile(file.string()), c.accepted) << c.xml;
  }
  fs::remove(file);
  EXPECT_FALSE(IsParamsDocumentFile(file.string()));
}

}  // namespace
}  // namespace voxa
