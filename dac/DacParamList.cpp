// TDacParamList: parsing a statement's parameters and keeping their names and types.
#include "dac/DacParamList.h"

namespace voxa {

std::string TDacParamList::Parse(std::string_view SQL, bool CheckDuplicates, TPlaceholderStyle Style,
                                 const TSqlDialect& Dialect, std::vector<std::size_t>* Placeholders) {
  return PreprocessSQL(SQL, items_, CheckDuplicates, Style, Dialect, Placeholders);
}

std::string TDacParamList::Name(int Index) const {
  if (Index < 0 || Index >= items_.GetCount()) return {};
  return items_.GetName(Index);
}

std::string TDacParamList::Type(int Index) const {
  items_.Get(Index);  // the list's index error outside it
  return items_.GetValueFromIndex(Index);
}

void TDacParamList::SetType(int Index, const std::string& TypeName) {
  if (Index < 0 || Index >= items_.GetCount()) return;
  // Put keeps the item when the type is empty (setting an empty value would delete it).
  items_.Put(Index, items_.GetName(Index) + "=" + TypeName);
}

}  // namespace voxa
