// The quoting test of delimited text.
#include "platform/rtl/DelimitedText.h"

namespace voxa {

bool DelimitedItemNeedsQuotes(std::string_view item, std::string_view delimiter, std::string_view quote) noexcept {
  const bool single = delimiter.size() == 1 && quote.size() == 1;
  for (std::size_t i = 0; i < item.size(); ++i) {
    const auto c = static_cast<unsigned char>(item[i]);
    if (c == 0) return false;
    if (c <= 32) return true;
    if (single) {
      if (item[i] == delimiter[0] || item[i] == quote[0]) return true;
      continue;
    }
    if (!delimiter.empty() && item.compare(i, delimiter.size(), delimiter) == 0) return true;
    if (!quote.empty() && item.compare(i, quote.size(), quote) == 0) return true;
  }
  return false;
}

}  // namespace voxa
