// MD5 digest over OpenSSL's EVP interface. The digest context belongs to one call, so any
// thread may hash at any time.
#include "foundation/MD5.h"

#include <openssl/evp.h>

#include "platform/Exception.h"

namespace voxa {

std::string MD5String(std::string_view s) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(s.data(), s.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw Exception("MD5String - digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string MD5Hex(std::string_view s) { return MD5String(s); }

}  // namespace voxa
