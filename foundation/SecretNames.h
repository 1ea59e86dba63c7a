// Which context entries hold secrets (passwords and the like), so that files written for
// inspection (debugger output, the global parameters in a request's XML form) mask them.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// The text written in place of a secret value.
inline constexpr const char* kSecretMask = "********";

/// True for the supervisor password's name and for names containing "PASSWORD", "PASSWD",
/// "PWD" or "SECRET" (letter case ignored).
bool IsSecretName(std::string_view Name);

/// Value, or kSecretMask when Name is a secret's name.
std::string MaskSecret(std::string_view Name, std::string_view Value);

}  // namespace voxa
