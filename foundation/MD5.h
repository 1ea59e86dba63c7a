// MD5 digest of texts as 32 lower-case hexadecimal digits (over OpenSSL's EVP MD5).
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// The MD5 digest of the bytes of `s`, as 32 lower-case hexadecimal digits.
std::string MD5String(std::string_view s);
/// The MD5 digest of a text: its UTF-8 bytes (identical to the 8-bit digest for ASCII text).
std::string MD5Hex(std::string_view s);

}  // namespace voxa
