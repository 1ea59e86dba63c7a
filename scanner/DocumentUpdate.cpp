// The update of an existing SPL_DOCS row.
#include "scanner/DocumentUpdate.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Turns a parsed document and its match results into one parameterised UPDATE, keyed by the spool
// file name. Texts pass through converters that map empty or unreadable input to Null, after
// credit documents have had their amounts signed and the address lines have been moved up. The
// results are collected as an ordered list of column, value and type. That one list produces both
// the SQL text and the parameters, so its order ties each value to its column. The command is one
// of the database object's kept statements, and a failed run is raised again with a fixed message
// in front.
struct Assignment {
  const char* column;
  Variant value;
  ado::DataTypeEnum type;
};

// Empty or unreadable text counts as 0, so one missing amount does not prevent the discount from
// being computed.
double AmountOrZero(const std::string& text) {
  double value = 0;
  return TryStrToFloat(text, value) ? value : 0;
}

}  // namespace

// An empty text clears the column to Null instead of storing an empty string.
Variant SplTextValue(const std::string& Text) { return Text.empty() ? Variant::Null() : Variant(Text); }

// Gives Null for empty, unreadable or non-finite text and for -1, which stands for no value here;
// 0 is kept as a real number.
Variant SplNumberValue(const std::string& Text) {
  double value = 0;
  if (Text.empty() || !TryStrToFloat(Text, value) || value == -1 || !std::isfinite(value)) return Variant::Null();
  // Below 9.0e15 a double holds whole numbers exactly, so the cast loses nothing: "12.0" becomes
  // the integer 12, while "12.5" stays a double.
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15) return Variant(static_cast<std::int64_t>(value));
  return Variant(value);
}

Variant SplDateValue(const std::string& Text) {
  TDateTime value = 0;
  // The zero date counts as no date, so it is stored as Null.
  if (Text.empty() || !TryStrToDate(Text, value) || value == 0) return Variant::Null();
  return Variant::FromDate(value);
}

void CompactAddress(std::string& Address1, std::string& Address2, std::string& Address3) {
  // Two shifts are enough to bring a lone third line to the top: "", "", "C" becomes "", "C", ""
  // and then "C", "", "".
  for (int i = 0; i < 2 && Address1.empty(); ++i) {
    Address1 = std::move(Address2);
    Address2 = std::move(Address3);
    Address3.clear();
  }
  // Closes a gap in the middle: "A", "", "C" becomes "A", "C". Address3 is empty on return in
  // every case.
  if (Address2.empty()) Address2 = std::move(Address3);
  Address3.clear();
}

std::string SignedTotal(const std::string& Kind, const std::string& Amount) {
  // An amount that already has a minus is left alone, so it is not negated twice; an empty one
  // stays empty and is later stored as Null, not as a bare "-".
  if ((Kind != "AVOIR" && Kind != "ANNULATION") || Amount.empty() || Amount.find('-') != std::string::npos)
    return Amount;
  return "-" + Amount;
}

// What remains of HT after labour and parts: 90, 60 and 40 give "-10.00", and the same amounts
// signed for a credit give "10.00". With neither labour nor parts the result is empty, hence Null
// in the row.
std::string GetDiscount(const std::string& HT, const std::string& MtPrestations, const std::string& MtPieces) {
  if (MtPrestations.empty() && MtPieces.empty()) return {};
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = '.';
  return FormatFloat("0.00", AmountOrZero(HT) - AmountOrZero(MtPrestations) - AmountOrZero(MtPieces), settings);
}

