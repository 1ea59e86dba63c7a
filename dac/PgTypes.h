// The PostgreSQL type tables of the driver: the names of the server's built-in type numbers,
// and the portable SQL type of a PostgreSQL type name.
#pragma once

#include <string>
#include <string_view>

#include "dac/PgLib.h"

namespace voxa {

/// The name of a built-in type number ("integer", "character varying", ...); empty for others.
std::string PgTypeOidToName(Oid TypeNumber);

/// The portable SQL type of a PostgreSQL type name (exact, case-sensitive); Length, when not empty,
/// gives the character types "VARCHAR(Length)". Unknown names give "VARCHAR".
std::string PgTypeNameToSQLType(std::string_view TypeName, std::string_view Length);

}  // namespace voxa
