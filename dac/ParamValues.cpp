// Conversions of parameter texts by portable type.
#include "dac/ParamValues.h"

#include "foundation/SecretNames.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Being noreturn lets ParamAsDateTime end in this call without a return value.
[[noreturn]] void NotConverted(std::string_view name, std::string_view value, const char* what) {
  throw EConvertError("'" + MaskSecret(name, value) + "' is not a valid " + what + " for parameter " +
                      std::string(name));
}

}  // namespace

// Accepts "-12.5", ".5", "5." and "1e3"; refuses an empty text, ".", "1e" and "1.2.3". Blanks are
// not skipped, so callers trim first.
bool IsWellFormedNumber(std::string_view Text) noexcept {
  std::size_t i = 0;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < Text.size(); ++i) {
    if (IsDigit(Text[i])) {
      digits = true;
    } else if (Text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone gets this far, so at least one digit is required.
  if (!digits) return false;
  if (i == Text.size()) return true;
  if (Text[i] != 'e' && Text[i] != 'E') return false;
  ++i;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
  if (i == Text.size()) return false;
  for (; i < Text.size(); ++i)
    if (!IsDigit(Text[i])) return false;
  return true;
}

TParamKind ParamKindOf(std::string_view TypeName) {
  const std::string type = UpperCase(TypeName);
  if (type == "INTEGER") return TParamKind::Integer;
  if (type == "INT64") return TParamKind::Int64;
  if (type == "FLOAT") return TParamKind::Float;
  if (type == "MONEY") return TParamKind::Money;
  if (type == "DATE") return TParamKind::Date;
  return TParamKind::Text;
}

std::int32_t ParamAsInteger(std::string_view Name, std::string_view Value) {
  std::int64_t v = 0;
  // The text is read as 64 bits and then checked against the 32-bit range, so "2147483648" is
  // refused instead of wrapping to a negative number.
  if (!TryStrToInt64(Value, v) || v < INT32_MIN || v > INT32_MAX) NotConverted(Name, Value, "integer value");
  return static_cast<std::int32_t>(v);
}

std::int64_t ParamAsInt64(std::string_view Name, std::string_view Value) {
  std::int64_t v = 0;
  if (!TryStrToInt64(Value, v)) NotConverted(Name, Value, "integer value");
  return v;
}

double ParamAsFloat(std::string_view Name, std::string_view Value) {
  double v = 0;
  if (!TryStrToFloat(Value, v)) NotConverted(Name, Value, "floating point value");
  return v;
}

std::string ParamAsNumberText(std::string_view Name, std::string_view Value) {
  std::string text = Trim(Value);
  // Each comma becomes a point, so "1,234.5" turns into "1.234.5" and is refused for its second
  // point; thousands separators are not accepted.
  for (char& c : text)
    if (c == ',') c = '.';
  if (!IsWellFormedNumber(text)) NotConverted(Name, Value, "number");
  return text;
}

TDateTime ParamAsDateTime(std::string_view Name, std::string_view Value) {
  TDateTime v = 0;
  // The process's format is tried first, so a text that reads both ways takes that meaning.
  if (TryStrToDateTime(Value, v)) return v;
  // The ISO separators are set on a copy, which leaves the process-wide settings as they were;
  // "2024-03-05" then reads even where the short date format puts the day first.
  TFormatSettings iso = FormatSettings();
  iso.ShortDateFormat = "yyyy-mm-dd";
  iso.DateSeparator = '-';
  iso.TimeSeparator = ':';
  if (TryStrToDateTime(Value, v, iso)) return v;
  NotConverted(Name, Value, "date and time");
}

}  // namespace voxa
