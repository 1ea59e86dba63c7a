// Connection-string reading.
#include "platform/ado/ConnectionString.h"

#include "platform/ado/AdoTypes.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

namespace {

// Reads a value that starts at `pos`, quoted or plain, and leaves `pos` after its ";".
std::string ReadValue(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
    const char quote = text[pos++];
    std::string value;
    while (pos < text.size()) {
      if (text[pos] != quote) {
        value += text[pos++];
        continue;
      }
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        value += quote;
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    while (pos < text.size() && text[pos] != ';') ++pos;
    if (pos < text.size()) ++pos;
    return value;
  }
  const std::size_t end = text.find(';', pos);
  std::string value = Trim(text.substr(pos, end == std::string_view::npos ? text.size() - pos : end - pos));
  pos = end == std::string_view::npos ? text.size() : end + 1;
  return value;
}

}  // namespace

ConnectionStringPairs ParseConnectionString(std::string_view text) {
  ConnectionStringPairs pairs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eq = text.find('=', pos);
    const std::size_t semi = text.find(';', pos);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
      std::string key = Trim(text.substr(pos, end - pos));
      if (!key.empty()) pairs.emplace_back(std::move(key), std::string());
      pos = end + 1;
      continue;
    }
    std::string key = Trim(text.substr(pos, eq - pos));
    pos = eq + 1;
    std::string value = ReadValue(text, pos);
    if (!key.empty()) pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

namespace {

// ADO's keys that are no business of the ODBC driver.
bool IsAdoOnlyKey(std::string_view key) {
  for (const char* k : {"Provider", "Mode", "Persist Security Info", "Prompt", "Connect Timeout", "Location",
                        "Busy Timeout", "Extended Properties"})
    if (SameText(key, k)) return true;
  return false;
}

std::string OdbcKey(const std::string& key) {
  if (SameText(key, "Data Source")) return "DSN";
  if (SameText(key, "User ID")) return "UID";
  if (SameText(key, "Password")) return "PWD";
  if (SameText(key, "Initial Catalog")) return "DATABASE";
  return key;
}

// Drivers read braces differently (the SQLite driver not at all, so "{a;LoadExt=x}" would load
// an extension there): a value that ";" or a brace could cut is refused, not braced. A value the
// connection string itself gives in braces ("Driver={SQLite3}") is passed as it stands.
void AppendOdbcPair(std::string& out, const std::string& key, const std::string& value) {
  const bool braced = value.size() >= 2 && value.front() == '{' && value.back() == '}' &&
                      value.find_first_of("{}", 1) == value.size() - 1;
  if (key.find_first_of("{}") != std::string::npos || (!braced && value.find_first_of(";{}") != std::string::npos))
    throw EADOError("The connection string value of " + key + " cannot hold \";\" or braces for an ODBC driver.");
  out += key + "=" + value + ";";
}

}  // namespace

std::string OdbcConnectionString(const ConnectionStringPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs)
    if (!IsAdoOnlyKey(key)) AppendOdbcPair(out, OdbcKey(key), value);
  for (const auto& [key, value] : ParseConnectionString(ConnectionStringValue(pairs, "Extended Properties")))
    AppendOdbcPair(out, OdbcKey(key), value);
  return out;
}

std::string ConnectionStringValue(const ConnectionStringPairs& pairs, std::string_view key) {
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
    if (SameText(it->first, key)) return it->second;
  return {};
}

}  // namespace voxa::ado
