// Reading of ADO connection strings: "key=value;" pairs, keys compared without letter case,
// values optionally enclosed in double or single quotes (a doubled quote stands for itself).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voxa::ado {

/// The pairs of a connection string in their order; the key is trimmed, the value unquoted.
using ConnectionStringPairs = std::vector<std::pair<std::string, std::string>>;

/// Splits `text` into its pairs; a part without "=" becomes a key with an empty value.
ConnectionStringPairs ParseConnectionString(std::string_view text);

/// The value of the last pair named `key` (letter case ignored), or "" when there is none.
std::string ConnectionStringValue(const ConnectionStringPairs& pairs, std::string_view key);

/// The ODBC connection string that ADO's ODBC provider hands its driver: ADO's own keys dropped,
/// "Data Source", "User ID", "Password" and "Initial Catalog" as "DSN", "UID", "PWD" and
/// "DATABASE", the pairs of "Extended Properties" added. A value holding ";" or a brace raises
/// EADOError, unless it is wholly in braces ("Driver={SQLite3}"), which is passed as it stands.
std::string OdbcConnectionString(const ConnectionStringPairs& pairs);

}  // namespace voxa::ado