void UpdateDocumentRow(TDealerDatabase& Db, const TSpoolDocument& Doc, const TDocumentMatch& Match,
                       const std::string& FileName, const std::string& MVItems, const std::string& MVExcludeSoc) {
  using namespace ado;
  std::string address1 = Doc.sAdresse1, address2 = Doc.sAdresse2, address3 = Doc.sAdresse3;
  CompactAddress(address1, address2, address3);
  const std::string& kind = Doc.TypeDocument;
  // All the amounts get their sign before GetDiscount subtracts them, so the difference is taken
  // between values of the same sign.
  const std::string ht = SignedTotal(kind, Doc.HT), ttc = SignedTotal(kind, Doc.TTC);
  const std::string labour = SignedTotal(kind, Doc.MtPrestations), parts = SignedTotal(kind, Doc.MtPieces);

  std::vector<Assignment> set;
  set.reserve(56);  // room for every column of either layout
  // The column list varies only with this test, so the SQL has two possible texts and each is
  // prepared once. Other documents leave these three columns as stored.
  if (Doc.TypeDMS == "2") {
    set.push_back({"DateDocument", SplDateValue(Doc.DateText), adDate});
    set.push_back({"TypeDocument", SplTextValue(kind), adVarWChar});
    set.push_back({"nDocument", SplTextValue(Doc.nDocument), adVarWChar});
  }
  const std::pair<const char*, const std::string*> texts1[] = {
      {"nOrdre", &Doc.nOrdre},   {"sCategorie", &Doc.sCategorie}, {"sAtelier", &Doc.sAtelier},
      {"email", &Doc.email},     {"nClient", &Doc.nClient},       {"nPolice", &Doc.nPolice},
      {"nTVA", &Doc.nTVA},       {"sConseiller", &Doc.sConseiller}, {"sType", &Doc.sType},
      {"sMarque", &Doc.sMarque}, {"sMoteur", &Doc.sMoteur},
  };
  const std::pair<const char*, const std::string*> texts2[] = {
      {"sModele", &Doc.sModele}, {"sCNIT", &Doc.sCNIT},   {"sMemo", &Doc.sMemo}, {"sImmatriculation", &Doc.sImmatriculation},
      {"sChassis", &Doc.sChassis}, {"sCP", &Doc.sCP}, {"sVille", &Doc.sVille},
  };
  set.push_back({"TypeDoc", SplNumberValue(GetTypeDocCode(kind)), adDouble});
  set.push_back({"NumDoc", SplNumberValue(GetDocNumberPart(Doc.FullNumber, 1)), adDouble});
  set.push_back({"NumDocExt", SplNumberValue(GetDocNumberPart(Doc.FullNumber, 2)), adDouble});
  set.push_back({"sClient", SplTextValue(Doc.sClient), adVarWChar});
  set.push_back({"MVItems", SplTextValue(MVItems), adVarWChar});
  set.push_back({"MVExcludeSoc", SplTextValue(MVExcludeSoc), adVarWChar});
  set.push_back({"TypeDMS", SplTextValue(Doc.TypeDMS), adVarWChar});
  for (const auto& [column, text] : texts1) set.push_back({column, SplTextValue(*text), adVarWChar});
  set.push_back({"MEC", SplDateValue(Doc.MEC), adDate});
  set.push_back({"DateEntree", SplDateValue(Doc.DateEntree), adDate});
  for (const auto& [column, text] : texts2) set.push_back({column, SplTextValue(*text), adVarWChar});
  set.push_back({"sAdresse1", SplTextValue(address1), adVarWChar});
  set.push_back({"sAdresse2", SplTextValue(address2), adVarWChar});
  set.push_back({"nTelephone1", SplTextValue(Doc.nTelephone1), adVarWChar});
  set.push_back({"nTelephone2", SplTextValue(Doc.nTelephone2), adVarWChar});
  set.push_back({"KMS", SplNumberValue(Doc.KMS), adDouble});
  set.push_back({"HT", SplNumberValue(ht), adDouble});
  set.push_back({"TTC", SplNumberValue(ttc), adDouble});
  set.push_back({"MtPrestations", SplNumberValue(labour), adDouble});
  set.push_back({"MtPieces", SplNumberValue(parts), adDouble});
  set.push_back({"MtRemises", SplNumberValue(GetDiscount(ht, labour, parts)), adDouble});
  // An id that was not found is the text "0", so it is written as 0, not Null.
  set.push_back({"idClient", SplNumberValue(Match.idClient), adDouble});
  set.push_back({"idVehNelvar", SplNumberValue(Match.idVehicle), adDouble});
  const std::pair<const char*, int> codes[] = {
      {"vCheckImmat", Match.vCheckImmat},       {"vCheckChassis", Match.vCheckChassis},
      {"vCheckIdentite", Match.vCheckIdentite}, {"vCheckCPVille", Match.vCheckCPVille},
      {"vCheckTelDom", Match.vCheckTelDom},     {"vCheckMobile", Match.vCheckMobile},
      {"vCheckEmail", Match.vCheckEmail},
  };
  for (const auto& [column, code] : codes) set.push_back({column, code, adInteger});

  // The column names are the fixed ones above; every value is a parameter.
  std::string sql = "UPDATE SPL_DOCS SET ";
  sql.reserve(1024);
  for (std::size_t i = 0; i < set.size(); ++i) sql.append(i ? ", " : "").append(set[i].column).append(" = ?");
  sql += " WHERE sFichier = ?";
  Command& command = Db.Statement(sql);
  // The kept command may still hold the previous document's parameters.
  command.Params.Clear();
  // Walks the list in the same order as the SQL text, because each "?" takes its value by
  // position; the file name of the WHERE clause must therefore come last. A Null number keeps the
  // double type.
  for (std::size_t i = 0; i < set.size(); ++i) {
    // Whole numbers stay integers; the other numbers bind as doubles.
    const DataTypeEnum type = set[i].type == adDouble && set[i].value.Type() == VarType::Int64 ? adBigInt : set[i].type;
    command.Params.Append(CreateParameter(set[i].column, type, adParamInput, 0, set[i].value));
  }
  command.Params.Append(CreateParameter("sFichier", adVarWChar, adParamInput, 0, FileName));
  // Only the run itself gets the prefixed message; an exception from preparing the list or the
  // parameters passes through unchanged.
  try {
    command.Execute();
  } catch (const Exception& e) {
    e.RaiseWithMessage(std::string(kDocumentUpdateFailed) + "\r\n" + e.Message());
  }
}

}  // namespace voxa
