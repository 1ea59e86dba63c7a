// Delphi's FormatDateTime over the process-wide TFormatSettings (or given settings).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// Formats `dt` by Delphi's format specifiers ("c", "d", "dd", "ddd", "dddd", "ddddd", "dddddd", "m",
/// "mm", "mmm", "mmmm", "yy", "yyyy", "h", "hh", "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "am/pm",
/// "a/p", "ampm", "aaa", "aaaa", "/", ":", quoted literals); other characters are copied. An empty
/// format means "c". A value outside the years 1..9999 raises EConvertError.
std::string FormatDateTime(std::string_view format, TDateTime dt);
/// The same with explicit settings (separators, named formats, month and day names).
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings);

}  // namespace voxa
