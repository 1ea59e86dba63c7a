// TDacDatabaseParams: reading a driver database's settings.
#include "dac/DacDatabaseParams.h"

namespace voxa {

TDacDatabaseParams::TDacDatabaseParams(const std::string& CommaText) { items_.SetCommaText(CommaText); }

bool TDacDatabaseParams::TransactionSupport() const {
  const std::string support = WideUpperCase(Value("TransactionSupport"));
  return !(support == "0" || support == "FALSE" || support == "DISABLED");
}

}  // namespace voxa
