// The parameters document and the rules that apply it to a spool document.
#include "scanner/ParamsDocument.h"

#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

constexpr const char* kExcludeMails = "/document/ListExcludeMailS/ListExcludeMail";
constexpr const char* kLoyaltyItems = "/document/ListMoviraSearchS/ListMoviraSearch";
constexpr const char* kCategories = "/document/ListCategorieS/ListCategorie";
constexpr const char* kWorkshops = "/document/ListAtelierS/ListAtelier";
constexpr const char* kExcludedCompanies = "/document/ListExcludeSocS/ListExcludeSoc";

// Delphi's Pos: an empty needle is never found.
bool Holds(std::string_view text, std::string_view needle) {
  return !needle.empty() && text.find(needle) != std::string_view::npos;
}

// True when some item of `list` has a child `child` whose text equals `value` exactly.
bool AnyItemEquals(const Ref<IXMLCursor>& Params, const char* list, const char* child, const std::string& value) {
  for (Ref<IXMLCursor> item = Params->Select(list); !item->GetEOF(); item->Next())
    if (item->GetValue(child) == value) return true;
  return false;
}

// The lower-cased "AbbrInfo" of the first workshop named `workshop`; empty for none or "x".
std::string WorkshopFilter(const Ref<IXMLCursor>& Params, const std::string& workshop) {
  for (Ref<IXMLCursor> item = Params->Select(kWorkshops); !item->GetEOF(); item->Next()) {
    if (item->GetValue("LibelleInfo") != workshop) continue;
    std::string filter = LowerCase(item->GetValue("AbbrInfo"));
    return filter == "x" ? std::string() : filter;
  }
  return {};
}

}  // namespace

Ref<IXMLCursor> LoadParamsDocument(const std::string& FileName) {
  Ref<IXMLCursor> params = NewXMLCursor();
  params->Load(FileName);
  return params;
}

bool IsParamsDocumentFile(const std::string& FileName) {
  try {
    return LoadParamsDocument(FileName)->GetName() == "document";
  } catch (const Exception&) {
    return false;
  }
}

std::string ExcludeMail(const Ref<IXMLCursor>& Params, std::string Address) {
  for (Ref<IXMLCursor> item = Params->Select(kExcludeMails); !Address.empty() && !item->GetEOF(); item->Next()) {
    if (Address.starts_with(item->GetValue("ExclMail"))) Address.clear();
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
    const std::string_view rest = at == std::string_view::npos ? line : line.substr(at + 1);
    if (at != std::string_view::npos && Holds(rest, Value) && lineCount > 30) result = "OK";
    if (line.find('\f') != std::string_view::npos) lineCount = 0;
  }
  return result;
}

std::string GetMVItems(const Ref<IXMLCursor>& Params, std::string_view SpoolText, const std::string& TypeDocument,
                       const std::string& Category, const std::string& Workshop) {
  if (TypeDocument.empty()) return {};
  if (!AnyItemEquals(Params, kCategories, "sCate", Category)) return {};
  const std::string filter = WorkshopFilter(Params, Workshop);

  std::string result;
  for (Ref<IXMLCursor> item = Params->Select(kLoyaltyItems); !item->GetEOF(); item->Next()) {
    const std::string abbreviation = item->GetValue("AbbrInfo");
    if (!filter.empty() && LowerCase(abbreviation).find(filter) == std::string::npos) continue;
    const std::string labelAndValue = item->GetValue("LibelleInfo");
    const std::size_t semicolon = labelAndValue.find(';');
    if (semicolon == std::string::npos) continue;
    const std::string_view label = std::string_view(labelAndValue).substr(0, semicolon);
    const std::string_view value = std::string_view(labelAndValue).substr(semicolon + 1);
    if (FindLabelAndValue(SpoolText, label, value) != "OK") continue;
    if (!result.empty()) result += ';';
    result += abbreviation;
  }
  return result;
}

std::string GetMVExcludeSoc(const Ref<IXMLCursor>& Params, const std::string& CustomerName) {
  const std::string printed = CustomerName + " ";
  for (Ref<IXMLCursor> item = Params->Select(kExcludedCompanies); !item->GetEOF(); item->Next()) {
    const std::string company = item->GetValue("ExclSoc");
    if (company.empty()) continue;  // matches every name, yet leaves the result empty
    if (printed.find(company + " ") != std::string::npos) return company;
  }
  return {};
}

}  // namespace voxa
