// The spool document parser: recognises a printed document in a spool file of the dealer
// management system, tells which of its two page layouts it uses, and extracts the document
// record that the database steps store. The parser works on the file's raw bytes (OEM code
// page 850, CR LF lines, two columns, form feeds between pages); the text fields of the record
// it returns are UTF-8. Also the small routines on kinds, document numbers and e-mail addresses.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace voxa {

/// The number marker of a printed title: blank, "N" and the degree sign of code page 850
/// (0xF8). The record's UTF-8 texts hold it as " N°".
inline constexpr std::string_view SpoolNumberMarker = " N\xF8";

/// Where the body of a printed document begins and which layout its header names.
struct TSpoolHeader {
  /// "1" or "2".
  std::string TypeDMS;
  /// Byte offset of the first body line (the one that begins with 30 blanks).
  std::size_t BodyStart = 0;
};

/// The document record extracted from one spool file. Every text is UTF-8, empty unless set.
struct TSpoolDocument {
  /// Layout: "1" or "2".
  std::string TypeDMS;
  /// The customer's name as printed.
  std::string sClient;
  /// True when the customer block was introduced by an on-behalf line.
  bool OnBehalf = false;
  /// Address lines in print order; the third only fills gaps when the row is updated.
  std::string sAdresse1, sAdresse2, sAdresse3;
  /// Postal code (five characters or empty) and city.
  std::string sCP, sVille;
  /// The title from which kind, number and date are taken (holds the number marker, as "N°").
  std::string Title;
  /// Document kind, for instance "FACTURE" or "DUPLICATA / FACTURE".
  std::string TypeDocument;
  /// The document number as printed (between the number marker and " du ", untrimmed).
  std::string FullNumber;
  /// FullNumber up to its first "/", untrimmed (the memo line shows it).
  std::string ShortNumber;
  /// ShortNumber trimmed.
  std::string nDocument;
  /// Up to nine characters after " du " in the title: the document's date as text.
  std::string DateText;
  /// Repair-order number, category and workshop ("n.a." defaults in the first layout).
  std::string nOrdre, sCategorie, sAtelier;
  /// Customer e-mail address: lower case, valid and not excluded, or empty.
  std::string email;
  /// Customer number, policy number and customer VAT number.
  std::string nClient, nPolice, nTVA;
  /// First phone and mobile phone.
  std::string nTelephone1, nTelephone2;
  /// Service adviser or salesperson.
  std::string sConseiller;
  /// The raw vehicle line (first layout) or the assembled memo (second layout).
  std::string sMemo;
  /// Vehicle type, make, model, engine and VIN.
  std::string sType, sMarque, sModele, sMoteur, sChassis;
  /// Registration number (9 characters or fewer) or type-approval code (10 or more).
  std::string sImmatriculation, sCNIT;
  /// Date texts: first registration and entry date.
  std::string MEC, DateEntree;
  /// Mileage.
  std::string KMS;
  /// Totals before and with tax, labour total and parts total ("." as decimal separator).
  std::string HT, TTC, MtPrestations, MtPieces;

  /// True for the second layout.
  bool SecondLayout() const { return TypeDMS == "2"; }
};

/// The e-mail exclusion of the parameters document: returns the address, or empty to drop it.
using TMailFilter = std::function<std::string(const std::string& Address)>;

/// Finds the printed-document header of a spool file's bytes; nullopt when Text is not a
/// printed document (no CR LF directly followed by 30 blanks).
std::optional<TSpoolHeader> DetectSpoolHeader(std::string_view Text);

/// Parses the document whose header was detected; nullopt when the text ends inside the
/// customer block or, in the first layout, before the vehicle line. ExcludeMail, when set,
/// is applied to the first layout's e-mail address.
std::optional<TSpoolDocument> ParseSpoolDocument(std::string_view Text, const TSpoolHeader& Header,
                                                 const TMailFilter& ExcludeMail = {});

/// Detects the header and parses; nullopt when there is no header or no document.
std::optional<TSpoolDocument> ParseSpoolDocument(std::string_view Text, const TMailFilter& ExcludeMail = {});

/// The value after the first occurrence of Label in WorkingText (spool bytes): the rest of its
/// line, less Skip characters, cut to Width characters unless Width is 0, trimmed. Empty when
/// the label is absent or its line has no CR LF.
std::string LabelValue(std::string_view WorkingText, std::string_view Label, int Skip, int Width);

/// The decimal text of the kind code: 1 FACTURE .. 7 PROFORMA, plus 20 for "DUPLICATA / kind".
std::string GetTypeDocCode(std::string_view Kind);

/// Part 1 (before the first "/" or " N") or part 2 (after it) of a document number, as an
/// integer text; empty when absent, not an integer, or -1.
std::string GetDocNumberPart(std::string_view Number, int Part);

/// True when Address (or, in a ";" list, its first address) looks like a valid e-mail address.
bool IsValidEmail(std::string_view Address);

}  // namespace voxa
