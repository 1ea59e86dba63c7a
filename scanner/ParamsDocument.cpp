// The parameters document and the rules that apply it to a spool document.
#include "scanner/ParamsDocument.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// Turns five lists of an XML file into plain strings and compares them with the fields and the
// text of a spool document. TParamsFile::Get gives the scan those lists, going back to the disk
// only when the file's identity differs from the remembered one. The rule functions ExcludeMail,
// GetMVItems and GetMVExcludeSoc then take the lists by const reference and keep no state of their
// own. GetMVItems narrows its items with WorkshopFilter and checks each remaining one against the
// text with FindLabelAndValue.
constexpr const char* kExcludeMails = "/document/ListExcludeMailS/ListExcludeMail";
constexpr const char* kLoyaltyItems = "/document/ListMoviraSearchS/ListMoviraSearch";
constexpr const char* kCategories = "/document/ListCategorieS/ListCategorie";
constexpr const char* kWorkshops = "/document/ListAtelierS/ListAtelier";
constexpr const char* kExcludedCompanies = "/document/ListExcludeSocS/ListExcludeSoc";

// Delphi's Pos: an empty needle is never found.
bool Holds(std::string_view text, std::string_view needle) {
  // The first test is needed because find reports an empty needle at position 0, which would count
  // as a match.
  return !needle.empty() && text.find(needle) != std::string_view::npos;
}

// Calls `read` with each item of `list`.
template <class Read>
void ForEachItem(const Ref<IXMLCursor>& Cursor, const char* list, Read read) {
  for (Ref<IXMLCursor> item = Cursor->Select(list); !item->GetEOF(); item->Next()) read(*item);
}

// The lower-cased "AbbrInfo" of the first workshop named `workshop`; empty for none or "x".
std::string WorkshopFilter(const TParamsDocument& Params, const std::string& workshop) {
  for (const TParamsDocument::TWorkshop& item : Params.Workshops) {
    if (item.LibelleInfo != workshop) continue;
    // Lower-casing comes before the test, so "X" switches the filter off just as "x" does. The
    // caller reads an empty filter as "let every item through", so an unlisted workshop restricts
    // nothing.
    std::string filter = LowerCase(item.AbbrInfo);
    return filter == "x" ? std::string() : filter;
  }
  return {};
}

Ref<IXMLCursor> LoadCursor(const std::string& FileName) {
  Ref<IXMLCursor> cursor = NewXMLCursor();
  cursor->Load(FileName);
  return cursor;
}

TParamsDocument ReadParamsDocument(const Ref<IXMLCursor>& Cursor) {
  TParamsDocument params;
  ForEachItem(Cursor, kExcludeMails, [&](IXMLCursor& item) { params.ExclMail.push_back(item.GetValue("ExclMail")); });
  ForEachItem(Cursor, kLoyaltyItems, [&](IXMLCursor& item) {
    params.LoyaltyItems.push_back({item.GetValue("AbbrInfo"), item.GetValue("LibelleInfo")});
  });
  ForEachItem(Cursor, kCategories, [&](IXMLCursor& item) { params.Categories.push_back(item.GetValue("sCate")); });
  ForEachItem(Cursor, kWorkshops, [&](IXMLCursor& item) {
    params.Workshops.push_back({item.GetValue("LibelleInfo"), item.GetValue("AbbrInfo")});
  });
  ForEachItem(Cursor, kExcludedCompanies, [&](IXMLCursor& item) { params.ExclSoc.push_back(item.GetValue("ExclSoc")); });
  return params;
}

}  // namespace

TParamsDocument LoadParamsDocument(const std::string& FileName) { return ReadParamsDocument(LoadCursor(FileName)); }

bool IsParamsDocumentFile(const std::string& FileName) {
  try {
    return LoadCursor(FileName)->GetName() == "document";
  } catch (const Exception&) {
    return false;
  }
}

