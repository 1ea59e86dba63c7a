// The supervisor's sign-in tokens: after a supervisor has given the configured address and
// password, the browser keeps a random token in a cookie, never the password. The server keeps
// each token with the address it was issued for and its expiry.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/rtl/DateTime.h"

namespace voxa {

/// The cookie that carries a supervisor token.
inline constexpr const char* kSupervisorTokenCookie = "VOXA_SupervisorToken";
/// How long a token stays valid, in days (8 hours).
inline constexpr double kSupervisorTokenDays = 8.0 / 24;

/// The server-side store of supervisor tokens; thread-safe.
class TSupervisorTokens {
 public:
  /// At most this many tokens are kept; the one that expires first makes room for a new one.
  static constexpr std::size_t MaxTokens = 10000;

  /// A new token (128 bits from std::random_device, as 32 hex digits) for Email, valid until Expires.
  std::string Issue(const std::string& Email, TDateTime Expires);
  /// True when Token was issued for Email and is not expired at Now; an expired token is dropped
  /// when it is shown, the others when the store is full.
  bool Check(const std::string& Token, const std::string& Email, TDateTime Now);
  /// Number of tokens kept.
  std::size_t Count();

 private:
  struct Entry {
    std::string Email;
    TDateTime Expires = 0;
  };
  void DropExpired(TDateTime Now);  // under lock_

  std::mutex lock_;
  std::unordered_map<std::string, Entry> tokens_;
};

/// The process-wide store (never destroyed).
TSupervisorTokens& SupervisorTokens();

}  // namespace voxa
