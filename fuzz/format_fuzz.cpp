// Formats and dates read with a format: the first line is a format given to Format (with a
// fixed mix of arguments), FormatFloat and FormatDateTime; the second is read as a date and
// time in the order that format names, with the date and time separators of the first bytes.
// Bad formats and values raise EConvertError or another Exception; anything else is a fault.
// Library: foundation
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/DateReading.h"
#include "fuzz/FuzzInput.h"
#include "platform/Exception.h"
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  voxa::fuzz::FuzzInput input(Data, Size);
  const std::uint8_t pick = input.Byte();
  const char dateSep = static_cast<char>(input.Byte());
  const char timeSep = static_cast<char>(input.Byte());
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | input.Byte();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  const std::string format(input.Until('\n'));
  const std::string text(input.Rest());

  const voxa::TFormatSettings settings = voxa::FormatSettings();
  static const int ints[] = {0, 7, -1, 255, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
  const std::vector<voxa::FormatArg> args{ints[pick % 6], static_cast<long long>(bits), value, text, 3, ints[pick / 6 % 6],
                                          "abc", static_cast<const void*>(nullptr)};
  try {
    voxa::Format(format, args, settings);
  } catch (const voxa::Exception&) {
  }
  try {
    voxa::FormatFloat(format, value, settings);
  } catch (const voxa::Exception&) {
  }
  try {
    // Dates from the sign-magnitude bits, so that most are inside the calendar.
    voxa::FormatDateTime(format, std::fmod(value, 3'000'000.0), settings);
  } catch (const voxa::Exception&) {
  }

  const voxa::TDateReadingSystem system{"AM", "PM", '.', "dd/mm/yyyy", "hh:nn", false, 2024};
  voxa::StrToDateTimeByFormat(text, format, std::string(1, dateSep), std::string(1, timeSep), -1.0, system);
  return 0;
}