// The result refers to document_, so a later call that loads again changes the lists behind a
// reference still held.
const TParamsDocument& TParamsFile::Get(const std::string& FileName) {
  struct stat st {};
  // The identity is taken before the load: if the file changes while it is being read, the next
  // call sees a difference and loads again.
  const bool found = stat(FileName.c_str(), &st) == 0;
  if (found && loaded_ && loaded_->FileName == FileName && loaded_->Device == st.st_dev &&
      loaded_->Inode == st.st_ino && loaded_->Size == st.st_size && loaded_->Modified.tv_sec == st.st_mtim.tv_sec &&
      loaded_->Modified.tv_nsec == st.st_mtim.tv_nsec)
    return document_;
  // Loading again also gives a missing or broken file its error.
  loaded_.reset();
  document_ = LoadParamsDocument(FileName);
  // Set only after a successful load. When the load throws, loaded_ stays empty and the next call
  // tries again instead of returning old lists.
  if (found) loaded_ = TIdentity{FileName, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return document_;
}

std::string ExcludeMail(const TParamsDocument& Params, std::string Address) {
  for (const std::string& prefix : Params.ExclMail) {
    if (Address.empty()) break;
    if (Address.starts_with(prefix)) Address.clear();
  }
  return Address;
}

std::string FindLabelAndValue(std::string_view Text, std::string_view Label, std::string_view Value) {
  std::string result;
  int lineCount = 0;
  // Past the last CR LF only empty lines would follow, which can never match.
  for (std::size_t end = Text.find("\r\n"); end != std::string_view::npos; end = Text.find("\r\n")) {
    const std::string_view line = Text.substr(0, end);
    Text.remove_prefix(end + 2);
    ++lineCount;
    const std::size_t at = Label.empty() ? std::string_view::npos : line.find(Label);
    // The search for Value resumes one character after the start of Label, not after its end, so
    // the two may overlap: in "ABC", Label "AB" and Value "BC" match.
    const std::string_view rest = at == std::string_view::npos ? line : line.substr(at + 1);
    if (at != std::string_view::npos && Holds(rest, Value) && lineCount > 30) result = "OK";
    // Reset after the test, so the line holding the form feed still counts as part of the page it
    // ends.
    if (line.find('\f') != std::string_view::npos) lineCount = 0;
  }
  return result;
}

std::string GetMVItems(const TParamsDocument& Params, std::string_view SpoolText, const std::string& TypeDocument,
                       const std::string& Category, const std::string& Workshop) {
  if (TypeDocument.empty()) return {};
  if (std::find(Params.Categories.begin(), Params.Categories.end(), Category) == Params.Categories.end()) return {};
  const std::string filter = WorkshopFilter(Params, Workshop);

  std::string result;
  for (const TParamsDocument::TLoyaltyItem& item : Params.LoyaltyItems) {
    // The filter may stand anywhere in the abbreviation: "at" keeps "CAT1" and drops "MEC1".
    if (!filter.empty() && LowerCase(item.AbbrInfo).find(filter) == std::string::npos) continue;
    const std::size_t semicolon = item.LibelleInfo.find(';');
    if (semicolon == std::string::npos) continue;
    // Only the first semicolon separates: "A;B;C" gives the label "A" and the value "B;C".
    const std::string_view label = std::string_view(item.LibelleInfo).substr(0, semicolon);
    const std::string_view value = std::string_view(item.LibelleInfo).substr(semicolon + 1);
    if (FindLabelAndValue(SpoolText, label, value) != "OK") continue;
    if (!result.empty()) result += ';';
    result += item.AbbrInfo;
  }
  return result;
}

std::string GetMVExcludeSoc(const TParamsDocument& Params, const std::string& CustomerName) {
  // The added blank lets a company match at the very end of the name and stops it from matching
  // the start of a longer word: "ABC" is found in "SARL ABC" but not in "ABCD".
  const std::string printed = CustomerName + " ";
  for (const std::string& company : Params.ExclSoc) {
    if (company.empty()) continue;  // matches every name, yet leaves the result empty
    if (printed.find(company + " ") != std::string::npos) return company;
  }
  return {};
}

}  // namespace voxa
