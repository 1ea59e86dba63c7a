// Splits one fuzzer input into the pieces a harness needs: small numbers taken from the front
// and texts cut at a separator byte, so that seeds stay readable files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace voxa::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* Data, std::size_t Size) : rest_(reinterpret_cast<const char*>(Data), Size) {}

  /// The next byte (0 when none is left).
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  /// The text up to the next Separator byte (dropped), or all that is left.
  std::string_view Until(char Separator) {
    const std::size_t at = rest_.find(Separator);
    const std::string_view piece = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return piece;
  }
  /// Everything not taken yet.
  std::string_view Rest() const { return rest_; }
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace voxa::fuzz
