// TDacDatabaseParams: the comma text of "Name=Value" settings that a driver database's SetParams
// takes, with the settings that every driver reads the same way.
#pragma once

#include <string>
#include <string_view>

#include "foundation/WideStrings.h"

namespace voxa {

class TDacDatabaseParams {
 public:
  /// Reads the comma text CommaText.
  explicit TDacDatabaseParams(const std::string& CommaText);

  /// The value of Name (letter case ignored); empty when it is not given.
  std::string Value(std::string_view Name) const { return items_.GetValue(Name); }
  /// "CheckDuplicatedParams": on unless "0".
  bool CheckDuplicatedParams() const { return Value("CheckDuplicatedParams") != "0"; }
  /// "TransactionSupport": on unless "0", "FALSE" or "DISABLED" (letter case ignored).
  bool TransactionSupport() const;

 private:
  TWideStrings items_;
};

}  // namespace voxa
