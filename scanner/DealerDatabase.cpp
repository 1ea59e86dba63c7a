// The scanner's connection to the dealership database and its kept statements.
#include "scanner/DealerDatabase.h"

#include <sys/stat.h>

#include "platform/rtl/StrUtils.h"

namespace voxa {

// The file name is quoted whole (inner quotes doubled), so that it is read back exactly: blanks,
// quotes or ";" in it can neither cut it nor add keys.
std::string DealerConnectionString(const std::string& BaseName) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + AnsiQuotedStr(BaseName, '"') +
         ";Mode=Share Deny None;Extended Properties=\"\";Persist Security Info=False;Jet OLEDB:System database=\"\";";
}

// The connection reads "\" in a Data Source as "/" (the form of Windows paths): a name that it would
// read as another file is refused rather than opened.
TDealerDatabase::TDealerDatabase(const std::string& BaseName) : baseName_(BaseName) {
  // The file's identity is taken first: a file put in its place meanwhile differs from it later.
  struct stat st {};
  if (stat(BaseName.c_str(), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  connection_.Open(DealerConnectionString(BaseName));
  if (connection_.DataSource() == BaseName) return;
  const std::string opened = connection_.DataSource();
  connection_.Close();
  throw ado::EADOError("The database name '" + BaseName + "' would open the file '" + opened + "'.");
}

TDealerDatabase::~TDealerDatabase() { Close(); }

bool TDealerDatabase::NamesTheOpenFile() const {
  struct stat st {};
  return stat(baseName_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

ado::Command& TDealerDatabase::Statement(std::string_view Sql) {
  auto it = statements_.find(Sql);
  if (it == statements_.end()) {
    auto command = std::make_unique<ado::Command>(connection_);
    command->CommandText = std::string(Sql);
    command->SetPrepared(true);
    it = statements_.emplace(std::string(Sql), std::move(command)).first;
  }
  return *it->second;
}

void TDealerDatabase::Close() noexcept {
  statements_.clear();
  if (connection_.State() == ado::adStateOpen) connection_.Close();
}

}  // namespace voxa
