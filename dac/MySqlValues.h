// The display of a MySQL server's date and time values under the process-wide formats (statements
// carry dates as DateTimeToIso writes them).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace voxa {

/// A date-time in the short date format, followed by a blank and the long time format when its
/// hour, minute or second is not 0.
std::string MySqlDateTimeDisplay(int Year, int Month, int Day, int Hour, int Minute, int Second);

/// The display of a server's date text ("yyyy-mm-dd[ hh:nn:ss[.f]]"; with IsTime "hh:nn:ss",
/// shown in the short time format); a text that does not read shows 1899-12-30.
std::string MySqlDateTextToDisplay(std::string_view Text, bool IsTime);

}  // namespace voxa
