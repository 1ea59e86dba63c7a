// Finding a parsed spool document's row in the dealership database (SPL_DOCS) and matching
// its printed vehicle and customer against the loyalty vehicles (tVehiclesNelvar) and the
// customers (tClients). Every value reaches SQL as a bound parameter; the statements are the
// database's kept ones.
#pragma once

#include <string>
#include <vector>

#include "scanner/DealerDatabase.h"
#include "scanner/SpoolParser.h"

namespace voxa {

/// What the lookup decided for a document.
enum class TDocumentRowState {
  Skip,      // a short-named file handled before: nothing more to do
  New,       // no row yet: reported to the web application when asked
  Existing,  // the row exists: it is updated
};

/// The lookup's outcome, the ids found by the matching and the match codes stored in SPL_DOCS.
struct TDocumentMatch {
  TDocumentRowState State = TDocumentRowState::New;
  /// The site derived from the path (short file names only; empty otherwise).
  std::string Site;
  /// Customer and vehicle ids as text, "0" when not found.
  std::string idClient = "0";
  std::string idVehicle = "0";
  int vCheckImmat = 0;
  int vCheckChassis = 0;
  int vCheckIdentite = 0;
  int vCheckCPVille = 0;
  int vCheckTelDom = 0;
  int vCheckMobile = 0;
  int vCheckEmail = 0;
};

/// The fixed spool folders whose prefix the site derivation removes first, in this order: the
/// second site's spool folder's "PrintLogs" sub-folder under FallbackRoot, then under ProjectsRoot,
/// then that spool folder under FallbackRoot and under ProjectsRoot ("<root>/lumo/data/spoolT2").
std::vector<std::string> GetSiteFolders(const std::string& ProjectsRoot, const std::string& FallbackRoot);

/// The spool file's name with extension, without folder ("\" and "/" both separate).
std::string GetSpoolFileName(const std::string& FullPath);

/// The site of a short-named file: FullPath with every occurrence (letter case ignored) of each
/// folder of FixedFolders + "/", then of SpoolFolder + "/PrintLogs/" and SpoolFolder + "/" removed,
/// one after the other and trimmed after each removal; then cut before its first "-".
std::string GetDocumentSite(const std::string& FullPath, const std::string& SpoolFolder,
                            const std::vector<std::string>& FixedFolders);

/// The LIKE pattern (escape character "\") of a short file name: its own "\", "%" and "_"
/// escaped, then every "." and "#" made "%.", trimmed: "12345.spl" gives "12345%.spl".
std::string GetSpoolNamePattern(const std::string& Name);

/// Decides whether the document's row exists, is to be skipped or is new; sets Match.State and,
/// for short names, Match.Site.
void FindDocumentRow(TDealerDatabase& Db, const TSpoolDocument& Doc, const std::string& FullPath,
                     const std::string& SpoolFolder, const std::vector<std::string>& FixedFolders, TDocumentMatch& Match);

/// Matches the printed registration and VIN: vCheckImmat, vCheckChassis and the ids.
void MatchVehicle(TDealerDatabase& Db, const TSpoolDocument& Doc, TDocumentMatch& Match);

/// Matches the printed customer: vCheckIdentite, vCheckCPVille and the contact codes.
void MatchCustomer(TDealerDatabase& Db, const TSpoolDocument& Doc, TDocumentMatch& Match);

/// The whole step: the lookup, then (unless skipped) the vehicle and customer matching.
TDocumentMatch MatchSpoolDocument(TDealerDatabase& Db, const TSpoolDocument& Doc, const std::string& FullPath,
                                  const std::string& SpoolFolder, const std::vector<std::string>& FixedFolders);

}  // namespace voxa
