// The two PostgreSQL type tables, as sorted lookups.
#include "dac/PgTypes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace voxa {

namespace {

// Translates PostgreSQL's built-in type numbers into type names, and those names into the portable
// SQL types the rest of the program works with. The two lookups are used as a chain: number 23
// gives "integer", which gives "INTEGER". A number missing from the table gives an empty name,
// which the second lookup turns into "VARCHAR", so the chain ends in a usable type for any number.
constexpr std::pair<Oid, const char*> kTypeNames[] = {
    {16, "boolean"}, {17, "bytea"}, {18, "character"}, {19, "name"}, {20, "bigint"}, {21, "smallint"},
    {22, "int2vector"}, {23, "integer"}, {24, "regproc"}, {25, "text"}, {26, "oid"}, {27, "tid"}, {28, "xid"},
    {29, "cid"}, {30, "oidvector"}, {600, "point"}, {601, "lseg"}, {602, "path"}, {603, "box"}, {604, "polygon"},
    {628, "line"}, {650, "cidr"}, {700, "real"}, {701, "double precision"}, {702, "abstime"}, {703, "reltime"},
    {704, "tinterval"}, {705, "unknown"}, {718, "circle"}, {790, "money"}, {829, "macaddr"}, {869, "inet"},
    {1007, "int4array"}, {1033, "aclitem"}, {1042, "bpchar"}, {1043, "character varying"}, {1082, "date"},
    {1083, "time without time zone"}, {1114, "timestamp without time zone"}, {1184, "timestamp with time zone"},
    {1186, "interval"}, {1266, "time with time zone"}, {1560, "bit"}, {1562, "bit varying"}, {1700, "numeric"},
    {1790, "refcursor"}, {2202, "regprocedure"}, {2203, "regoper"}, {2204, "regoperator"}, {2205, "regclass"},
    {2206, "regtype"}, {2249, "record"}, {2275, "cstring"}, {2276, "any"}, {2277, "anyarray"}, {2278, "void"},
    {2279, "trigger"}, {2280, "language_handler"}, {2281, "internal"}, {2282, "opaque"}, {2283, "anyelement"}};

// The binary search in PgTypeOidToName needs ascending numbers, so a row added out of order stops
// the build here.
static_assert(std::is_sorted(std::begin(kTypeNames), std::end(kTypeNames),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string PgTypeOidToName(Oid TypeNumber) {
  const auto* it = std::lower_bound(std::begin(kTypeNames), std::end(kTypeNames), TypeNumber,
                                    [](const auto& entry, Oid number) { return entry.first < number; });
  // lower_bound gives the first entry not below the number, which may be a different one: 1005
  // lands on 1007 and must give an empty name.
  if (it == std::end(kTypeNames) || it->first != TypeNumber) return {};
  return it->second;
}

std::string PgTypeNameToSQLType(std::string_view TypeName, std::string_view Length) {
  // Length counts in this branch alone: "character varying" with "50" gives "VARCHAR(50)", while
  // "bpchar" falls through to a plain "VARCHAR" whatever its length.
  if (IsOneOf(TypeName, {"character varying", "character", "bit", "bit varying"}))
    return Length.empty() ? "VARCHAR" : "VARCHAR(" + std::string(Length) + ")";
  // Booleans count as integers here, so there is no separate portable type for them.
  if (IsOneOf(TypeName, {"integer", "smallint", "boolean", "serial"})) return "INTEGER";
  if (TypeName == "text") return "MEMO";
  if (IsOneOf(TypeName, {"bigint", "bigserial"})) return "INT64";
  if (TypeName == "money") return "MONEY";
  if (IsOneOf(TypeName, {"numeric", "double precision", "real"})) return "FLOAT";
  if (IsOneOf(TypeName, {"interval", "date", "time without time zone", "time with time zone",
                         "timestamp without time zone", "timestamp with time zone"}))
    return "DATE";
  if (IsOneOf(TypeName, {"box", "bytea", "cidr", "circle", "inet", "line", "lseg", "macaddr", "path", "point",
                         "polygon"}))
    return "BLOB";
  return "VARCHAR";
}

}  // namespace voxa
