// Recognising the names of secret context entries.
#include "foundation/SecretNames.h"

#include "platform/rtl/SysUtils.h"

namespace voxa {

bool IsSecretName(std::string_view Name) {
  const std::string upper = UpperCase(Name);
  if (upper == "KMQU_FLXKJQEHKUNPNQRFKB") return true;  // the supervisor password
  for (const char* part : {"PASSWORD", "PASSWD", "PWD", "SECRET"})
    if (upper.find(part) != std::string::npos) return true;
  return false;
}

std::string MaskSecret(std::string_view Name, std::string_view Value) {
  return IsSecretName(Name) ? std::string(kSecretMask) : std::string(Value);
}

}  // namespace voxa
