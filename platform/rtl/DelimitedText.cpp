// The quoting test of delimited text.
#include "platform/rtl/DelimitedText.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace voxa {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The top bit of each byte of w that is below 33 (0 and the blanks), equal to `a` or equal to
// `b`. Bytes above a flagged byte may be flagged by mistake; the lowest flagged byte is exact.
std::uint64_t SpecialBytes(std::uint64_t w, std::uint64_t a, std::uint64_t b) noexcept {
  const auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return ((w - 33 * kOnes) & ~w & kHighs) | zero(w ^ a) | zero(w ^ b);
}

// The single-byte case eight bytes at a time: the first special byte decides, a NUL (also the
// zeros past the end) meaning no.
bool NeedsQuotesSingle(std::string_view item, char delimiter, char quote) noexcept {
  const std::uint64_t a = static_cast<unsigned char>(delimiter) * kOnes, b = static_cast<unsigned char>(quote) * kOnes;
  for (std::size_t i = 0; i < item.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, item.data() + i, std::min<std::size_t>(8, item.size() - i));
    if (const std::uint64_t special = SpecialBytes(w, a, b)) return ((w >> (std::countr_zero(special) & ~7)) & 0xFF) != 0;
  }
  return false;
}

}  // namespace

bool DelimitedItemNeedsQuotes(std::string_view item, std::string_view delimiter, std::string_view quote) noexcept {
  if (delimiter.size() == 1 && quote.size() == 1) return NeedsQuotesSingle(item, delimiter[0], quote[0]);
  for (std::size_t i = 0; i < item.size(); ++i) {
    const auto c = static_cast<unsigned char>(item[i]);
    if (c == 0) return false;
    if (c <= 32) return true;
    if (!delimiter.empty() && item.compare(i, delimiter.size(), delimiter) == 0) return true;
    if (!quote.empty() && item.compare(i, quote.size(), quote) == 0) return true;
  }
  return false;
}

}  // namespace voxa
