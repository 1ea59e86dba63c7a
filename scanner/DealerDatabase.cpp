// The scanner's per-file database connection.
#include "scanner/DealerDatabase.h"

namespace voxa {

namespace {

// A value of the connection string, quoted only when it would otherwise end early or be
// read as quoted, so that a file name cannot add keys of its own.
std::string ConnectionValue(const std::string& value) {
  if (value.find(';') == std::string::npos && (value.empty() || (value.front() != '"' && value.front() != '\'')))
    return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string DealerConnectionString(const std::string& BaseName) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ConnectionValue(BaseName) +
         ";Mode=Share Deny None;Extended Properties=\"\";Persist Security Info=False;Jet OLEDB:System database=\"\";";
}

TDealerDatabase::TDealerDatabase(const std::string& BaseName) { connection_.Open(DealerConnectionString(BaseName)); }

TDealerDatabase::~TDealerDatabase() { Close(); }

void TDealerDatabase::Close() noexcept {
  if (connection_.State() == ado::adStateOpen) connection_.Close();
}

}  // namespace voxa
