// Lookup of a spool document's row and matching of its vehicle and customer.
#include "scanner/DocumentMatcher.h"

#include "platform/Utf8.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Runs the kept statement `sql` with its values bound in order; the rows are read whole
// (client cursor), so the statement is free again when this returns.
ado::Recordset Query(TDealerDatabase& Db, std::string_view sql, std::initializer_list<Variant> values) {
  ado::Command& command = Db.Statement(sql);
  command.Params.Clear();
  for (const Variant& v : values) command.Params.Append(ado::CreateParameter("", ado::adEmpty, ado::adParamInput, 0, v));
  ado::Recordset rs;
  rs.CursorLocation = ado::adUseClient;
  rs.Open(command);
  return rs;
}

std::string FieldText(ado::Recordset& rs, const char* name) { return rs.Fields(name).Value().AsString(); }

std::string Normalized(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string RemoveFolder(const std::string& path, const std::string& folder) {
  return Trim(StringReplace(path, folder, "", rfReplaceAll | rfIgnoreCase));
}

// The printed date of the document as a date; the zero date when it does not convert.
TDateTime DocumentDate(const std::string& DateText) {
  TDateTime value = 0;
  if (!TryStrToDate(Trim(DateText), value)) value = 0;
  return value;
}

// A stored value found inside a printed one: Instr's position (Null for a Null column counts as
// 0), but an empty stored value counts as not found (Instr gives 1 for an empty sought text,
// which would match every printed name).
bool FoundIn(ado::Recordset& rs, const char* position, const char* stored) {
  const Variant at = rs.Fields(position).Value();
  return !at.IsNull() && at.AsInt64() != 0 && !FieldText(rs, stored).empty();
}

int PairCode(bool first, bool second) { return first ? (second ? 1 : 2) : 0; }

// A contact code from the first row holding the stored value and its flag.
int ContactCode(ado::Recordset& rs, const char* valueColumn, const char* flagColumn, const std::string& printed) {
  if (rs.Eof()) return 0;
  if (FieldText(rs, valueColumn) != printed) return 2;
  return FieldText(rs, flagColumn).empty() ? 1 : 3;
}

}  // namespace

std::vector<std::string> GetSiteFolders(const std::string& ProjectsRoot, const std::string& FallbackRoot) {
  const std::string spool = "/lumo/data/spoolT2";
  return {FallbackRoot + spool + "/PrintLogs", ProjectsRoot + spool + "/PrintLogs", FallbackRoot + spool,
          ProjectsRoot + spool};
}

std::string GetSpoolFileName(const std::string& FullPath) { return ExtractFileName(Normalized(FullPath)); }

std::string GetDocumentSite(const std::string& FullPath, const std::string& SpoolFolder,
                            const std::vector<std::string>& FixedFolders) {
  std::string site = Normalized(FullPath);
  for (const std::string& folder : FixedFolders) site = RemoveFolder(site, Normalized(folder) + "/");
  std::string spool = Normalized(SpoolFolder);
  while (spool.size() > 1 && spool.back() == '/') spool.pop_back();
  if (!spool.empty()) {
    site = RemoveFolder(site, spool + "/PrintLogs/");
    site = RemoveFolder(site, spool + "/");
  }
  if (const std::size_t dash = site.find('-'); dash != std::string::npos) site.resize(dash);
  return site;
}

std::string GetSpoolNamePattern(const std::string& Name) {
  std::string pattern;
  for (char c : Name) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c == '.' || c == '#' ? std::string("%.") : std::string(1, c);
  }
  return Trim(pattern);
}

void FindDocumentRow(TDealerDatabase& Db, const TSpoolDocument& Doc, const std::string& FullPath,
                     const std::string& SpoolFolder, const std::vector<std::string>& FixedFolders, TDocumentMatch& Match) {
  const std::string name = GetSpoolFileName(FullPath);
  if (Utf8Length(name) >= 10) {
    ado::Recordset rs = Query(Db, "SELECT sFichier FROM SPL_DOCS WHERE sFichier = ?", {name});
    Match.State = rs.Eof() ? TDocumentRowState::New : TDocumentRowState::Existing;
    return;
  }
  if (Doc.TypeDocument.empty()) {
    Match.State = TDocumentRowState::Skip;
    return;
  }
  Match.Site = Doc.TypeDMS == "2" ? std::string("KORVALE-QX") : GetDocumentSite(FullPath, SpoolFolder, FixedFolders);
  // The name's own "_" and "%" are escaped: they must not widen the pattern, or a new document
  // could be taken for one handled before.
  ado::Recordset rs = Query(Db,
                            "SELECT sFichier FROM SPL_DOCS WHERE sFichier LIKE ? ESCAPE '\\' AND DateDocument = ?"
                            " AND Site = ? AND sAtelier = ?",
                            {GetSpoolNamePattern(name), Variant::FromDate(DocumentDate(Doc.DateText)), Match.Site,
                             Doc.sAtelier});
  Match.State = rs.Eof() ? TDocumentRowState::New : TDocumentRowState::Skip;
}

