// The dealership database as the scanner opens it: the connection string the scanner has
// always used (kept for the dealer application's tools that read it), a connection that is
// closed when its owner ends, whether it succeeds or fails, and the statements run on it, each
// prepared once and kept while the connection is open.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"

namespace voxa {

/// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<BaseName>;Mode=Share Deny None;..." for the
/// database file BaseName (the window's edtBaseName text).
std::string DealerConnectionString(const std::string& BaseName);

/// A connection to the dealership database: opened by the constructor (read-write, never
/// creating the file, waiting for the dealer application's locks), closed by Close or by the
/// destructor. A scan keeps one for all its files.
class TDealerDatabase {
 public:
  /// Opens BaseName; a missing file raises "Could not find file '<BaseName>'.".
  explicit TDealerDatabase(const std::string& BaseName);
  ~TDealerDatabase();
  TDealerDatabase(const TDealerDatabase&) = delete;
  TDealerDatabase& operator=(const TDealerDatabase&) = delete;

  /// The database file this connection was opened on.
  const std::string& BaseName() const noexcept { return baseName_; }
  /// True while BaseName still names the file that was opened (not removed, not replaced by
  /// another file, as a compaction or a restore does).
  bool NamesTheOpenFile() const;
  /// The open connection.
  ado::Connection& Connection() noexcept { return connection_; }
  /// The kept command whose text is Sql (prepared at its first run); its parameters are the
  /// caller's to set before each run.
  ado::Command& Statement(std::string_view Sql);
  /// Closes the connection and its statements now; later calls do nothing.
  void Close() noexcept;

 private:
  std::string baseName_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  ado::Connection connection_;
  std::map<std::string, std::unique_ptr<ado::Command>, std::less<>> statements_;
};

}  // namespace voxa
