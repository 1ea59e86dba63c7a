// Supervisor tokens: issued from the system's random source, checked in constant time per entry.
#include "request/SupervisorTokens.h"

#include <algorithm>
#include <random>

namespace voxa {

namespace {

// Keeps supervisor tokens in a map from token to address and expiry. Issue makes room when the map
// is full and adds an entry; Check finds the entry, drops it if expired, and otherwise compares
// the address with SameText, which goes through all bytes of equally long texts instead of
// stopping at the first difference. The public methods take lock_, and DropExpired relies on Issue
// already holding it.
bool SameText(const std::string& a, const std::string& b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string TSupervisorTokens::Issue(const std::string& Email, TDateTime Expires) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {  // 4 x 32 bits
    std::uint32_t bits = random();
    // The lowest four bits come first: 0x1234abcd is written as "dcba4321".
    for (int d = 0; d < 8; ++d, bits >>= 4) token += kHex[bits & 15];
  }
  std::lock_guard guard(lock_);
  if (tokens_.size() >= MaxTokens) DropExpired(Now());
  // Reached only if no entry had expired; removing one keeps the map within MaxTokens after the
  // insertion.
  if (tokens_.size() >= MaxTokens) {
    auto first = std::min_element(tokens_.begin(), tokens_.end(),
                                  [](const auto& a, const auto& b) { return a.second.Expires < b.second.Expires; });
    tokens_.erase(first);
  }
  tokens_[token] = Entry{Email, Expires};
  return token;
}

bool TSupervisorTokens::Check(const std::string& Token, const std::string& Email, TDateTime Now_) {
  std::lock_guard guard(lock_);
  const auto it = tokens_.find(Token);
  if (it == tokens_.end()) return false;
  if (it->second.Expires <= Now_) {
    tokens_.erase(it);
    return false;
  }
  return SameText(it->second.Email, Email);
}

std::size_t TSupervisorTokens::Count() {
  std::lock_guard guard(lock_);
  return tokens_.size();
}

void TSupervisorTokens::DropExpired(TDateTime Now_) {
  std::erase_if(tokens_, [&](const auto& item) { return item.second.Expires <= Now_; });
}

TSupervisorTokens& SupervisorTokens() {
  static auto* tokens = new TSupervisorTokens();
  return *tokens;
}

}  // namespace voxa