void MatchVehicle(TDealerDatabase& Db, const TSpoolDocument& Doc, TDocumentMatch& Match) {
  // An empty printed registration or VIN finds nothing: it would otherwise match every
  // vehicle stored with an empty one.
  const std::string& immat = Doc.sImmatriculation;
  const std::string& chassis = Doc.sChassis;
  bool foundTogether = false;
  if (!immat.empty() && !chassis.empty()) {
    ado::Recordset rs = Query(Db,
                              "SELECT idClient, idtVO, DblImmat, DblChassis FROM tVehiclesNelvar"
                              " WHERE Immatriculation = ? AND Chassis = ?",
                              {immat, chassis});
    if (!rs.Eof()) {
      foundTogether = true;
      const bool immatFlagged = !FieldText(rs, "DblImmat").empty();
      Match.vCheckImmat = immatFlagged ? 3 : 1;
      if (!immatFlagged && FieldText(rs, "DblChassis").empty()) {
        Match.vCheckChassis = 1;
        Match.idClient = FieldText(rs, "idClient");
        Match.idVehicle = FieldText(rs, "idtVO");
      }
    }
  }
  if (!foundTogether) {
    Match.vCheckImmat = 0;
    if (!immat.empty()) {
      ado::Recordset rs =
          Query(Db, "SELECT idClient, idtVO, DblImmat FROM tVehiclesNelvar WHERE Immatriculation = ?", {immat});
      if (!rs.Eof()) {
        Match.vCheckImmat = FieldText(rs, "DblImmat").empty() ? 2 : 3;
        if (Match.vCheckImmat == 2) {
          Match.idClient = FieldText(rs, "idClient");
          Match.idVehicle = FieldText(rs, "idtVO");
        }
      }
    }
  }
  if (Match.vCheckChassis != 0 || chassis.empty()) return;
  ado::Recordset rs = Query(Db, "SELECT idClient, idtVO, DblChassis FROM tVehiclesNelvar WHERE Chassis = ?", {chassis});
  if (rs.Eof()) return;
  Match.vCheckChassis = FieldText(rs, "DblChassis").empty() ? 2 : 3;
  if (Match.vCheckChassis != 2) return;
  if (Match.idClient == "0") Match.idClient = FieldText(rs, "idClient");
  if (Match.idVehicle == "0") Match.idVehicle = FieldText(rs, "idtVO");
}

void MatchCustomer(TDealerDatabase& Db, const TSpoolDocument& Doc, TDocumentMatch& Match) {
  struct Contact {
    const std::string& printed;
    const char* value;
    const char* flag;
    int& code;
  } contacts[] = {
      {Doc.nTelephone1, "CliTelDom", "DblTelDom", Match.vCheckTelDom},
      {Doc.nTelephone2, "CliMobile", "DblMobile", Match.vCheckMobile},
      {Doc.email, "CliEmail", "DblEmail", Match.vCheckEmail},
  };
  Match.vCheckIdentite = Match.vCheckCPVille = 0;
  for (Contact& c : contacts) c.code = 0;

  if (Match.vCheckImmat != 0 || Match.vCheckChassis != 0) {
    // Keyed by the vehicle's customer: one row gives every code.
    ado::Recordset rs = Query(Db,
                              "SELECT Instr(?, CliNom) AS PosNom, Instr(?, CliPrenom) AS PosPrenom,"
                              " Instr(?, CliCP) AS PosCP, Instr(?, CliVille) AS PosVille, CliNom, CliPrenom, CliCP,"
                              " CliVille, CliTelDom, DblTelDom, CliMobile, DblMobile, CliEmail, DblEmail"
                              " FROM tClients WHERE idClient = ?",
                              {Doc.sClient, Doc.sClient, Doc.sCP, Doc.sVille, StrToInt64Def(Match.idClient, 0)});
    if (!rs.Eof()) {
      Match.vCheckIdentite = PairCode(FoundIn(rs, "PosNom", "CliNom"), FoundIn(rs, "PosPrenom", "CliPrenom"));
      Match.vCheckCPVille = PairCode(FoundIn(rs, "PosCP", "CliCP"), FoundIn(rs, "PosVille", "CliVille"));
    }
    for (Contact& c : contacts)
      if (!c.printed.empty()) c.code = ContactCode(rs, c.value, c.flag, c.printed);
    return;
  }
  // Without a key, each printed contact value looks for a customer that holds it. The column
  // names come from the table above, never from the document.
  for (Contact& c : contacts) {
    if (c.printed.empty()) continue;
    const std::string sql =
        std::string("SELECT ") + c.value + ", " + c.flag + " FROM tClients WHERE " + c.value + " = ?";
    ado::Recordset rs = Query(Db, sql, {c.printed});
    c.code = ContactCode(rs, c.value, c.flag, c.printed);
  }
}

TDocumentMatch MatchSpoolDocument(TDealerDatabase& Db, const TSpoolDocument& Doc, const std::string& FullPath,
                                  const std::string& SpoolFolder, const std::vector<std::string>& FixedFolders) {
  TDocumentMatch match;
  FindDocumentRow(Db, Doc, FullPath, SpoolFolder, FixedFolders, match);
  if (match.State == TDocumentRowState::Skip) return match;
  MatchVehicle(Db, Doc, match);
  MatchCustomer(Db, Doc, match);
  return match;
}

}  // namespace voxa
