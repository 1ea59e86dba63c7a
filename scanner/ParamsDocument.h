// The dealer web application's parameters document (MoviraParams.xml) and the rules by
// which a scan applies it: e-mail addresses to ignore, loyalty items to look for in the
// printed text, and company names that flag a customer. The document's lists are read once
// into plain values; they are compared in code, never spliced into an XPath.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace voxa {

/// The lists of the parameters document that a scan applies, in document order.
struct TParamsDocument {
  /// A ListMoviraSearch item: its abbreviation and its "label;value" text.
  struct TLoyaltyItem {
    std::string AbbrInfo, LibelleInfo;
  };
  /// A ListAtelier item: the workshop's name and its abbreviation filter.
  struct TWorkshop {
    std::string LibelleInfo, AbbrInfo;
  };
  std::vector<std::string> ExclMail;
  std::vector<TLoyaltyItem> LoyaltyItems;
  std::vector<std::string> Categories;
  std::vector<TWorkshop> Workshops;
  std::vector<std::string> ExclSoc;
};

/// Loads the parameters file and reads its lists; raises when missing or malformed.
TParamsDocument LoadParamsDocument(const std::string& FileName);

/// True when FileName loads as XML whose root element is "document".
bool IsParamsDocumentFile(const std::string& FileName);

/// A parameters file as a scan reads it for each spool file: loaded again only when the file
/// was replaced or changed since the last load, and raising, as a load does, once it is missing
/// or malformed.
class TParamsFile {
 public:
  /// The lists of FileName as it is now.
  const TParamsDocument& Get(const std::string& FileName);

 private:
  struct TIdentity {
    std::string FileName;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
  };
  std::optional<TIdentity> loaded_;
  TParamsDocument document_;
};

/// The e-mail exclusion: empty when Address begins with one of the "ExclMail" prefixes
/// (exact case; an empty prefix excludes every address), else Address unchanged.
std::string ExcludeMail(const TParamsDocument& Params, std::string Address);

/// "OK" when some line of Text, from the 31st line of its page on, holds Label and, after
/// the first character of Label's first occurrence, Value; else empty. A page starts after
/// a line holding a form feed; a last fragment without CR LF is not examined.
std::string FindLabelAndValue(std::string_view Text, std::string_view Label, std::string_view Value);

/// The loyalty items found in SpoolText (the MVItems value): the "AbbrInfo" of each
/// matching item, ";"-separated, in document order. Empty for an unknown document kind
/// or a category that is not listed; the workshop's "AbbrInfo" filters the items.
std::string GetMVItems(const TParamsDocument& Params, std::string_view SpoolText, const std::string& TypeDocument,
                       const std::string& Category, const std::string& Workshop);

/// The excluded company (the MVExcludeSoc value): the first "ExclSoc" C such that C + " "
/// occurs in CustomerName + " " (exact case); empty when none does.
std::string GetMVExcludeSoc(const TParamsDocument& Params, const std::string& CustomerName);

}  // namespace voxa
