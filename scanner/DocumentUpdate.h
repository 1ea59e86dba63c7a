// Rewriting an existing SPL_DOCS row with what the parser extracted from the spool document
// and the match codes, by the scanner's value rules (empty text is Null; -1 and non-numbers
// are Null; unreadable or zero dates are Null), in one parameterised statement.
#pragma once

#include <string>

#include "platform/Variant.h"
#include "scanner/DocumentMatcher.h"
#include "scanner/SpoolParser.h"

namespace voxa {

/// The message of a failed update; the cause follows after CR LF.
inline constexpr const char* kDocumentUpdateFailed =
    "un problème est survenu lors de l'enregistrement des modifications - étape 1/2"
    "<br><br>veuillez contrôler ce bon de commande,<br>ou prévenir votre support technique...";

/// A text column's value: Null for an empty text.
Variant SplTextValue(const std::string& Text);
/// A number column's value: Null for an empty text, a non-number and exactly -1.
Variant SplNumberValue(const std::string& Text);
/// A date column's value (dd/mm/yyyy order, two-digit years accepted): Null when unreadable or the zero date.
Variant SplDateValue(const std::string& Text);

/// Shifts the address lines up while the first is empty (twice at most), then fills an empty
/// second line from the third.
void CompactAddress(std::string& Address1, std::string& Address2, std::string& Address3);
/// A total of a credit note or a cancellation ("AVOIR", "ANNULATION") made negative unless
/// empty or already holding "-"; other kinds leave it unchanged.
std::string SignedTotal(const std::string& Kind, const std::string& Amount);
/// HT - MtPrestations - MtPieces as "0.00" when either part is printed, else empty.
std::string GetDiscount(const std::string& HT, const std::string& MtPrestations, const std::string& MtPieces);

/// Writes the document into the row of SPL_DOCS whose sFichier is FileName. MVItems and
/// MVExcludeSoc are the loyalty items and the excluded company. A failure raises the
/// cause's class with kDocumentUpdateFailed, CR LF and the cause's message.
void UpdateDocumentRow(TDealerDatabase& Db, const TSpoolDocument& Doc, const TDocumentMatch& Match,
                       const std::string& FileName, const std::string& MVItems, const std::string& MVExcludeSoc);

}  // namespace voxa
