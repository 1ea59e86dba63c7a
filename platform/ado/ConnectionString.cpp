// Connection-string reading.
#include "platform/ado/ConnectionString.h"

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

std::string ConnectionStringValue(const ConnectionStringPairs& pairs, std::string_view key) {
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
    if (SameText(it->first, key)) return it->second;
  return {};
}

}  // namespace voxa::ado
