// The dealership database as the scanner opens it for one spool file: the connection string
// the scanner has always used (kept for the dealer application's tools that read it), and a
// connection that is closed when the file's processing ends, whether it succeeds or fails.
#pragma once

#include <string>

#include "platform/ado/Connection.h"

namespace voxa {

/// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<BaseName>;Mode=Share Deny None;..." for the
/// database file BaseName (the window's edtBaseName text).
std::string DealerConnectionString(const std::string& BaseName);

/// One spool file's connection to the dealership database: opened by the constructor
/// (read-write, never creating the file, waiting for the dealer application's locks),
/// closed by Close or by the destructor.
class TDealerDatabase {
 public:
  /// Opens BaseName; a missing file raises "Could not find file '<BaseName>'.".
  explicit TDealerDatabase(const std::string& BaseName);
  ~TDealerDatabase();
  TDealerDatabase(const TDealerDatabase&) = delete;
  TDealerDatabase& operator=(const TDealerDatabase&) = delete;

  /// The open connection.
  ado::Connection& Connection() noexcept { return connection_; }
  /// Closes the connection now; later calls do nothing.
  void Close() noexcept;

 private:
  ado::Connection connection_;
};

}  // namespace voxa
