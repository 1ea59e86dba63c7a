// TDacParamList: the named parameters of a driver query's statement, shared by the three drivers.
// Setting a statement rewrites its ":name" parameters into the driver's placeholders
// (PreprocessSQL, with the server's lexical rules) and lists one entry per placeholder, in
// order, each with the type name given to it since. Not thread-safe; the query owns it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dac/SqlParams.h"
#include "foundation/WideStrings.h"

namespace voxa {

class TDacParamList {
 public:
  /// Lists the parameters of SQL, without types, and returns the statement with placeholders;
  /// raises PreprocessSQL's duplicate error with CheckDuplicates (the list then ends before the
  /// name met twice).
  std::string Parse(std::string_view SQL, bool CheckDuplicates, TPlaceholderStyle Style = TPlaceholderStyle::QuestionMark,
                    const TSqlDialect& Dialect = {}, std::vector<std::size_t>* Placeholders = nullptr);
  /// Empties the list.
  void Clear() { items_.Clear(); }
  /// The number of parameters.
  int Count() const noexcept { return items_.GetCount(); }
  /// The name of parameter Index; empty outside the list.
  std::string Name(int Index) const;
  /// The position of Name (letter case ignored), or -1.
  int IndexOf(std::string_view Name) const { return items_.IndexOfName(Name); }
  /// The type name of parameter Index; the list's index error outside it.
  std::string Type(int Index) const;
  /// The type name of Name; empty when there is no such parameter.
  std::string TypeOf(std::string_view Name) const { return items_.GetValue(Name); }
  /// Gives parameter Index a type name; nothing outside the list.
  void SetType(int Index, const std::string& TypeName);

 private:
  TWideStrings items_;  // "name=type", in placeholder order
};

}  // namespace voxa
