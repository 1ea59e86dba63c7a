// Delphi's FormatDateTime over the process-wide TFormatSettings.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace voxa {

/// Formats `dt` by Delphi's format specifiers ("c", "d", "dd", "ddd", "dddd", "ddddd", "m", "mm",
/// "mmm", "mmmm", "yy", "yyyy", "h", "hh", "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "am/pm",
/// "a/p", "ampm", "/", ":", quoted literals). A malformed format raises EConvertError.
std::string FormatDateTime(std::string_view format, TDateTime dt);

}  // namespace voxa
