// Conversion of text in the OEM code page 850 (the code page of the dealer management
// system's spool files) to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// Converts text in the OEM code page 850 to UTF-8 (ASCII bytes pass unchanged).
std::string Cp850ToUtf8(std::string_view Text);

}  // namespace voxa
